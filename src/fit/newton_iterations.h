// Newton-Raphson on the Cox partial likelihood, with step-halving. Each
// point tried costs one evaluation, which gives the log-likelihood, the
// score and the information there together: a step that is accepted has its
// information already, and a halving costs one evaluation.
//
// From an accepted point g with score U and information I, the full step
// is g + I_AA^-1 U_A over the active coefficients A (the others stay put).
// If the log-likelihood at the trial falls (or is not finite), the trial is
// halved towards g, (g + trial) / 2, and the try counts as an iteration.
// The iteration stops when a full (not halved) step changes the
// log-likelihood by a relative amount of at most eps:
//   old == new  or  |1 - old / new| <= eps,
// when iter_max iterations are done, or when I_AA is not positive definite
// (or the step not finite) at an accepted point.
#ifndef TOLVANE_FIT_NEWTON_ITERATIONS_H
#define TOLVANE_FIT_NEWTON_ITERATIONS_H

#include <functional>
#include <vector>

#include "../kernels/sorted_rows.h"

namespace tolvane {

// A coefficient vector with its evaluation.
struct NewtonPoint {
  std::vector<double> gamma;  // p
  double loglik = 0.0;
  std::vector<double> score;  // p
  std::vector<double> info;   // p x p, column-major
};

// Fills loglik, score and info of the point at its gamma (both sized).
using Evaluate = std::function<void(NewtonPoint&)>;

enum class NewtonEnd : int { converged = 0, iterations = 1, singular = 2 };

struct NewtonSettings {
  double eps;
  int iter_max;
};

struct NewtonResult {
  NewtonPoint point;  // the last accepted point (or the converged trial)
  int iter;
  NewtonEnd end;
  int halvings = 0;  // the trials halved
};

// A point of p coefficients, its evaluation not yet made.
NewtonPoint newton_point(const double* gamma, index_t p);

// The step I_AA^-1 U_A at `at` over the active coefficients (0 at the
// others); false when I_AA is not positive definite or the step is not
// finite.
bool newton_step(const NewtonPoint& at, const std::vector<index_t>& active,
                 std::vector<double>& step);

// The iteration from the accepted, evaluated point `start`.
NewtonResult newton_iterations(const Evaluate& evaluate, const NewtonPoint& start,
                               const std::vector<index_t>& active,
                               const NewtonSettings& settings);

}  // namespace tolvane

#endif
