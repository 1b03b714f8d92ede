// The compiled Newton fit on evaluations made to order: the iteration's
// step-halving, its ends and its count of evaluations on a fake likelihood
// of one coefficient; the Cholesky factor, solve and inverse against the
// definitions in long double; the roles of the columns (constant,
// uninformative, collinear) and the fit's steps around the iteration.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "fit/cholesky.h"
#include "fit/column_roles.h"
#include "fit/newton_fit.h"

namespace {

using Vec = std::vector<double>;
using tolvane::ColumnRole;
using tolvane::NewtonEnd;
using tolvane::NewtonPoint;

// One coefficient: the log-likelihood is -(g - 1)^2, but the score and the
// information (4, whose Cholesky factor 2 keeps the steps exact) make each
// Newton step `overshoot` times the step to the maximum, so that the half
// step or smaller steps have to be taken. NaN from `finite_below` on; the
// information 0 (singular) from `singular_from` on.
struct FakeLikelihood {
  double overshoot = 1, finite_below = INFINITY, singular_from = INFINITY;
  int calls = 0;
  tolvane::Evaluate evaluate() {
    return [this](NewtonPoint& at) {
      ++calls;
      const double g = at.gamma[0];
      at.loglik = g < finite_below ? -(g - 1) * (g - 1) : NAN;
      at.score[0] = 4 * overshoot * (1 - g);
      at.info[0] = g >= singular_from ? 0 : 4;
    };
  }
};

struct NewtonCase {
  const char* name;
  FakeLikelihood likelihood;
  int iter_max;
  NewtonEnd end;
  double gamma;
  int iter, passes;
};

const NewtonCase kNewtonCases[] = {
    {"exact steps converge when a full step no longer changes the log-likelihood", {}, 20,
     NewtonEnd::converged, 1, 2, 2},
    {"the iteration limit ends at the last accepted point", {}, 1, NewtonEnd::iterations, 1, 1, 1},
    // from 0 the full step to 3 falls; the half step to 1.5 is evaluated and taken
    {"a falling full step is halved, with one evaluation for the half step", {3}, 2,
     NewtonEnd::iterations, 1.5, 2, 2},
    {"a non-finite full step is halved like a falling one", {3, 2}, 2, NewtonEnd::iterations, 1.5,
     2, 2},
    // the steps to 10, 5 and 2.5 all fall; 1.25 is taken
    {"repeated halving evaluates each halved step once", {10}, 4, NewtonEnd::iterations, 1.25, 4,
     4},
    {"an information singular at an accepted point ends the iteration there",
     {1, INFINITY, 0.5}, 20, NewtonEnd::singular, 1, 1, 1},
    {"an information singular at the start takes no step", {1, INFINITY, -1}, 20,
     NewtonEnd::singular, 0, 0, 0},
};

TEST(NewtonIterations, EndsStepsAndEvaluations) {
  for (const NewtonCase& c : kNewtonCases) {
    SCOPED_TRACE(c.name);
    FakeLikelihood likelihood = c.likelihood;
    const tolvane::Evaluate evaluate = likelihood.evaluate();
    const double zero = 0;
    NewtonPoint start = tolvane::newton_point(&zero, 1);
    evaluate(start);
    likelihood.calls = 0;
    const tolvane::NewtonResult r =
        tolvane::newton_iterations(evaluate, start, {0}, tolvane::NewtonSettings{1e-9, c.iter_max});
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.point.gamma[0], c.gamma);
    EXPECT_EQ(r.iter, c.iter);
    EXPECT_EQ(likelihood.calls, c.passes);
    // the point returned carries its own evaluation
    EXPECT_EQ(r.point.loglik, -(c.gamma - 1) * (c.gamma - 1));
  }
}

// A random symmetric positive definite q x q matrix b b' + q I.
Vec positive_definite(int q, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal;
  Vec b(q * q), a(q * q);
  for (double& e : b) e = normal(rng);
  for (int h = 0; h < q; ++h)
    for (int m = 0; m < q; ++m) {
      long double s = m == h ? q : 0;
      for (int k = 0; k < q; ++k) s += (long double)b[m + k * q] * b[h + k * q];
      a[m + h * q] = static_cast<double>(s);
    }
  return a;
}

TEST(Cholesky, FactorSolveAndInverseMeetTheirDefinitions) {
  for (int q : {1, 2, 5, 17}) {
    SCOPED_TRACE(q);
    const Vec a = positive_definite(q, 7 + q);
    Vec l(q * q), b(q), x(q);
    ASSERT_TRUE(tolvane::cholesky(a.data(), q, l.data()));
    for (int m = 0; m < q; ++m) {
      b[m] = m + 1.0;
      for (int h = 0; h <= m; ++h) {
        long double s = 0;
        for (int k = 0; k <= h; ++k) s += (long double)l[m + k * q] * l[h + k * q];
        EXPECT_NEAR(static_cast<double>(s), a[m + h * q], 1e-13 * q * q);
      }
      for (int h = m + 1; h < q; ++h) EXPECT_EQ(l[m + h * q], 0.0);  // lower triangular
    }
    x = b;
    tolvane::cholesky_solve(l.data(), q, x.data());
    for (int m = 0; m < q; ++m) {
      long double s = 0;
      for (int h = 0; h < q; ++h) s += (long double)a[m + h * q] * x[h];
      EXPECT_NEAR(static_cast<double>(s), b[m], 1e-12 * q);
    }
    Vec inverse(q * q);
    tolvane::cholesky_inverse(l.data(), q, inverse.data());
    for (int m = 0; m < q; ++m)
      for (int h = 0; h < q; ++h) {
        long double s = 0;
        for (int k = 0; k < q; ++k) s += (long double)a[m + k * q] * inverse[k + h * q];
        EXPECT_NEAR(static_cast<double>(s), m == h ? 1.0 : 0.0, 1e-13 * q);
        EXPECT_EQ(inverse[m + h * q], inverse[h + m * q]);  // exactly symmetric
      }
  }
}

TEST(Cholesky, RefusesWhatIsNotPositiveDefinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Vec> refused = {{0}, {-1}, {nan}, {1, 2, 2, 4}, {1, 2, 2, 3}};
  for (const Vec& a : refused) {
    const int q = static_cast<int>(std::lround(std::sqrt(a.size())));
    Vec l(a.size());
    EXPECT_FALSE(tolvane::cholesky(a.data(), q, l.data())) << a[0];
  }
}

// Columns: 0 and 1 informative, 2 = 0 + 1 (collinear), 3 constant, 4 with
// no information, 5 informative; spreads that differ by 1e8 leave the roles
// as they are on the unit scale.
TEST(ColumnRoles, ConstantUninformativeCollinearJudgedOnTheUnitScale) {
  const int p = 6;
  const Vec spread = {1e-4, 1e4, 1, 1, 1, 3};
  // unit-scale information: x0, x1, x5 independent with variance 1, x2 = x0 + x1
  Vec unit(p * p, 0.0);
  auto set = [&](int m, int h, double v) { unit[m + h * p] = unit[h + m * p] = v; };
  set(0, 0, 1), set(1, 1, 1), set(5, 5, 1), set(2, 2, 2), set(0, 2, 1), set(1, 2, 1);
  set(0, 5, 0.5), set(5, 5, 2);
  Vec info(p * p);
  for (int h = 0; h < p; ++h)
    for (int m = 0; m < p; ++m) info[m + h * p] = unit[m + h * p] * spread[m] * spread[h];
  const int constant[p] = {0, 0, 0, 1, 0, 0};
  const std::vector<ColumnRole> roles =
      tolvane::column_roles(info.data(), p, constant, spread.data(), 1e-9);
  const std::vector<ColumnRole> expected = {
      ColumnRole::estimable, ColumnRole::estimable,     ColumnRole::collinear,
      ColumnRole::constant,  ColumnRole::uninformative, ColumnRole::estimable};
  EXPECT_EQ(roles, expected);
}

// The fit of two coefficients of which the second has no information: the
// fit sets it to 0 (one evaluation more, as init gives it a value), the
// variance covers the first only, and with iter_max 0 the fit is the
// evaluation at init.
TEST(NewtonFit, NotEstimableCoefficientsStayAtZeroExceptWithoutIterations) {
  int calls = 0;
  const tolvane::Evaluate evaluate = [&](NewtonPoint& at) {
    ++calls;
    const double g = at.gamma[0];
    at.loglik = -2 * (g - 1) * (g - 1) - at.gamma[1] * at.gamma[1];
    at.score = {4 * (1 - g), -2 * at.gamma[1]};
    at.info = {4, 0, 0, 0};  // a factor of 2: exact steps
  };
  const Vec init = {0, 5}, spread = {1, 1};
  const int constant[] = {0, 0};
  tolvane::FitSettings settings{{1e-9, 20}, 1e-9, 1e-5};
  tolvane::NewtonFit fit = tolvane::newton_fit(evaluate, init.data(), 2, constant, spread.data(),
                                               settings);
  EXPECT_EQ(fit.end.end, NewtonEnd::converged);
  EXPECT_EQ(fit.end.point.gamma, (Vec{1, 0}));
  EXPECT_EQ(fit.active, (std::vector<tolvane::index_t>{0}));
  EXPECT_EQ(fit.variance, (Vec{0.25}));
  EXPECT_EQ(fit.loglik0, -2.0);
  EXPECT_EQ(fit.score_test, 4.0);  // U0^2 / I0 = 16 / 4
  EXPECT_EQ(fit.wald, 4.0);        // (1 - 0)^2 * 4
  EXPECT_EQ(fit.end.iter, 2);
  EXPECT_EQ(calls, 4);  // the start at init, again at (0, 0), the step to 1, the check there
  settings.newton.iter_max = 0;
  const Vec init2 = {0.5, 5};
  fit = tolvane::newton_fit(evaluate, init2.data(), 2, constant, spread.data(), settings);
  EXPECT_TRUE(fit.evaluated_only);
  EXPECT_EQ(fit.end.point.gamma, (Vec{0.5, 5}));
  EXPECT_EQ(fit.end.iter, 0);
}

TEST(NewtonFit, ANonFiniteStartStopsTheFit) {
  const tolvane::Evaluate evaluate = [](NewtonPoint& at) {
    at.loglik = at.gamma[0] == 0 ? 0 : -INFINITY;
    at.info = {1};
  };
  const double spread = 1;
  const int constant = 0;
  for (double init : {0.0, 3.0}) {
    const tolvane::NewtonFit fit = tolvane::newton_fit(evaluate, &init, 1, &constant, &spread,
                                                       tolvane::FitSettings{{1e-9, 20}, 1e-9, 1e-5});
    EXPECT_EQ(fit.start_finite, init == 0.0);
    if (init != 0.0) {
      EXPECT_FALSE(fit.start_at_zero);
    }
  }
}

}  // namespace
