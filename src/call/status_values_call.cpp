// .Call binding that checks event indicators without R's temporaries:
//
//   status_values(status) -> the statuses as doubles, or NULL
//
// status: a double or integer vector. The doubles (the vector itself when it
// holds doubles) when every element is 0 or 1; NULL when one is anything
// else (NA and NaN included), for R to say which and why.
#include "status_values_call.h"

#include "../exact_arithmetic.h"

namespace {

template <typename T>
bool all_binary(const T* v, R_xlen_t n) {
  for (R_xlen_t i = 0; i < n; ++i)
    if (!(v[i] == 0 || v[i] == 1)) return false;  // NA_INTEGER is neither
  return true;
}

}  // namespace

SEXP tolvane_status_values(SEXP status) {
  const R_xlen_t n = XLENGTH(status);
  if (TYPEOF(status) == REALSXP) return all_binary(REAL(status), n) ? status : R_NilValue;
  if (TYPEOF(status) != INTSXP) Rf_error("'status' must be a double or integer vector");
  if (!all_binary(INTEGER(status), n)) return R_NilValue;
  SEXP values = PROTECT(Rf_allocVector(REALSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) REAL(values)[i] = INTEGER(status)[i];
  UNPROTECT(1);
  return values;
}
