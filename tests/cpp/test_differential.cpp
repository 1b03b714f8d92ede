// Each likelihood entry against the straightforward loop of oracle.h, bit for
// bit (NaN against NaN, the sign of zero), on random data of many shapes:
// n and p around the block and vector widths, status weights, non-finite
// values at random places, weights that overflow or underflow, covariates and
// risk-set sums on both sides of the bounds under which censored rows may be
// skipped, and accumulators that start non-zero, -0.0, NaN or non-symmetric.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "bit_compare.h"
#include "entries.h"
#include "host_double.h"
#include "fit/newton_pass.h"
#include "oracle.h"

namespace {

using Vec = std::vector<double>;
using Rng = std::mt19937_64;

constexpr double kInf = std::numeric_limits<double>::infinity();

const double kNaN = bits::from(0x7ff8000000000123);   // quiet, with a payload
const double kSNaN = bits::from(0x7ff0000000000456);  // signalling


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
    v[b + a * q] = bits::from(0x7ff8000000000777);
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

const std::vector<int> kNs = {0, 1, 2, 3, 4, 5, 7, 8, 9, 31, 64, 100, 255, 256, 257, 513, 1000,
                              2049, 4099};
const std::vector<int> kPs = {0, 1, 2, 3, 4, 5, 7, 8, 9, 13, 20, 33};
const std::vector<int> kInfoNs = {0, 1, 2, 3, 5, 9, 64, 257, 600};
const std::vector<int> kInfoPs = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 47, 61};

// One entry and its oracle over a grid of shapes: on every regime, n, p and
// initial accumulator, the entry's output must equal the oracle's bit for bit.
// The random data depend on the seed alone, so a failure can be replayed.
struct EntryCase {
  const char* name;
  std::uint64_t seed;
  const std::vector<int>& ns;
  const std::vector<int>& ps;
  int starts;                                  // kinds of initial accumulator
  Vec (*initial)(const Data&, int start, Rng&);  // the accumulator before the call
  void (*oracle)(const Data&, double* out);
  void (*entry)(const Data&, double* out);
};

// The Newton pass in its direct form on rows with no ties, weights or strata:
// its log-likelihood, score and information, laid end to end in one output,
// are the three loops'
// bit for bit, whether the trivial layout is left implicit or spelt out (unit
// weights, one group per row, one stratum end), with either tie method and
// scratch that starts as NaN.
Vec newton_initial(const Data& d, int s, Rng& rng) {
  Vec v = initial(1 + std::size_t(d.p), kStarts[s % int(std::size(kStarts))], rng);
  const Vec info = initial_info(d.p, kInfoStarts[s], rng);
  v.insert(v.end(), info.begin(), info.end());
  return v;
}

void newton_oracle(const Data& d, double* out) {
  oracle::par_lik(ptr(d.beta), d.p, ptr(d.status), d.n, ptr(d.x), ptr(d.offset), out);
  oracle::score_lik(ptr(d.beta), d.p, ptr(d.status), d.n, ptr(d.x), ptr(d.offset), out + 1);
  oracle::info_lik(ptr(d.beta), d.p, ptr(d.status), d.n, ptr(d.x), ptr(d.offset), out + 1 + d.p);
}

template <bool kSpeltOut, tolvane::Ties kTies>
void newton_entry(const Data& d, double* out) {
  const int n = d.n, p = d.p;
  const Vec ones(std::max(n, 0), 1.0);
  std::vector<int> row_ends(std::max(n, 0));
  for (int i = 0; i < n; ++i) row_ends[i] = i + 1;
  const int one_stratum[] = {n};
  const tolvane::SortedRows rows{n,
                                 p,
                                 ptr(d.x),
                                 ptr(d.status),
                                 ptr(d.offset),
                                 kSpeltOut ? ptr(ones) : nullptr,
                                 kSpeltOut ? row_ends.data() : nullptr,
                                 n,
                                 kSpeltOut ? one_stratum : nullptr,
                                 n > 0 ? 1 : 0};
  Vec scratch(tolvane::newton_scratch_doubles(n, p, kTies, 1, tolvane::InformationForm::direct), kNaN);
  tolvane::newton_pass(rows, kTies, tolvane::InformationForm::direct, ptr(d.beta), scratch.data(), 1,
                       out, out + 1, out + 1 + p);
}

const EntryCase kEntryCases[] = {
    {"LogLikelihood", 101, kNs, kPs, int(std::size(kStarts)),
     [](const Data&, int s, Rng& rng) { return initial(1, kStarts[s], rng); },
     [](const Data& d, double* out) {
       oracle::par_lik(ptr(d.beta), d.p, ptr(d.status), d.n, ptr(d.x), ptr(d.offset), out);
     },
     [](const Data& d, double* out) {
       par_lik(ptr(d.beta), &d.p, ptr(d.status), &d.n, ptr(d.x), ptr(d.offset), out);
     }},
    {"Score", 202, kNs, kPs, int(std::size(kStarts)),
     [](const Data& d, int s, Rng& rng) { return initial(d.p, kStarts[s], rng); },
     [](const Data& d, double* out) {
       oracle::score_lik(ptr(d.beta), d.p, ptr(d.status), d.n, ptr(d.x), ptr(d.offset), out);
     },
     [](const Data& d, double* out) {
       score_lik(ptr(d.beta), &d.p, ptr(d.status), &d.n, ptr(d.x), ptr(d.offset), out);
     }},
    {"Information", 303, kInfoNs, kInfoPs, int(std::size(kInfoStarts)),
     [](const Data& d, int s, Rng& rng) { return initial_info(d.p, kInfoStarts[s], rng); },
     [](const Data& d, double* out) {
       oracle::info_lik(ptr(d.beta), d.p, ptr(d.status), d.n, ptr(d.x), ptr(d.offset), out);
     },
     [](const Data& d, double* out) {
       info_lik(ptr(d.beta), &d.p, ptr(d.status), &d.n, ptr(d.x), ptr(d.offset), out);
     }},
    {"PairedLogLikelihoodAndScore", 404, kNs, kPs, int(std::size(kStarts)),
     [](const Data& d, int s, Rng& rng) {
       return initial(2 * std::size_t(d.p) + 2, kStarts[s], rng);
     },
     [](const Data& d, double* out) {
       oracle::likscore_lik(ptr(d.beta), ptr(d.beta2), d.p, ptr(d.status), d.n, ptr(d.x), out);
     },
     [](const Data& d, double* out) {
       // The log-likelihood slots are stored over: what they held must not matter.
       out[d.p] = kNaN;
       out[2 * d.p + 1] = -0.0;
       likscore_lik(ptr(d.beta), ptr(d.beta2), &d.p, ptr(d.status), &d.n, ptr(d.x), out);
     }},
    {"NewtonPassImplicitBreslow", 606, kInfoNs, kInfoPs, int(std::size(kInfoStarts)),
     newton_initial, newton_oracle, newton_entry<false, tolvane::Ties::breslow>},
    {"NewtonPassImplicitEfron", 607, kInfoNs, kInfoPs, int(std::size(kInfoStarts)),
     newton_initial, newton_oracle, newton_entry<false, tolvane::Ties::efron>},
    {"NewtonPassSpeltOutBreslow", 608, kInfoNs, kInfoPs, int(std::size(kInfoStarts)),
     newton_initial, newton_oracle, newton_entry<true, tolvane::Ties::breslow>},
    {"NewtonPassSpeltOutEfron", 609, kInfoNs, kInfoPs, int(std::size(kInfoStarts)),
     newton_initial, newton_oracle, newton_entry<true, tolvane::Ties::efron>},
};

// Test names carry the entry's name, not the bytes of its case.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class Differential : public ::testing::TestWithParam<EntryCase> {};

TEST_P(Differential, MatchesTheOracleBitForBit) {
  const EntryCase& c = GetParam();
  Rng rng(c.seed);
  for (const Regime& r : kRegimes)
    for (int n : c.ns)
      for (int p : c.ps) {
        const Data d = make_data(n, p, r, rng);
        for (int s = 0; s < c.starts; ++s) {
          SCOPED_TRACE(label(d, r) + " start " + std::to_string(s));
          Vec want = c.initial(d, s, rng), got = want;
          c.oracle(d, out(want));
          host_double::reset();
          c.entry(d, out(got));
          ASSERT_EQ(bits::first_difference(got, want), "");
        }
      }
}

INSTANTIATE_TEST_SUITE_P(Entries, Differential, ::testing::ValuesIn(kEntryCases),
                         [](const ::testing::TestParamInfo<EntryCase>& info) {
                           return std::string(info.param.name);
                         });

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
      ASSERT_EQ(bits::first_difference(got, want), "");
      want = initial(2 * std::size_t(p) + 2, Start::mixed, rng);
      got = want;
      oracle::likscore_lik(ptr(d.beta), ptr(d.beta2), p, ptr(d.status), n, ptr(d.x), want.data());
      host_double::reset();
      likscore_lik(ptr(d.beta), ptr(d.beta2), &p, ptr(d.status), &n, ptr(d.x), got.data());
      ASSERT_EQ(bits::first_difference(got, want), "");
    }
    const int n = 3, p = 1030;
    const Data d = make_data(n, p, r, rng);
    SCOPED_TRACE(label(d, r));
    for (InfoStart s : {InfoStart::zeros, InfoStart::non_symmetric}) {
      Vec want = initial_info(p, s, rng), got = want;
      oracle::info_lik(ptr(d.beta), p, ptr(d.status), n, ptr(d.x), ptr(d.offset), want.data());
      host_double::reset();
      info_lik(ptr(d.beta), &p, ptr(d.status), &n, ptr(d.x), ptr(d.offset), got.data());
      ASSERT_EQ(bits::first_difference(got, want), "");
    }
  }
}


}  // namespace
