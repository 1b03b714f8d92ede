// Each likelihood entry against the straightforward loop of oracle.h, bit for
// bit (NaN against NaN, the sign of zero), on random data of many shapes:
// n and p around the block and vector widths, status weights, non-finite
// values at random places, weights that overflow or underflow, covariates and
// risk-set sums on both sides of the bounds under which censored rows may be
// skipped, and accumulators that start non-zero, -0.0, NaN or non-symmetric.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "entries.h"
#include "host_double.h"
#include "kernels/newton_pass.h"
#include "oracle.h"

namespace {

using Vec = std::vector<double>;
using Rng = std::mt19937_64;

constexpr double kInf = std::numeric_limits<double>::infinity();

double from_bits(std::uint64_t b) {
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

std::uint64_t to_bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

const double kNaN = from_bits(0x7ff8000000000123);   // quiet, with a payload
const double kSNaN = from_bits(0x7ff0000000000456);  // signalling

// Equal bit patterns, or both NaN. Which NaN comes out of an operation on two
// NaNs depends on the order in which the compiler puts the operands (IEEE 754
// leaves it open), so payloads and signs of NaNs are not compared.
::testing::AssertionResult same_bits(const Vec& got, const Vec& want) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "length differs";
  for (std::size_t e = 0; e < got.size(); ++e)
    if (to_bits(got[e]) != to_bits(want[e]) && !(std::isnan(got[e]) && std::isnan(want[e]))) {
      char msg[160];
      std::snprintf(msg, sizeof msg, "element %zu: got %a (0x%016llx), want %a (0x%016llx)", e,
                    got[e], static_cast<unsigned long long>(to_bits(got[e])), want[e],
                    static_cast<unsigned long long>(to_bits(want[e])));
      return ::testing::AssertionFailure() << msg;
    }
  return ::testing::AssertionSuccess();
}

double uniform(Rng& rng, double lo, double hi) {
  return std::uniform_real_distribution<double>(lo, hi)(rng);
}

bool chance(Rng& rng, double prob) { return uniform(rng, 0.0, 1.0) < prob; }

template <class T, std::size_t N>
T pick(Rng& rng, const T (&from)[N]) {
  return from[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}

// How a data set is drawn: the scale of covariates and offsets, the statuses
// and the rate of special values.
struct Regime {
  const char* name;
  double x_log10_lo, x_log10_hi;   // |x| ~ N(0,1) * 10^U(lo, hi)
  double offset_lo, offset_hi;     // offset ~ U(lo, hi)
  double censored;                 // share of status 0
  bool weights;                    // statuses also 2, -1, -0.0, 0.5, NaN
  double specials;                 // rate of special values in every input
};

const Regime kRegimes[] = {
    {"plain", 0, 0, -0.5, 0.5, 0.5, false, 0.0},
    {"weights", 0, 0, -1, 1, 0.4, true, 0.0},
    {"specials", 0, 0, -1, 1, 0.5, true, 0.004},
    {"mostly censored", 0, 0, -1, 1, 0.95, false, 0.0},
    {"no censoring", 0, 0, -1, 1, 0.0, false, 0.0},
    // Risk-set sums across 2^300 and into overflow.
    {"large eta", 0, 0, 150, 260, 0.5, false, 0.0},
    {"overflowing sum", 0, 0, 700, 709.7, 0.5, false, 0.0},
    // Subnormal and underflowing weights, risk-set sums of 0.
    {"small eta", 0, 0, -760, -600, 0.5, false, 0.0},
    // Covariates across 2^300 (about 2e90), with coefficients that keep eta
    // moderate; with sums S0 across 2^300 the cross products overflow.
    {"large x", 85, 95, -1, 1, 0.5, false, 0.0},
    {"large x and eta", 60, 90, 400, 700, 0.5, false, 0.0},
    // Covariates whose squares, or whose weighted sums, overflow.
    {"huge x", 150, 200, -1, 1, 0.5, false, 0.0},
    {"x near overflow", 306, 307.5, 0, 3, 0.5, false, 0.0},
    {"tiny x", -200, -150, -1, 1, 0.5, true, 0.0},
};

const double kSpecials[] = {kNaN, -kNaN, kInf, -kInf, -0.0, 0.0, 1e308, -1e308, 5e-324, 800, -800};

struct Data {
  int n = 0, p = 0;
  Vec x, beta, beta2, status, offset;
};

void sprinkle(Vec& v, double rate, Rng& rng) {
  if (rate <= 0) return;
  for (double& e : v)
    if (chance(rng, rate)) e = pick(rng, kSpecials);
}

Data make_data(int n, int p, const Regime& r, Rng& rng) {
  Data d;
  d.n = n;
  d.p = p;
  std::normal_distribution<double> normal;
  const double x_scale = std::pow(10.0, uniform(rng, r.x_log10_lo, r.x_log10_hi));
  for (int k = 0; k < p; ++k)
    for (int i = 0; i < n; ++i) {
      // Some columns are 0/1 indicators, some hold exact zeros of either sign.
      const double v = k % 5 == 3 ? double(chance(rng, 0.3)) : normal(rng);
      d.x.push_back(k % 7 == 5 && chance(rng, 0.3) ? (chance(rng, 0.5) ? 0.0 : -0.0)
                                                   : v * x_scale);
    }
  const double beta_scale = 0.5 / x_scale / std::sqrt(p > 0 ? double(p) : 1.0);
  for (int k = 0; k < p; ++k) {
    d.beta.push_back(normal(rng) * beta_scale);
    d.beta2.push_back(chance(rng, 0.2) ? d.beta.back() : normal(rng) * beta_scale);
  }
  const double weights[] = {2.0, -1.0, -0.0, 0.5, kNaN};
  for (int i = 0; i < n; ++i) {
    d.offset.push_back(chance(rng, 0.05) ? -0.0 : uniform(rng, r.offset_lo, r.offset_hi));
    double s = chance(rng, r.censored) ? 0.0 : 1.0;
    if (r.weights && chance(rng, 0.2)) s = pick(rng, weights);
    d.status.push_back(s);
  }
  sprinkle(d.x, r.specials, rng);
  sprinkle(d.offset, r.specials, rng);
  sprinkle(d.beta, r.specials * 4, rng);
  sprinkle(d.beta2, r.specials * 4, rng);
  return d;
}

// Initial contents of an accumulating output.
enum class Start { zeros, negative_zeros, mixed, nan_one };

Vec initial(std::size_t len, Start s, Rng& rng) {
  Vec v(len, 0.0);
  const double mixed[] = {-0.0, 0.0, kNaN, kSNaN, kInf, -kInf, 1e300, -3.5, 1e-310, 42.0};
  for (double& e : v) {
    if (s == Start::negative_zeros) e = -0.0;
    if (s == Start::mixed) e = chance(rng, 0.5) ? pick(rng, mixed) : uniform(rng, -2, 2);
  }
  if (s == Start::nan_one && len > 0) v[len / 2] = kSNaN;
  return v;
}

const Start kStarts[] = {Start::zeros, Start::negative_zeros, Start::mixed, Start::nan_one};

// Information starts: symmetric ones (bitwise, so the upper triangle may be
// mirrored) and ones that are equal but not bitwise symmetric.
enum class InfoStart { zeros, symmetric, symmetric_negative_zero, non_symmetric, signed_zero_pair,
                       nan_payload_pair };

Vec initial_info(int p, InfoStart s, Rng& rng) {
  const std::size_t q = std::size_t(p);
  Vec v(q * q, 0.0);
  if (s == InfoStart::zeros) return v;
  for (std::size_t h = 0; h < q; ++h)
    for (std::size_t m = 0; m <= h; ++m) {
      const double e = s == InfoStart::symmetric_negative_zero ? (chance(rng, 0.5) ? -0.0 : 1.0)
                                                                : uniform(rng, -3, 3);
      v[m + h * q] = v[h + m * q] = e;
    }
  if (q < 2) {
    if (s == InfoStart::non_symmetric && q == 1) v[0] = -0.0;
    return v;
  }
  const std::size_t a = q - 1, b = q - 2;  // an off-diagonal pair
  if (s == InfoStart::non_symmetric) v[a + b * q] = v[b + a * q] + 1.0;
  if (s == InfoStart::signed_zero_pair) {
    v[a + b * q] = 0.0;
    v[b + a * q] = -0.0;
  }
  if (s == InfoStart::nan_payload_pair) {
    v[a + b * q] = kNaN;
    v[b + a * q] = from_bits(0x7ff8000000000777);
  }
  return v;
}

const InfoStart kInfoStarts[] = {InfoStart::zeros, InfoStart::symmetric,
                                 InfoStart::symmetric_negative_zero, InfoStart::non_symmetric,
                                 InfoStart::signed_zero_pair, InfoStart::nan_payload_pair};

std::string label(const Data& d, const Regime& r) {
  return "n=" + std::to_string(d.n) + " p=" + std::to_string(d.p) + " " + r.name;
}

const double* ptr(const Vec& v) { return v.empty() ? nullptr : v.data(); }
double* out(Vec& v) { return v.empty() ? nullptr : v.data(); }

const int kNs[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 31, 64, 100, 255, 256, 257, 513, 1000, 2049, 4099};
const int kPs[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 13, 20, 33};

// Runs check(d, start, rng) on every regime, n, p and initial accumulator;
// the random data depend on the seed alone, so a failure can be replayed.
template <std::size_t NN, std::size_t NP, class StartT, std::size_t NS, class Check>
void for_each_case(std::uint64_t seed, const int (&ns)[NN], const int (&ps)[NP],
                   const StartT (&starts)[NS], Check&& check) {
  Rng rng(seed);
  for (const Regime& r : kRegimes)
    for (int n : ns)
      for (int p : ps) {
        const Data d = make_data(n, p, r, rng);
        for (StartT s : starts) {
          SCOPED_TRACE(label(d, r) + " start " + std::to_string(int(s)));
          check(d, s, rng);
          if (::testing::Test::HasFatalFailure()) return;
        }
      }
}

TEST(Differential, LogLikelihood) {
  for_each_case(101, kNs, kPs, kStarts, [](const Data& d, Start s, Rng& rng) {
    int n = d.n, p = d.p;
    Vec want = initial(1, s, rng), got = want;
    oracle::par_lik(ptr(d.beta), p, ptr(d.status), n, ptr(d.x), ptr(d.offset), want.data());
    host_double::reset();
    par_lik(ptr(d.beta), &p, ptr(d.status), &n, ptr(d.x), ptr(d.offset), got.data());
    ASSERT_TRUE(same_bits(got, want));
  });
}

TEST(Differential, Score) {
  for_each_case(202, kNs, kPs, kStarts, [](const Data& d, Start s, Rng& rng) {
    int n = d.n, p = d.p;
    Vec want = initial(p, s, rng), got = want;
    oracle::score_lik(ptr(d.beta), p, ptr(d.status), n, ptr(d.x), ptr(d.offset), want.data());
    host_double::reset();
    score_lik(ptr(d.beta), &p, ptr(d.status), &n, ptr(d.x), ptr(d.offset), out(got));
    ASSERT_TRUE(same_bits(got, want));
  });
}

const int kInfoNs[] = {0, 1, 2, 3, 5, 9, 64, 257, 600};
const int kInfoPs[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 47, 61};

TEST(Differential, Information) {
  for_each_case(303, kInfoNs, kInfoPs, kInfoStarts, [](const Data& d, InfoStart s, Rng& rng) {
    int n = d.n, p = d.p;
    Vec want = initial_info(p, s, rng), got = want;
    oracle::info_lik(ptr(d.beta), p, ptr(d.status), n, ptr(d.x), ptr(d.offset), want.data());
    host_double::reset();
    info_lik(ptr(d.beta), &p, ptr(d.status), &n, ptr(d.x), ptr(d.offset), out(got));
    ASSERT_TRUE(same_bits(got, want));
  });
}

TEST(Differential, PairedLogLikelihoodAndScore) {
  for_each_case(404, kNs, kPs, kStarts, [](const Data& d, Start s, Rng& rng) {
    int n = d.n, p = d.p;
    // The log-likelihood slots are stored over: what they held must not matter.
    Vec want = initial(2 * std::size_t(p) + 2, s, rng), got = want;
    got[p] = kNaN;
    got[2 * p + 1] = -0.0;
    oracle::likscore_lik(ptr(d.beta), ptr(d.beta2), p, ptr(d.status), n, ptr(d.x), want.data());
    host_double::reset();
    likscore_lik(ptr(d.beta), ptr(d.beta2), &p, ptr(d.status), &n, ptr(d.x), got.data());
    ASSERT_TRUE(same_bits(got, want));
  });
}

// Very wide rows: the score kernels' many groups of covariates (and a
// panel of one block), and the information's rows read in place, with
// stride n, beyond the 1024 covariates its buffers hold.
TEST(Differential, WideRowsReadInPlace) {
  Rng rng(505);
  for (const Regime& r : {kRegimes[0], kRegimes[2]}) {
    for (int n : {1, 7}) {
      const int p = 4101;
      const Data d = make_data(n, p, r, rng);
      SCOPED_TRACE(label(d, r));
      Vec want = initial(p, Start::mixed, rng), got = want;
      oracle::score_lik(ptr(d.beta), p, ptr(d.status), n, ptr(d.x), ptr(d.offset), want.data());
      host_double::reset();
      score_lik(ptr(d.beta), &p, ptr(d.status), &n, ptr(d.x), ptr(d.offset), got.data());
      ASSERT_TRUE(same_bits(got, want));
      want = initial(2 * std::size_t(p) + 2, Start::mixed, rng);
      got = want;
      oracle::likscore_lik(ptr(d.beta), ptr(d.beta2), p, ptr(d.status), n, ptr(d.x), want.data());
      host_double::reset();
      likscore_lik(ptr(d.beta), ptr(d.beta2), &p, ptr(d.status), &n, ptr(d.x), got.data());
      ASSERT_TRUE(same_bits(got, want));
    }
    const int n = 3, p = 1030;
    const Data d = make_data(n, p, r, rng);
    SCOPED_TRACE(label(d, r));
    for (InfoStart s : {InfoStart::zeros, InfoStart::non_symmetric}) {
      Vec want = initial_info(p, s, rng), got = want;
      oracle::info_lik(ptr(d.beta), p, ptr(d.status), n, ptr(d.x), ptr(d.offset), want.data());
      host_double::reset();
      info_lik(ptr(d.beta), &p, ptr(d.status), &n, ptr(d.x), ptr(d.offset), got.data());
      ASSERT_TRUE(same_bits(got, want));
    }
  }
}


// The Newton pass on rows with no ties, no weights and one stratum: its
// log-likelihood, score and information are, each bit for bit, what the
// three loops give separately, whether the trivial layout is left implicit
// or spelt out (unit weights, one group per row, one stratum end), with
// either tie method and scratch that starts as NaN.
TEST(Differential, NewtonPassGivesTheThreeEntries) {
  for_each_case(606, kInfoNs, kInfoPs, kInfoStarts, [](const Data& d, InfoStart s, Rng& rng) {
    const int n = d.n, p = d.p;
    const Start s_scalar = kStarts[int(s) % 4];
    const Vec ll0 = initial(1, s_scalar, rng), score0 = initial(p, s_scalar, rng),
              info0 = initial_info(p, s, rng);
    Vec want_ll = ll0, want_score = score0, want_info = info0;
    oracle::par_lik(ptr(d.beta), p, ptr(d.status), n, ptr(d.x), ptr(d.offset), want_ll.data());
    oracle::score_lik(ptr(d.beta), p, ptr(d.status), n, ptr(d.x), ptr(d.offset), out(want_score));
    oracle::info_lik(ptr(d.beta), p, ptr(d.status), n, ptr(d.x), ptr(d.offset), out(want_info));
    const Vec ones(n, 1.0);
    std::vector<int> row_ends(n);
    for (int i = 0; i < n; ++i) row_ends[i] = i + 1;
    const int one_stratum[] = {n};
    for (const bool spelt_out : {false, true})
      for (const tolvane::Ties ties : {tolvane::Ties::breslow, tolvane::Ties::efron}) {
        SCOPED_TRACE(std::string(spelt_out ? "spelt-out" : "implicit") + " layout, ties " +
                     std::to_string(int(ties)));
        tolvane::LaidOutRows rows{{n, p, ptr(d.x), ptr(d.status), ptr(d.offset)},
                                  spelt_out ? ptr(ones) : nullptr,
                                  spelt_out ? row_ends.data() : nullptr,
                                  n,
                                  spelt_out ? one_stratum : nullptr,
                                  n > 0 ? 1 : 0,
                                  ties};
        Vec scratch(tolvane::newton_scratch_doubles(p, ties), kNaN);
        Vec ll = ll0, score = score0, info = info0;
        tolvane::newton_pass(rows, ptr(d.beta), tolvane::newton_scratch(out(scratch), p, ties),
                             ll.data(), out(score), out(info));
        ASSERT_TRUE(same_bits(ll, want_ll));
        ASSERT_TRUE(same_bits(score, want_score));
        ASSERT_TRUE(same_bits(info, want_info));
      }
  });
}

}  // namespace
