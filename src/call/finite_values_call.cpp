// .Call binding of the finiteness sweep (src/fit/finite_values.h):
//
//   first_not_finite(x) -> NULL, or c(column, row) (1-based) of the first
//     value of x that is not finite
//
// x: an n x p double matrix, a double vector (one column) or a list of p
// double vectors of length n, read in place.
#include "finite_values_call.h"

#include "../fit/finite_values.h"
#include "arguments.h"

SEXP tolvane_first_not_finite(SEXP x) {
  R_xlen_t p = 0, n = 0;
  const double* const* columns = tolvane_call::column_starts(x, &p, &n);
  const tolvane::ValuePosition at = tolvane::first_not_finite(columns, n, p);
  if (at.column < 0) return R_NilValue;
  SEXP out = PROTECT(Rf_allocVector(REALSXP, 2));
  REAL(out)[0] = static_cast<double>(at.column + 1);
  REAL(out)[1] = static_cast<double>(at.row + 1);
  UNPROTECT(1);
  return out;
}
