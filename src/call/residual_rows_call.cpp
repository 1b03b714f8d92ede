// Checks of the residual routines' rows (residual_rows_call.h).
#include "residual_rows_call.h"

#include "arguments.h"

namespace tolvane_call {

tolvane::ResidualRows residual_rows(SEXP time, SEXP status, SEXP eta, SEXP weights, SEXP strata,
                                    SEXP order, SEXP efron) {
  if (TYPEOF(time) != REALSXP) Rf_error("'time' must be a double vector");
  const R_xlen_t n = XLENGTH(time);
  tolvane::ResidualRows rows;
  rows.n = n;
  rows.time = REAL(time);
  rows.status = doubles(status, "status", n);
  rows.eta = doubles(eta, "eta", n);
  rows.weight = doubles_or_null(weights, "weights", n);
  rows.stratum = integers_or_null(strata, "strata", n);
  rows.efron = flag(efron, "efron");
  rows.m = XLENGTH(order);
  if (rows.m > n)
    Rf_error("'order' has %.0f rows, more than the %.0f of the data", double(rows.m), double(n));
  rows.order = zero_based_rows(order, n);
  return rows;
}

}  // namespace tolvane_call
