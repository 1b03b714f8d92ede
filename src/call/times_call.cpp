// .Call bindings of src/fit/time_order.h and src/fit/merged_times.h, on R's
// vectors in place:
//   time_order(time, status, strata) -> integer row numbers (1-based)
//     time, status: n doubles (no NaN); strata: n integer codes or NULL
//   merged_sorted_times(sorted, tolerance) -> the merged times, or NULL
//     when none merge; sorted: doubles in ascending order, no NaN
#include "times_call.h"

#include <climits>
#include <new>

#include "../fit/merged_times.h"
#include "../fit/time_order.h"
#include "arguments.h"

SEXP tolvane_time_order(SEXP time, SEXP status, SEXP strata) {
  if (TYPEOF(time) != REALSXP) Rf_error("'time' must be a double vector");
  const R_xlen_t n = XLENGTH(time);
  if (n > INT_MAX) Rf_error("%.0f rows are more than integer row numbers reach", double(n));
  const double* const s = tolvane_call::doubles(status, "status", n);
  const int* const codes = tolvane_call::integers_or_null(strata, "strata", n);
  SEXP order = PROTECT(Rf_allocVector(INTSXP, n));
  bool out_of_memory = false;  // no C++ exception may cross R's frames
  try {
    tolvane::time_order(REAL(time), s, codes, n, INTEGER(order));
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  }
  if (out_of_memory) Rf_error("not enough memory to sort the rows");
  UNPROTECT(1);
  return order;
}

SEXP tolvane_merged_sorted_times(SEXP sorted, SEXP tolerance) {
  if (TYPEOF(sorted) != REALSXP) Rf_error("'sorted' must be a double vector");
  const double tol = tolvane_call::doubles(tolerance, "tolerance", 1)[0];
  const R_xlen_t n = XLENGTH(sorted);
  SEXP merged = PROTECT(Rf_allocVector(REALSXP, n));
  const bool any = tolvane::merged_sorted_times(REAL(sorted), n, tol, REAL(merged));
  UNPROTECT(1);
  return any ? merged : R_NilValue;
}
