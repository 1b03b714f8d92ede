// .Call binding of the martingale residuals (src/fit/martingale_residuals.cpp):
//
//   martingale_residuals(rows, eta)
//     -> one double per row of the data, NaN in the rows not among the fit's
//
// rows: the fit's prepared rows (a handle); eta: the linear predictors of
// the data's rows (residual_rows_call.h), checked before any is read.
#include "martingale_residuals_call.h"

#include "../fit/martingale_residuals.h"
#include "residual_rows_call.h"
#include "rows_handle.h"

SEXP tolvane_martingale_residuals(SEXP rows, SEXP eta) {
  const tolvane::FittedRows fitted = tolvane_call::fitted_rows(rows, eta);
  const tolvane::PreparedRows& prepared = tolvane_call::rows_of(rows);
  tolvane::HazardSteps steps;
  steps.groups = fitted.rows.group_count();
  steps.censored = tolvane_call::scratch<double>(steps.groups);
  steps.event = tolvane_call::scratch<double>(steps.groups);
  double* sorted = tolvane_call::scratch<double>(fitted.m());
  tolvane::martingale_residuals(fitted, steps, sorted);
  SEXP residuals = PROTECT(Rf_allocVector(REALSXP, XLENGTH(eta)));
  tolvane::scatter_to_data(prepared, sorted, REAL(residuals));
  UNPROTECT(1);
  return residuals;
}
