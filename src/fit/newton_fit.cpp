// The steps of a fit from its initial values to its variance (newton_fit.h).
#include "newton_fit.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "cholesky.h"

namespace tolvane {

namespace {

bool all_finite(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double e) { return std::isfinite(e); });
}

// Evaluates the start; false (and `fit` told why) when it is not finite.
bool evaluated_start(const Evaluate& evaluate, NewtonPoint& start, NewtonFit& fit) {
  evaluate(start);
  if (std::isfinite(start.loglik) && all_finite(start.info)) return true;
  fit.start_finite = false;
  fit.start_at_zero =
      std::all_of(start.gamma.begin(), start.gamma.end(), [](double g) { return g == 0.0; });
  return false;
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t k = 0; k < a.size(); ++k) s = s + a[k] * b[k];
  return s;
}

// I_AA at the point, |A| x |A|.
std::vector<double> active_information(const NewtonPoint& at, const std::vector<index_t>& active) {
  const index_t p = static_cast<index_t>(at.gamma.size()), q = static_cast<index_t>(active.size());
  std::vector<double> a(static_cast<std::size_t>(q * q));
  for (index_t h = 0; h < q; ++h)
    for (index_t m = 0; m < q; ++m) a[m + h * q] = at.info[active[m] + active[h] * p];
  return a;
}

// The variance and the Wald statistic at the end.
void variance_at_end(const double* init, NewtonFit& fit) {
  const std::vector<index_t>& active = fit.active;
  const index_t q = static_cast<index_t>(active.size());
  const std::vector<double> a = active_information(fit.end.point, active);
  std::vector<double> l(a.size());
  if (!cholesky(a.data(), q, l.data())) return;
  fit.variance_known = true;
  fit.variance.assign(a.size(), 0.0);
  cholesky_inverse(l.data(), q, fit.variance.data());
  std::vector<double> delta(active.size()), product(active.size(), 0.0);
  for (index_t k = 0; k < q; ++k) delta[k] = fit.end.point.gamma[active[k]] - init[active[k]];
  for (index_t m = 0; m < q; ++m) {
    double s = 0.0;
    for (index_t h = 0; h < q; ++h) s = s + a[m + h * q] * delta[h];
    product[m] = s;
  }
  fit.wald = dot(delta, product);
}

// A step within sqrt(DBL_EPSILON) of the coefficient is rounding in the
// score and the solve, not movement: below that, toler_inf (as sqrt(eps) is
// when eps is below the log-likelihood's own precision) would call every
// fit infinite.
void infinite_coefficients(const FitSettings& settings, NewtonFit& fit) {
  const NewtonPoint& end = fit.end.point;
  std::vector<double> step;
  if (!newton_step(end, fit.active, step)) return;
  const double limit = std::max(settings.toler_inf, std::sqrt(DBL_EPSILON));
  for (index_t k : fit.active)
    fit.infinite[k] = std::fabs(step[k]) > limit * (1.0 + std::fabs(end.gamma[k]));
}

}  // namespace

NewtonFit newton_fit(const Evaluate& evaluate, const double* init, index_t p,
                     const int* constant, const double* spread, const FitSettings& settings) {
  NewtonFit fit;
  fit.infinite.assign(static_cast<std::size_t>(p), false);
  NewtonPoint start = newton_point(init, p);
  for (index_t k = 0; k < p; ++k)
    if (constant[k]) start.gamma[k] = 0.0;
  if (!evaluated_start(evaluate, start, fit)) return fit;
  fit.roles = column_roles(start.info.data(), p, constant, spread, settings.toler_chol);
  // without iterations the fit is the evaluation at init, as in coxph
  fit.evaluated_only = settings.newton.iter_max == 0;
  bool moved = false;
  for (index_t k = 0; k < p; ++k) {
    if (fit.roles[k] == ColumnRole::estimable) {
      fit.active.push_back(k);
    } else if (start.gamma[k] != 0.0 && !fit.evaluated_only) {
      start.gamma[k] = 0.0;  // a coefficient that is not estimable stays at 0
      moved = true;
    }
  }
  if (moved && !evaluated_start(evaluate, start, fit)) return fit;
  fit.loglik0 = start.loglik;
  std::vector<double> first_step;
  if (!fit.active.empty() && newton_step(start, fit.active, first_step))
    fit.score_test = dot(start.score, first_step);
  fit.iterated = !fit.active.empty();
  if (!fit.iterated) {
    fit.end = NewtonResult{std::move(start), 0, NewtonEnd::iterations};
    return fit;
  }
  fit.end = newton_iterations(evaluate, start, fit.active, settings.newton);
  variance_at_end(init, fit);
  if (fit.end.end == NewtonEnd::converged) infinite_coefficients(settings, fit);
  return fit;
}

}  // namespace tolvane
