// .Call binding of the rows' linear predictors:
//
//   linear_predictors(x, beta) -> eta (n doubles)
//
// x: an n x p double matrix or a list of p double vectors of length n, read
// in place; beta: p doubles.
#include "linear_predictors_call.h"

#include <Rinternals.h>

#include "../fit/linear_predictors.h"
#include "arguments.h"

SEXP tolvane_linear_predictors(SEXP x, SEXP beta) {
  R_xlen_t p = 0, n = 0;
  const double* const* columns = tolvane_call::column_starts(x, &p, &n);
  const double* b = tolvane_call::doubles(beta, "beta", p);
  SEXP eta = PROTECT(Rf_allocVector(REALSXP, n));
  tolvane::linear_predictors(columns, n, p, b, REAL(eta));
  UNPROTECT(1);
  return eta;
}
