// .Call binding of the covariate means (src/fit/covariate_means.h):
//
//   covariate_means(x, weights, nocenter, means) -> p doubles
//
// x: an n x p double matrix or a list of p double vectors of length n, read
// in place; weights: n doubles or NULL (all 1); nocenter: the doubles whose
// columns are not centred, or NULL; means: the p means found before, or
// NULL (they are summed here).
#include "covariate_means_call.h"

#include "../fit/covariate_means.h"
#include "arguments.h"

SEXP tolvane_covariate_means(SEXP x, SEXP weights, SEXP nocenter, SEXP means) {
  R_xlen_t p = 0, n = 0;
  const double* const* columns = tolvane_call::column_starts(x, &p, &n);
  const double* w = tolvane_call::doubles_or_null(weights, "weights", n);
  const tolvane::Uncentred uncentred{
      Rf_isNull(nocenter) ? nullptr : tolvane_call::doubles(nocenter, "nocenter", XLENGTH(nocenter)),
      Rf_isNull(nocenter) ? 0 : XLENGTH(nocenter)};
  const double* known = tolvane_call::doubles_or_null(means, "means", p);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, p));
  tolvane::covariate_means(columns, n, p, w, uncentred, known, REAL(out));
  UNPROTECT(1);
  return out;
}
