// The accuracy of the fit's Newton pass, in both forms of its information,
// on ill-conditioned rows, against the information, score and
// log-likelihood formed from the risk sets' definition in long double:
// covariates whose spreads differ by twelve orders of magnitude, one far
// from its mean (uncentred), coefficients that make exp(eta) span hundreds
// of orders of magnitude, heavy ties by Efron's method, and many rows. Each
// element's
// error is taken relative to its natural scale, sqrt(I_mm I_hh) for the
// information (the scale at which a covariance is judged), |U| + the sum of
// |x - xbar| d for the score.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "fit/newton_pass.h"

namespace {

using tolvane::InformationForm;
using tolvane::Ties;
using Vec = std::vector<double>;
using LVec = std::vector<long double>;

// Rows in time order in one stratum, in tie groups of group_rows (1: no ties).
struct Rows {
  int n, p, group_rows;
  Vec x, status, beta;
  std::vector<int> group_ends;
};

struct Exact {
  long double loglik = 0;
  LVec score, score_scale, info;
};

// Backward over the rows in long double, each group's terms once its rows
// are in the sums: Efron's layers with the group's events' sums taken off
// (Breslow when the group has one event).
Exact exact_pass(const Rows& c, Ties ties) {
  const int n = c.n, p = c.p;
  LVec eta(n, 0), risk(n);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < p; ++k) eta[i] += (long double)c.x[i + k * n] * c.beta[k];
  const long double top = *std::max_element(eta.begin(), eta.end());
  for (int i = 0; i < n; ++i) risk[i] = std::exp(eta[i] - top);  // a common factor cancels
  Exact e;
  e.score.assign(p, 0), e.score_scale.assign(p, 0), e.info.assign(p * p, 0);
  long double s0 = 0;
  LVec s1(p, 0), s2(p * p, 0);
  for (int g = int(c.group_ends.size()) - 1; g >= 0; --g) {
    const int first = g > 0 ? c.group_ends[g - 1] : 0, end = c.group_ends[g];
    long double t0 = 0;
    LVec t1(p, 0), t2(p * p, 0);
    int events = 0;
    for (int i = end - 1; i >= first; --i) {
      const bool event = c.status[i] != 0;
      s0 += risk[i];
      if (event) t0 += risk[i], ++events, e.loglik += eta[i] - top;
      for (int m = 0; m < p; ++m) {
        const long double xm = c.x[i + m * n];
        s1[m] += xm * risk[i];
        if (event) t1[m] += xm * risk[i], e.score[m] += xm;
        for (int h = 0; h < p; ++h) {
          const long double v = xm * c.x[i + h * n] * risk[i];
          s2[m + h * p] += v;
          if (event) t2[m + h * p] += v;
        }
      }
    }
    const int layers = ties == Ties::efron ? events : std::min(events, 1);
    const long double weight = layers > 0 ? (long double)events / layers : 0;
    for (int l = 0; l < layers; ++l) {
      const long double f = (long double)l / layers, den = s0 - f * t0;
      e.loglik -= weight * std::log(den);
      LVec a(p);
      for (int m = 0; m < p; ++m) {
        a[m] = (s1[m] - f * t1[m]) / den;
        e.score[m] -= weight * a[m];
      }
      for (int i = first; i < end; ++i)
        if (c.status[i] != 0)
          for (int m = 0; m < p; ++m) e.score_scale[m] += std::fabs(c.x[i + m * n] - a[m]) / layers;
      for (int m = 0; m < p; ++m)
        for (int h = 0; h < p; ++h)
          e.info[m + h * p] += weight * ((s2[m + h * p] - f * t2[m + h * p]) / den - a[m] * a[h]);
    }
  }
  return e;
}

struct Errors {
  double loglik, score, info;
};

Errors pass_errors(const Rows& c, Ties ties, InformationForm form, const Exact& e) {
  const tolvane::SortedRows rows{c.n,
                                 c.p,
                                 c.x.data(),
                                 c.status.data(),
                                 nullptr,
                                 nullptr,
                                 c.group_ends.data(),
                                 tolvane::index_t(c.group_ends.size())};
  Vec scratch(tolvane::newton_scratch_doubles(c.n, c.p, ties, 1, form));
  double loglik = 0;
  Vec score(c.p, 0.0), info(c.p * c.p, 0.0);
  tolvane::newton_pass(rows, ties, form, c.beta.data(), scratch.data(), 1, &loglik, score.data(),
                       info.data());
  Errors err{std::fabs(loglik - (double)e.loglik) / std::fabs((double)e.loglik), 0, 0};
  for (int m = 0; m < c.p; ++m) {
    err.score = std::max(err.score, (double)(std::fabs(score[m] - e.score[m]) / e.score_scale[m]));
    for (int h = 0; h < c.p; ++h) {
      const long double scale = std::sqrt(e.info[m + m * c.p] * e.info[h + h * c.p]);
      err.info = std::max(err.info, (double)(std::fabs(info[m + h * c.p] - e.info[m + h * c.p]) / scale));
    }
  }
  return err;
}

// n rows of p columns, column k normal with spread scale[k] about mean[k];
// statuses 0/1 at random (all events with ties); eta_i = x_i' beta.
Rows make_rows(int n, int group_rows, const Vec& scale, const Vec& mean, const Vec& beta,
               unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal;
  std::bernoulli_distribution event(0.5);
  const int p = static_cast<int>(scale.size());
  Rows c{n, p, group_rows, Vec(n * p), Vec(n), beta, {}};
  for (int k = 0; k < p; ++k)
    for (int i = 0; i < n; ++i) c.x[i + k * n] = mean[k] + scale[k] * normal(rng);
  for (double& s : c.status) s = group_rows > 1 ? 1.0 : event(rng);
  for (int e = group_rows; e < n + group_rows; e += group_rows) c.group_ends.push_back(std::min(e, n));
  return c;
}

struct AccuracyCase {
  const char* name;
  int n, group_rows;
  Vec scale, mean, beta;
  double score_bound, info_bound;  // the largest errors allowed, relative to the scales
};

// Each form within the case's bounds, and the cross-products' information no
// less accurate than the direct form's (to within twice its error, as the
// two round differently).
TEST(PassAccuracy, IllConditionedRowsAgainstLongDouble) {
  const AccuracyCase cases[] = {
      {"spreads from 1e-6 to 1e6", 2000, 1, {1e-6, 1e-3, 1, 1e3, 1e6}, {0, 0, 0, 0, 0},
       {1e5, 1e2, 0.1, 1e-4, 1e-7}, 1e-13, 1e-13},
      {"large coefficients: eta over +-40", 2000, 1, {1, 1, 1}, {0, 0, 0}, {12, -9, 6}, 1e-13,
       1e-11},
      // uncentred (the fit centres first): the covariance is formed as
      // S2/S0 - xbar^2 of numbers 1e8 times larger, which costs eight digits
      {"a covariate 1e4 spreads from its mean", 2000, 1, {1, 1}, {1e4, 0}, {1e-3, -0.2}, 1e-9,
       1e-6},
      {"heavy ties: groups of 50 events", 2000, 50, {1, 1, 1, 1}, {0, 0, 0, 0},
       {0.5, -0.3, 0.2, 0.1}, 1e-13, 1e-13},
      {"heavy ties with large coefficients", 2000, 40, {1, 1, 1}, {0, 0, 0}, {8, -6, 4}, 1e-13,
       1e-11},
      {"many rows", 200000, 1, {1, 10, 0.1}, {0, 0, 0}, {0.3, -0.05, 2}, 1e-12, 1e-12},
  };
  for (const AccuracyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Rows rows = make_rows(c.n, c.group_rows, c.scale, c.mean, c.beta, 5);
    for (const Ties ties : {Ties::breslow, Ties::efron}) {
      const Exact exact = exact_pass(rows, ties);
      const Errors direct = pass_errors(rows, ties, InformationForm::direct, exact);
      const Errors cross = pass_errors(rows, ties, InformationForm::cross_products, exact);
      for (const Errors& err : {direct, cross}) {
        EXPECT_LT(err.loglik, 1e-12);
        EXPECT_LT(err.score, c.score_bound);
        EXPECT_LT(err.info, c.info_bound);
      }
      EXPECT_LE(cross.info, 2 * direct.info + 1e-16);
      char errors[160];
      std::snprintf(errors, sizeof errors,
                    "%s: loglik %.1e score %.1e info %.1e (direct) %.1e (cross-products)",
                    ties == Ties::efron ? "efron" : "breslow", direct.loglik, direct.score,
                    direct.info, cross.info);
      RecordProperty(std::string(c.name) + (ties == Ties::efron ? " efron" : " breslow"), errors);
    }
  }
}

}  // namespace
