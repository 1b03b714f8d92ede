// A Cox fit from its initial values to its variance, on an evaluation of
// the fit's rows (newton_iterations.h):
//   1. the start g0 = init with the constant columns at 0, evaluated; its
//      log-likelihood and information must be finite;
//   2. the roles of the columns judged on the information there
//      (column_roles.h); a coefficient that is not estimable is set to 0
//      and, if that moves the start, the start is evaluated again;
//   3. the score test U0' I0_AA^-1 U0_A at the start;
//   4. the Newton iteration over the estimable coefficients A;
//   5. at its end g: the variance I_AA^-1, the Wald statistic
//      d' I_AA d with d = g_A - init_A, and, after convergence, the
//      coefficients still moving by more than
//      max(toler_inf, sqrt(DBL_EPSILON)) (1 + |g_k|) in one more Newton step,
//      which run to infinity while the log-likelihood has levelled off.
// Every sum is in one fixed order (the Cholesky of cholesky.h and plain
// loops), so the fit is the same bits on every machine.
#ifndef TOLVANE_FIT_NEWTON_FIT_H
#define TOLVANE_FIT_NEWTON_FIT_H

#include <vector>

#include "column_roles.h"
#include "newton_iterations.h"

namespace tolvane {

struct FitSettings {
  NewtonSettings newton;
  double toler_chol;
  double toler_inf;
};

struct NewtonFit {
  bool start_finite = true;   // false: the fit stopped at step 1
  bool start_at_zero = true;  // whether the start that failed had every coefficient 0
  std::vector<ColumnRole> roles;
  std::vector<index_t> active;  // the estimable columns, ascending
  double loglik0 = 0.0;
  double score_test = 0.0;
  bool evaluated_only = false;  // iter_max 0: every coefficient stays at its start
  bool iterated = false;  // false: no estimable coefficient, no iteration
  NewtonResult end;
  bool variance_known = false;    // I_AA positive definite at the end
  std::vector<double> variance;   // |A| x |A|
  double wald = 0.0;
  std::vector<bool> infinite;     // p
};

// init: p initial values; constant: p flags; spread: p column spreads.
NewtonFit newton_fit(const Evaluate& evaluate, const double* init, index_t p,
                     const int* constant, const double* spread, const FitSettings& settings);

}  // namespace tolvane

#endif
