// surv_response(time, status) -> the n x 2 matrix survival::Surv(time,
// status) returns, or NULL when it would do more than copy:
//   y[i, "time"] = time_i,  y[i, "status"] = s_i - c,
// c = 1 when every status is 1 or 2 and one of them is 2 (Surv's coding
// 1/2), else 0 when every status is 0 or 1. The plain case is inputs
// without attributes, double or integer, of one length, no time NaN or NA
// and no status outside those two codings: Surv then copies (time - 0
// is time, -0 included), and its checks, comparisons and ifelse() make
// several vectors of n on the way, which at 1e7 rows cost more than the
// copy. Anything else (missing values, other codes and the warning for
// them, attributes kept as inputAttributes) is left to Surv itself.
#include "surv_response_call.h"

#include <climits>
#include <cmath>

#include "../exact_arithmetic.h"

namespace {

bool plain_numbers(SEXP v) {
  return (TYPEOF(v) == REALSXP || TYPEOF(v) == INTSXP) && ATTRIB(v) == R_NilValue;
}

double number(SEXP v, R_xlen_t i) {
  if (TYPEOF(v) == REALSXP) return REAL(v)[i];
  const int k = INTEGER(v)[i];
  return k == NA_INTEGER ? NAN : static_cast<double>(k);
}

// The offset c of the status codes, or -1 when they are not one of the
// two codings.
double status_offset(SEXP status, R_xlen_t n) {
  bool low = false, two = false;  // a 0 seen; a 2 seen
  for (R_xlen_t i = 0; i < n; ++i) {
    const double s = number(status, i);
    if (s == 0.0) {
      low = true;
    } else if (s == 2.0) {
      two = true;
    } else if (s != 1.0) {
      return -1.0;  // NA, NaN and other codes included
    }
  }
  if (two) return low ? -1.0 : 1.0;
  return 0.0;
}

}  // namespace

SEXP tolvane_surv_response(SEXP time, SEXP status) {
  if (!plain_numbers(time) || !plain_numbers(status)) return R_NilValue;
  const R_xlen_t n = XLENGTH(time);
  // no rows: Surv() warns of an empty max(); a row count past an int: no matrix
  if (XLENGTH(status) != n || n == 0 || n > INT_MAX) return R_NilValue;
  const double offset = status_offset(status, n);
  if (offset < 0.0) return R_NilValue;
  for (R_xlen_t i = 0; i < n; ++i)
    if (std::isnan(number(time, i))) return R_NilValue;
  SEXP y = PROTECT(Rf_allocVector(REALSXP, 2 * n));
  double* const at = REAL(y);
  for (R_xlen_t i = 0; i < n; ++i) {
    at[i] = number(time, i);
    at[n + i] = number(status, i) - offset;
  }
  SEXP dim = PROTECT(Rf_allocVector(INTSXP, 2));
  INTEGER(dim)[0] = static_cast<int>(n);
  INTEGER(dim)[1] = 2;
  Rf_setAttrib(y, R_DimSymbol, dim);
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(names, 0, Rf_mkChar("time"));
  SET_STRING_ELT(names, 1, Rf_mkChar("status"));
  SEXP dimnames = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(dimnames, 1, names);
  Rf_setAttrib(y, R_DimNamesSymbol, dimnames);
  Rf_setAttrib(y, Rf_install("type"), PROTECT(Rf_mkString("right")));
  Rf_classgets(y, PROTECT(Rf_mkString("Surv")));
  UNPROTECT(6);
  return y;
}
