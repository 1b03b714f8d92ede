// The Newton pass on laid-out rows, in both forms of the information: strata
// restart the sums (in the direct form bit for bit the entries' loops run
// stratum by stratum), tie groups follow Breslow's and Efron's formulas
// (against a straightforward loop over each risk set, and on fixtures worked
// out by hand), case weights scale the risk and the events, and the
// cross-products give the direct form's log-likelihood and score bits and
// its information to rounding. (Rows without ties, weights or strata:
// test_differential.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bit_compare.h"
#include "fit/newton_pass.h"
#include "oracle.h"

namespace {

using Vec = std::vector<double>;
using Ints = std::vector<int>;
using tolvane::InformationForm;
using tolvane::Ties;

constexpr InformationForm kForms[] = {InformationForm::direct, InformationForm::cross_products};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Result {
  double loglik = 0.0;
  Vec score, info;
};

// Laid-out rows; empty weight means none, empty ends the trivial layout;
// info the information the pass adds to, empty for zeros.
struct Case {
  int n = 0, p = 0;
  Vec x, beta, status, weight, offset, info;
  Ints group_ends, stratum_ends;
};

const double* ptr(const Vec& v) { return v.empty() ? nullptr : v.data(); }
const int* ptr(const Ints& v) { return v.empty() ? nullptr : v.data(); }

Result run_pass(const Case& c, Ties ties, InformationForm form, int threads = 1) {
  const tolvane::SortedRows rows{c.n,
                                 c.p,
                                 ptr(c.x),
                                 ptr(c.status),
                                 ptr(c.offset),
                                 ptr(c.weight),
                                 ptr(c.group_ends),
                                 static_cast<tolvane::index_t>(c.group_ends.size()),
                                 ptr(c.stratum_ends),
                                 static_cast<tolvane::index_t>(c.stratum_ends.size())};
  Vec scratch(tolvane::newton_scratch_doubles(c.n, c.p, ties, threads, form), kNaN);
  Result r;
  r.score.assign(c.p, 0.0);
  r.info = c.info;
  r.info.resize(std::size_t(c.p) * c.p, 0.0);
  tolvane::newton_pass(rows, ties, form, ptr(c.beta), scratch.data(), threads, &r.loglik,
                       r.score.data(), r.info.data());
  return r;
}

// Breslow's and Efron's formulas read off directly: for each group of tied
// rows, the sums over its risk set (the rest of its stratum) and over its
// events, then the group's terms. Independent of the pass's recursion.
Result tied_loop(const Case& c, Ties ties) {
  const int n = c.n, p = c.p;
  auto x = [&](int i, int k) { return c.x[i + std::size_t(k) * n]; };
  auto w = [&](int i) { return c.weight.empty() ? 1.0 : c.weight[i]; };
  Vec eta(n), risk(n);
  for (int i = 0; i < n; ++i) {
    eta[i] = c.offset.empty() ? 0.0 : c.offset[i];
    for (int k = 0; k < p; ++k) eta[i] += x(i, k) * c.beta[k];
    risk[i] = std::exp(eta[i]) * w(i);
  }
  Result r;
  r.score.assign(p, 0.0);
  r.info.assign(std::size_t(p) * p, 0.0);
  int group_first = 0;
  std::size_t next_stratum = 0;
  for (int group_end : c.group_ends) {
    const int stratum_end = c.stratum_ends[next_stratum];
    double s0 = 0, t0 = 0, weight = 0;
    Vec s1(p, 0), t1(p, 0), s2(p * p, 0), t2(p * p, 0);
    int events = 0;
    for (int j = group_first; j < stratum_end; ++j) {
      const bool event = j < group_end && c.status[j] != 0;
      s0 += risk[j];
      if (event) {
        t0 += risk[j];
        ++events;
        weight += c.status[j] * w(j);
        r.loglik += eta[j] * c.status[j] * w(j);
      }
      for (int m = 0; m < p; ++m) {
        s1[m] += x(j, m) * risk[j];
        if (event) {
          t1[m] += x(j, m) * risk[j];
          r.score[m] += x(j, m) * c.status[j] * w(j);
        }
        for (int h = 0; h < p; ++h) {
          s2[m + h * p] += x(j, m) * x(j, h) * risk[j];
          if (event) t2[m + h * p] += x(j, m) * x(j, h) * risk[j];
        }
      }
    }
    const int layers = ties == Ties::efron && events > 0 ? events : 1;
    const double mean = events > 0 ? weight / layers : 0.0;
    for (int l = 0; l < layers && events > 0; ++l) {
      const double f = double(l) / layers, den = s0 - f * t0;
      r.loglik -= mean * std::log(den);
      Vec a(p);
      for (int m = 0; m < p; ++m) {
        a[m] = (s1[m] - f * t1[m]) / den;
        r.score[m] -= mean * a[m];
      }
      for (int m = 0; m < p; ++m)
        for (int h = 0; h < p; ++h)
          r.info[m + h * p] += mean * ((s2[m + h * p] - f * t2[m + h * p]) / den - a[m] * a[h]);
    }
    group_first = group_end;
    if (group_end == stratum_end) ++next_stratum;
  }
  return r;
}

// Agreement to rel relative to the largest magnitude of each output.
::testing::AssertionResult close_to(const Result& got, const Result& want, double rel) {
  auto check = [&](const Vec& g, const Vec& w, const char* name) -> std::string {
    double scale = 0;
    for (double v : w) scale = std::max(scale, std::fabs(v));
    for (std::size_t e = 0; e < w.size(); ++e)
      if (!(std::fabs(g[e] - w[e]) <= rel * scale))
        return std::string(name) + "[" + std::to_string(e) + "]: " + std::to_string(g[e]) +
               " against " + std::to_string(w[e]);
    return "";
  };
  for (const std::string& m :
       {check({got.loglik}, {want.loglik}, "loglik"), check(got.score, want.score, "score"),
        check(got.info, want.info, "info")})
    if (!m.empty()) return ::testing::AssertionFailure() << m;
  return ::testing::AssertionSuccess();
}

// The three outputs laid end to end (loglik, score, info), for bits::.
Vec laid_end_to_end(const Result& r) {
  Vec v{r.loglik};
  v.insert(v.end(), r.score.begin(), r.score.end());
  v.insert(v.end(), r.info.begin(), r.info.end());
  return v;
}

// Fixtures small enough to check by hand: with x = 0 every risk weight is
// the case weight, so only the layout matters. Rows 0 and 1 die at one
// time, row 2 is censored then; row 3 dies later, alone.
struct HandCase {
  const char* name;
  Vec weight, status;
  Ints group_ends, stratum_ends;
  Ties ties;
  double loglik;
};

const HandCase kHandCases[] = {
    // Breslow: both events see all 4 rows, the last one itself alone.
    {"breslow", {}, {1, 1, 0, 1}, {3, 4}, {4}, Ties::breslow, -2 * std::log(4.0)},
    // Efron: the second event sees 4 - 1/2 * 2 rows.
    {"efron", {}, {1, 1, 0, 1}, {3, 4}, {4}, Ties::efron, -std::log(4.0) - std::log(3.0)},
    // One event in the group: Efron is Breslow.
    {"efron one event", {}, {1, 0, 0, 1}, {3, 4}, {4}, Ties::efron, -std::log(4.0)},
    // Weights 2, 1, 1, 1: Breslow -(2 + 1) log 5; Efron with mean weight
    // 3/2 and denominators 5 and 5 - 3/2.
    {"weighted breslow",
     {2, 1, 1, 1},
     {1, 1, 0, 1},
     {3, 4},
     {4},
     Ties::breslow,
     -3 * std::log(5.0)},
    {"weighted efron",
     {2, 1, 1, 1},
     {1, 1, 0, 1},
     {3, 4},
     {4},
     Ties::efron,
     -1.5 * (std::log(5.0) + std::log(3.5))},
    // Strata {0, 1, 2} and {3}: the last row's risk set is itself alone.
    {"strata", {}, {1, 1, 0, 1}, {3, 4}, {3, 4}, Ties::efron, -std::log(3.0) - std::log(2.0)},
    // A group without events adds nothing, and every row as a group of its
    // own follows the rows' order.
    {"censored group", {}, {0, 0, 1, 1}, {2, 3, 4}, {4}, Ties::breslow, -std::log(2.0)},
    {"no groups", {}, {1, 1, 0, 1}, {}, {}, Ties::efron, -std::log(4.0) - std::log(3.0)},
};

TEST(NewtonPass, HandWorkedTieGroupsWeightsAndStrata) {
  for (const HandCase& h : kHandCases) {
    SCOPED_TRACE(h.name);
    Case c;
    c.n = 4;
    c.p = 1;
    c.x.assign(4, 0.0);
    c.beta = {0.7};
    c.status = h.status;
    c.weight = h.weight;
    c.group_ends = h.group_ends;
    c.stratum_ends = h.stratum_ends;
    for (const InformationForm form : kForms) {
      const Result r = run_pass(c, h.ties, form);
      EXPECT_NEAR(r.loglik, h.loglik, 1e-15);
      EXPECT_EQ(r.score[0], 0.0);  // x = 0 everywhere
      EXPECT_EQ(r.info[0], 0.0);
    }
  }
}

// Random laid-out rows: times 1 .. distinct_times in each of `strata`
// strata (so that many rows tie), half of them events.
Case random_case(std::mt19937_64& rng, int n, int p, int strata, int distinct_times,
                 bool weighted) {
  std::normal_distribution<double> normal;
  std::uniform_int_distribution<int> time(1, distinct_times), stratum(0, strata - 1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  struct Row {
    int stratum, time;
  };
  std::vector<Row> rows(n);
  for (Row& r : rows) r = {stratum(rng), time(rng)};
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return a.stratum != b.stratum ? a.stratum < b.stratum : a.time < b.time;
  });
  Case c;
  c.n = n;
  c.p = p;
  for (int i = 0; i < n * p; ++i) c.x.push_back(normal(rng));
  for (int k = 0; k < p; ++k) c.beta.push_back(0.3 * normal(rng));
  for (int i = 0; i < n; ++i) {
    c.status.push_back(unit(rng) < 0.5 ? 1.0 : 0.0);
    c.offset.push_back(0.2 * normal(rng));
    if (weighted) c.weight.push_back(0.5 + 1.5 * unit(rng));
    const bool last = i == n - 1;
    if (last || rows[i + 1].stratum != rows[i].stratum || rows[i + 1].time != rows[i].time)
      c.group_ends.push_back(i + 1);
    if (last || rows[i + 1].stratum != rows[i].stratum) c.stratum_ends.push_back(i + 1);
  }
  return c;
}

struct Shape {
  int n, p, strata, distinct_times;
};

// Groups of one row to groups spanning several panels (2048 rows at p = 2),
// p across the vector width and the threshold for leaving rows out.
const Shape kShapes[] = {{1, 1, 1, 1},    {2, 3, 1, 1},    {40, 4, 1, 5},     {60, 5, 3, 10},
                         {200, 9, 2, 30}, {150, 2, 40, 3}, {300, 6, 1, 1000}, {5000, 2, 2, 3}};

TEST(NewtonPass, TieGroupsFollowBreslowAndEfron) {
  std::mt19937_64 rng(707);
  for (const Shape& s : kShapes)
    for (const bool weighted : {false, true})
      for (const Ties ties : {Ties::breslow, Ties::efron}) {
        SCOPED_TRACE("n=" + std::to_string(s.n) + " p=" + std::to_string(s.p) + " strata=" +
                     std::to_string(s.strata) + " times=" + std::to_string(s.distinct_times) +
                     (weighted ? " weighted" : "") + " ties " + std::to_string(int(ties)));
        const Case c = random_case(rng, s.n, s.p, s.strata, s.distinct_times, weighted);
        for (const InformationForm form : kForms)
          EXPECT_TRUE(close_to(run_pass(c, ties, form), tied_loop(c, ties), 1e-12));
      }
}

// Strata without ties: the sums restart at each stratum's last row, so the
// direct form gives the bits of the entries' loops run on each stratum in turn,
// the last stratum first, into the same accumulators, non-finite values
// included.
TEST(NewtonPass, StrataRestartTheSumsBitForBit) {
  std::mt19937_64 rng(808);
  const double specials[] = {kNaN, kInf, -kInf, -0.0, 800.0, -800.0};
  for (int trial = 0; trial < 60; ++trial) {
    const int n = 1 + trial * 7 % 97, p = trial % 11, strata = 1 + trial % 9;
    Case c = random_case(rng, n, p, strata, 1 << 30, false);
    c.group_ends.clear();  // every row a group of its own, whatever its time
    if (trial % 3 == 2)
      for (Vec* v : {&c.x, &c.offset, &c.status})
        for (double& e : *v)
          if (rng() % 50 == 0) e = specials[rng() % 6];
    const Result got =
        run_pass(c, trial % 2 ? Ties::efron : Ties::breslow, InformationForm::direct);
    Result want;
    want.score.assign(p, 0.0);
    want.info.assign(std::size_t(p) * p, 0.0);
    for (int s = int(c.stratum_ends.size()) - 1; s >= 0; --s) {
      const int first = s > 0 ? c.stratum_ends[s - 1] : 0, m = c.stratum_ends[s] - first;
      Vec x;
      for (int k = 0; k < p; ++k)
        x.insert(x.end(), c.x.begin() + first + std::size_t(k) * n,
                 c.x.begin() + first + std::size_t(k) * n + m);
      const double* status = c.status.data() + first;
      const double* offset = c.offset.data() + first;
      oracle::par_lik(ptr(c.beta), p, status, m, ptr(x), offset, &want.loglik);
      oracle::score_lik(ptr(c.beta), p, status, m, ptr(x), offset, want.score.data());
      oracle::info_lik(ptr(c.beta), p, status, m, ptr(x), offset, want.info.data());
    }
    ASSERT_EQ(bits::first_difference(laid_end_to_end(got), laid_end_to_end(want)), "")
        << "trial " << trial;
  }
}

// Threads split the columns of the matrices, never a sum over rows: for
// every count the outputs are those of one thread, bit for bit. Over p below
// and above the vector width and the threshold for leaving censored rows
// out, ties, weights and strata, and the starts that change how elements are
// computed: a symmetric information (its upper triangle only) or not (every
// element), and a -0.0 or NaN in one column (rows left out of the clean
// columns only; an event row turns a -0.0 into +0.0 whether rows were left
// out or not, so the -0.0 shows with censored rows only), with non-finite
// data.
TEST(NewtonPass, EveryThreadCountGivesTheBitsOfOneThread) {
  enum Start { zeros, asymmetric, minus_zero_censored, nan_column, nonfinite_data };
  struct ThreadCase {
    int n, p, strata, distinct_times;  // distinct_times 0: every row a group
    bool weighted;
    Start start;
  };
  const ThreadCase cases[] = {
      {50, 1, 1, 0, false, zeros},           {80, 2, 2, 5, true, zeros},
      {120, 5, 1, 0, false, asymmetric},     {200, 7, 3, 20, true, zeros},
      {300, 8, 1, 0, false, minus_zero_censored}, {300, 9, 2, 0, false, nan_column},
      {250, 13, 1, 30, false, asymmetric},   {400, 20, 4, 0, true, zeros},
      {300, 22, 1, 0, false, nonfinite_data}, {200, 27, 2, 15, true, minus_zero_censored},
      {150, 40, 1, 0, false, zeros},         {150, 37, 3, 10, false, nonfinite_data},
      // three panels of the rows' products at p = 8, split by rows
      {300000, 8, 2, 0, true, zeros},
  };
  const double specials[] = {kNaN, kInf, -kInf, -0.0, 800.0, -800.0};
  std::mt19937_64 rng(909);
  std::normal_distribution<double> normal;
  for (const ThreadCase& tc : cases) {
    const int p = tc.p;
    Case c = random_case(rng, tc.n, p, tc.strata, std::max(tc.distinct_times, 1), tc.weighted);
    if (tc.distinct_times == 0) c.group_ends.clear();
    c.info.assign(std::size_t(p) * p, 0.0);
    const int column = p - 1 - int(rng() % std::min(p, 3));  // one of the last columns
    if (tc.start == asymmetric)
      for (double& e : c.info) e = normal(rng);
    if (tc.start == minus_zero_censored) {
      c.info[std::size_t(column) * p] = -0.0;
      c.status.assign(tc.n, 0.0);
    }
    if (tc.start == nan_column) c.info[std::size_t(column) * p + column] = kNaN;
    if (tc.start == nonfinite_data)
      for (Vec* v : {&c.x, &c.offset})
        for (double& e : *v)
          if (rng() % 200 == 0) e = specials[rng() % 6];
    for (const Ties ties : {Ties::breslow, Ties::efron})
      for (const InformationForm form : kForms) {
        const Vec one = laid_end_to_end(run_pass(c, ties, form, 1));
        for (const int threads : {2, 3, 4, 7, p}) {
          SCOPED_TRACE("n=" + std::to_string(tc.n) + " p=" + std::to_string(p) + " start " +
                       std::to_string(int(tc.start)) + " ties " + std::to_string(int(ties)) +
                       " form " + std::to_string(int(form)) + " threads " +
                       std::to_string(threads));
          EXPECT_EQ(bits::first_difference(laid_end_to_end(run_pass(c, ties, form, threads)),
                                           one, bits::identical),
                    "");
        }
      }
  }
}

// The cross-products against the direct form on the same rows: the same
// log-likelihood and score, bit for bit (censored rows are left out of the
// score only where that changes no bit), and the information within 1e-12
// of each element's scale sqrt(I_mm I_hh) (and of the largest x^2), over tie groups, strata, case
// weights and offsets; rows spanning several blocks of the products, and
// many more rows than a panel of them; with an information that starts
// non-zero and asymmetric (each element gets its own increment); and with
// non-finite rows, whose information is NaN wherever the direct form's is.
TEST(NewtonPass, CrossProductsAgreeWithTheDirectForm) {
  struct FormCase {
    int n, p, strata, distinct_times;
    bool weighted, asymmetric, nonfinite;
  };
  const FormCase cases[] = {
      {1, 1, 1, 1, false, false, false},      {3, 2, 1, 2, false, false, false},
      {700, 3, 1, 1 << 30, false, false, false}, {900, 7, 3, 40, true, false, false},
      {1500, 20, 2, 1 << 30, true, true, false}, {3000, 4, 1, 60, false, false, false},
      {20000, 9, 5, 1 << 30, true, false, false}, {400, 33, 1, 25, false, true, false},
      {300, 6, 2, 1 << 30, false, false, true},
  };
  const double specials[] = {kNaN, kInf, -kInf, 800.0};
  std::mt19937_64 rng(1010);
  std::normal_distribution<double> normal;
  for (const FormCase& fc : cases) {
    Case c = random_case(rng, fc.n, fc.p, fc.strata, fc.distinct_times, fc.weighted);
    if (fc.asymmetric)
      for (int e = 0; e < fc.p * fc.p; ++e) c.info.push_back(normal(rng));
    if (fc.nonfinite)
      for (double& e : c.x)
        if (rng() % 300 == 0) e = specials[rng() % 4];
    for (const Ties ties : {Ties::breslow, Ties::efron}) {
      SCOPED_TRACE("n=" + std::to_string(fc.n) + " p=" + std::to_string(fc.p) + " ties " +
                   std::to_string(int(ties)));
      const Result direct = run_pass(c, ties, InformationForm::direct);
      const Result cross = run_pass(c, ties, InformationForm::cross_products);
      Vec head_direct{direct.loglik}, head_cross{cross.loglik};
      head_direct.insert(head_direct.end(), direct.score.begin(), direct.score.end());
      head_cross.insert(head_cross.end(), cross.score.begin(), cross.score.end());
      EXPECT_EQ(bits::first_difference(head_cross, head_direct, bits::identical), "");
      const int p = fc.p;
      auto start = [&](int e) { return c.info.empty() ? 0.0 : c.info[e]; };
      auto added = [&](int m, int h) { return direct.info[m + h * p] - start(m + h * p); };
      // (a floor for the cancelling elements of few rows: one row's variance is 0)
      double largest_square = 0;
      for (const double e : c.x)
        if (std::isfinite(e)) largest_square = std::max(largest_square, e * e);
      for (int m = 0; m < p; ++m)
        for (int h = 0; h < p; ++h) {
          const double want = direct.info[m + h * p], got = cross.info[m + h * p];
          if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got)) << m << "," << h;
            continue;
          }
          const double scale = std::sqrt(std::fabs(added(m, m) * added(h, h))) + largest_square;
          EXPECT_LE(std::fabs(got - want), 1e-12 * (scale + std::fabs(start(m + h * p))))
              << m << "," << h << ": " << got << " against " << want;
        }
    }
  }
}

}  // namespace
