// .Call binding of the rows' linear predictors:
//
//   linear_predictors(x, beta, offset, center) -> eta (n doubles)
//
// x: an n x p double matrix or a list of p double vectors of length n, read
// in place; beta: p doubles; offset: n doubles or NULL; center: one double
// or NULL for x beta alone.
#include "linear_predictors_call.h"

#include <Rinternals.h>

#include "../fit/linear_predictors.h"
#include "arguments.h"

SEXP tolvane_linear_predictors(SEXP x, SEXP beta, SEXP offset, SEXP center) {
  R_xlen_t p = 0, n = 0;
  const double* const* columns = tolvane_call::column_starts(x, &p, &n);
  const double* b = tolvane_call::doubles(beta, "beta", p);
  const double* off = tolvane_call::doubles_or_null(offset, "offset", n);
  SEXP eta = PROTECT(Rf_allocVector(REALSXP, n));
  if (Rf_isNull(center) && !off)
    tolvane::linear_predictors(columns, n, p, b, REAL(eta));
  else
    tolvane::centred_predictors(columns, n, p, b, off,
                                Rf_isNull(center) ? 0.0 : tolvane_call::doubles(center, "center", 1)[0],
                                REAL(eta));
  UNPROTECT(1);
  return eta;
}
