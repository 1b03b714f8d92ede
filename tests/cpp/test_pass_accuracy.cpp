// The accuracy of the fit's Newton pass on ill-conditioned rows, against the
// information, score and log-likelihood formed from the risk sets'
// definition in long double: covariates whose spreads differ by twelve
// orders of magnitude, one far from its mean (uncentred), and coefficients
// that make exp(eta) span hundreds of orders of magnitude. Each element's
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

using Vec = std::vector<double>;
using LVec = std::vector<long double>;

struct Rows {
  int n, p;
  Vec x, status, beta;
};

struct Exact {
  long double loglik = 0;
  LVec score, score_scale, info;
};

// Rows in time order, every row a group of its own: for each event i, the
// sums over the rows j >= i, in long double.
Exact exact_pass(const Rows& c) {
  const int n = c.n, p = c.p;
  LVec eta(n), risk(n);
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < p; ++k) eta[i] += (long double)c.x[i + k * n] * c.beta[k];
  }
  const long double top = *std::max_element(eta.begin(), eta.end());
  for (int i = 0; i < n; ++i) risk[i] = std::exp(eta[i] - top);  // a common factor cancels
  Exact e;
  e.score.assign(p, 0), e.score_scale.assign(p, 0), e.info.assign(p * p, 0);
  long double s0 = 0;
  LVec s1(p, 0), s2(p * p, 0);
  for (int i = n - 1; i >= 0; --i) {
    s0 += risk[i];
    for (int m = 0; m < p; ++m) {
      s1[m] += c.x[i + m * n] * risk[i];
      for (int h = 0; h < p; ++h) s2[m + h * p] += (long double)c.x[i + m * n] * c.x[i + h * n] * risk[i];
    }
    if (c.status[i] == 0) continue;
    e.loglik += eta[i] - top - std::log(s0);
    for (int m = 0; m < p; ++m) {
      const long double xbar = s1[m] / s0;
      e.score[m] += c.x[i + m * n] - xbar;
      e.score_scale[m] += std::fabs(c.x[i + m * n] - xbar);
      for (int h = 0; h < p; ++h) e.info[m + h * p] += s2[m + h * p] / s0 - xbar * (s1[h] / s0);
    }
  }
  return e;
}

struct Errors {
  double loglik, score, info;
};

Errors pass_errors(const Rows& c) {
  const tolvane::SortedRows rows{c.n, c.p, c.x.data(), c.status.data(), nullptr};
  Vec scratch(tolvane::newton_scratch_doubles(c.p, tolvane::Ties::efron, 1));
  double loglik = 0;
  Vec score(c.p, 0.0), info(c.p * c.p, 0.0);
  tolvane::newton_pass(rows, tolvane::Ties::efron, c.beta.data(), scratch.data(), 1, &loglik, score.data(), info.data());
  const Exact e = exact_pass(c);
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
// statuses 0/1 at random; eta_i = x_i' beta.
Rows make_rows(int n, const Vec& scale, const Vec& mean, const Vec& beta, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal;
  std::bernoulli_distribution event(0.5);
  const int p = static_cast<int>(scale.size());
  Rows c{n, p, Vec(n * p), Vec(n), beta};
  for (int k = 0; k < p; ++k)
    for (int i = 0; i < n; ++i) c.x[i + k * n] = mean[k] + scale[k] * normal(rng);
  for (double& s : c.status) s = event(rng);
  return c;
}

struct AccuracyCase {
  const char* name;
  Vec scale, mean, beta;
  double score_bound, info_bound;  // the largest errors allowed, relative to the scales
};

TEST(PassAccuracy, IllConditionedRowsAgainstLongDouble) {
  const AccuracyCase cases[] = {
      {"spreads from 1e-6 to 1e6", {1e-6, 1e-3, 1, 1e3, 1e6}, {0, 0, 0, 0, 0},
       {1e5, 1e2, 0.1, 1e-4, 1e-7}, 1e-13, 1e-13},
      {"large coefficients: eta over +-40", {1, 1, 1}, {0, 0, 0}, {12, -9, 6}, 1e-13, 1e-11},
      // uncentred (the fit centres first): the covariance is formed as
      // S2/S0 - xbar^2 of numbers 1e8 times larger, which costs eight digits
      {"a covariate 1e4 spreads from its mean", {1, 1}, {1e4, 0}, {1e-3, -0.2}, 1e-9, 1e-6},
  };
  for (const AccuracyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Rows rows = make_rows(2000, c.scale, c.mean, c.beta, 5);
    const Errors err = pass_errors(rows);
    EXPECT_LT(err.loglik, 1e-12);
    EXPECT_LT(err.score, c.score_bound);
    EXPECT_LT(err.info, c.info_bound);
    char errors[96];
    std::snprintf(errors, sizeof errors, "loglik %.1e score %.1e info %.1e", err.loglik,
                  err.score, err.info);
    RecordProperty(c.name, errors);
  }
}

}  // namespace
