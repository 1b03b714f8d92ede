// .Call binding of the martingale residuals (src/fit/martingale_residuals.cpp):
//
//   martingale_residuals(time, status, eta, weights, strata, order, ties)
//     -> n doubles, NaN in the rows not in order
//
// The arguments are the fit's rows (residual_rows_call.h), every check that
// keeps the compiled code in bounds made before any of it runs.
#include "martingale_residuals_call.h"

#include "../fit/martingale_residuals.h"
#include "residual_rows_call.h"

SEXP tolvane_martingale_residuals(SEXP time, SEXP status, SEXP eta, SEXP weights, SEXP strata,
                                  SEXP order, SEXP ties) {
  const tolvane::ResidualRows rows =
      tolvane_call::residual_rows(time, status, eta, weights, strata, order, ties);
  tolvane::HazardSteps steps;
  steps.groups = tolvane::residual_groups(rows);
  steps.censored = tolvane_call::scratch<double>(steps.groups);
  steps.event = tolvane_call::scratch<double>(steps.groups);
  SEXP residuals = PROTECT(Rf_allocVector(REALSXP, rows.n));
  tolvane::martingale_residuals(rows, steps, REAL(residuals));
  UNPROTECT(1);
  return residuals;
}
