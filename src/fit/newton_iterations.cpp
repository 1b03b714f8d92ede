// The Newton iteration with step-halving (newton_iterations.h): one
// evaluation per point tried, the step from a Cholesky factorisation of the
// active part of the information (cholesky.h).
#include "newton_iterations.h"

#include <cmath>

#include "cholesky.h"

namespace tolvane {

NewtonPoint newton_point(const double* gamma, index_t p) {
  NewtonPoint point;
  point.gamma.assign(gamma, gamma + p);
  point.score.assign(static_cast<std::size_t>(p), 0.0);
  point.info.assign(static_cast<std::size_t>(p * p), 0.0);
  return point;
}

// Solves I_AA b = U_A over the active columns and scatters b into a step of length p, so the other
// coefficients get a step of 0 and never move. Returns false when the factorisation fails or an
// element of b is not finite; step must not be used then.
bool newton_step(const NewtonPoint& at, const std::vector<index_t>& active,
                 std::vector<double>& step) {
  const index_t p = static_cast<index_t>(at.gamma.size());
  const index_t q = static_cast<index_t>(active.size());
  std::vector<double> a(static_cast<std::size_t>(q * q)), l(a.size()), b(active.size());
  for (index_t h = 0; h < q; ++h) {
    b[h] = at.score[active[h]];
    // With p = 3 and active = {0, 2}, a[1] is info[2] and a[3] is info[8].
    for (index_t m = 0; m < q; ++m) a[m + h * q] = at.info[active[m] + active[h] * p];
  }
  if (!cholesky(a.data(), q, l.data())) return false;
  cholesky_solve(l.data(), q, b.data());
  step.assign(static_cast<std::size_t>(p), 0.0);
  for (index_t k = 0; k < q; ++k) {
    if (!std::isfinite(b[k])) return false;
    step[active[k]] = b[k];
  }
  return true;
}

namespace {

bool loglik_converged(double old_loglik, double new_loglik, double eps) {
  // The equality test comes first because two zero log-likelihoods would give 0/0, a NaN that
  // compares false. From -200 to -199.9 the relative change is about 0.0005.
  return old_loglik == new_loglik || std::fabs(1.0 - old_loglik / new_loglik) <= eps;
}

// trial = from + step, element by element.
void full_step(const std::vector<double>& from, const std::vector<double>& step,
               std::vector<double>& trial) {
  for (std::size_t k = 0; k < from.size(); ++k) trial[k] = from[k] + step[k];
}

// trial = (from + trial) / 2: halfway back towards the accepted point.
void halved_step(const std::vector<double>& from, std::vector<double>& trial) {
  for (std::size_t k = 0; k < from.size(); ++k) trial[k] = (from[k] + trial[k]) / 2.0;
}

}  // namespace

NewtonResult newton_iterations(const Evaluate& evaluate, const NewtonPoint& start,
                               const std::vector<index_t>& active,
                               const NewtonSettings& settings) {
  NewtonResult result{start, 0, NewtonEnd::iterations};
  NewtonPoint& cur = result.point;
  std::vector<double> step;
  if (!newton_step(cur, active, step)) {
    result.end = NewtonEnd::singular;
    return result;
  }
  NewtonPoint trial = cur;
  full_step(cur.gamma, step, trial.gamma);
  bool halving = false;
  while (result.iter < settings.iter_max) {
    ++result.iter;
    evaluate(trial);
    const bool finite = std::isfinite(trial.loglik);
    // Not tested while halving: a shortened step changes the log-likelihood little wherever it
    // stands, which would pass for convergence.
    if (!halving && finite && loglik_converged(cur.loglik, trial.loglik, settings.eps)) {
      cur = std::move(trial);
      result.end = NewtonEnd::converged;
      return result;
    }
    // Each halving uses up an iteration; cur stays the last accepted point.
    if (!finite || trial.loglik < cur.loglik) {
      halving = true;
      ++result.halvings;
      halved_step(cur.gamma, trial.gamma);
      continue;
    }
    halving = false;
    // cur refers to result.point, so the swap also updates the result; trial keeps the old buffers
    // for reuse.
    std::swap(cur, trial);
    if (!newton_step(cur, active, step)) {
      result.end = NewtonEnd::singular;
      return result;
    }
    full_step(cur.gamma, step, trial.gamma);
  }
  // Iterations ran out: a trial still being halved is dropped, and with iter_max 0 the point is
  // the start.
  return result;
}

}  // namespace tolvane
