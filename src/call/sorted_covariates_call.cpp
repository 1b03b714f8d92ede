// .Call binding of the fit's sorted, centred copy of the covariates:
//
//   sorted_covariates(x, order, by_rows)
//     -> list(x = z (m x p; with by_rows TRUE its transpose, p x m, so that
//             each row's covariates are contiguous), center, largest,
//             spread (p doubles each), all_equal (p logicals))
//
// x: an n x p double matrix (it may be a long vector), or a list of p double
// vectors of length n (a model frame's columns, so that no matrix of them
// is made); read in place. order: m integer row numbers (1-based, as
// order() gives them), each in 1..n. z is the only allocation of the size
// of the data.
#include "sorted_covariates_call.h"

#include <R_ext/Memory.h>
#include <Rinternals.h>

#include <climits>
#include <cstddef>

#include "../fit/sorted_covariates.h"
#include "arguments.h"

using tolvane::index_t;

SEXP tolvane_sorted_covariates(SEXP x, SEXP order, SEXP by_rows) {
  const bool rows_first = tolvane_call::flag(by_rows, "by_rows");
  index_t p = 0, n = 0;
  const double* const* columns = tolvane_call::column_starts(x, &p, &n);
  const index_t m = XLENGTH(order);
  if (m > INT_MAX) Rf_error("'order' has more rows than a matrix dimension can hold");
  const int* rows = tolvane_call::zero_based_rows(order, n);
  auto* summary = reinterpret_cast<tolvane::ColumnSummary*>(
      R_alloc(static_cast<std::size_t>(p), sizeof(tolvane::ColumnSummary)));
  const char* names[] = {"x", "center", "largest", "spread", "all_equal", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP z = SET_VECTOR_ELT(
      out, 0,
      rows_first ? Rf_allocMatrix(REALSXP, static_cast<int>(p), static_cast<int>(m))
                 : Rf_allocMatrix(REALSXP, static_cast<int>(m), static_cast<int>(p)));
  tolvane::sort_and_centre(columns, p, rows, m, REAL(z), summary, rows_first);
  SEXP center = SET_VECTOR_ELT(out, 1, Rf_allocVector(REALSXP, p));
  SEXP largest = SET_VECTOR_ELT(out, 2, Rf_allocVector(REALSXP, p));
  SEXP spread = SET_VECTOR_ELT(out, 3, Rf_allocVector(REALSXP, p));
  SEXP all_equal = SET_VECTOR_ELT(out, 4, Rf_allocVector(LGLSXP, p));
  for (index_t k = 0; k < p; ++k) {
    REAL(center)[k] = summary[k].center;
    REAL(largest)[k] = summary[k].largest;
    REAL(spread)[k] = summary[k].spread;
    LOGICAL(all_equal)[k] = summary[k].all_equal;
  }
  UNPROTECT(1);
  return out;
}
