// .Call binding of the fit's sorted, centred copy of the covariates:
//
//   sorted_covariates(x, order)
//     -> list(x = z (m x p), center, largest, spread (p doubles each),
//             all_equal (p logicals))
//
// x: an n x p double matrix, read in place (it may be a long vector);
// order: m integer row numbers (1-based, as order() gives them), each in
// 1..n. z is the only allocation of the size of the data.
#include "sorted_covariates_call.h"

#include <R_ext/Memory.h>
#include <Rinternals.h>

#include <climits>
#include <cstddef>

#include "../fit/sorted_covariates.h"

namespace {

using tolvane::index_t;

// The columns of x, from its dim attribute.
index_t column_count(SEXP x) {
  SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  if (TYPEOF(x) != REALSXP || TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2)
    Rf_error("'x' must be a double matrix");
  return INTEGER(dim)[1];
}

// The rows of `order` as 0-based indices below n, in R_alloc'd memory.
const int* zero_based_rows(SEXP order, index_t n) {
  if (TYPEOF(order) != INTSXP) Rf_error("'order' must be an integer vector");
  const R_xlen_t m = XLENGTH(order);
  int* rows = reinterpret_cast<int*>(R_alloc(static_cast<std::size_t>(m), sizeof(int)));
  const int* o = INTEGER(order);
  for (R_xlen_t i = 0; i < m; ++i) {
    if (o[i] == NA_INTEGER || o[i] < 1 || o[i] > n)
      Rf_error("'order' element %.0f is not a row of 'x'", double(i + 1));
    rows[i] = o[i] - 1;
  }
  return rows;
}

}  // namespace

SEXP tolvane_sorted_covariates(SEXP x, SEXP order) {
  const index_t p = column_count(x);
  const index_t n = p > 0 ? XLENGTH(x) / p : INTEGER(Rf_getAttrib(x, R_DimSymbol))[0];
  const index_t m = XLENGTH(order);
  if (m > INT_MAX) Rf_error("'order' has more rows than a matrix dimension can hold");
  const int* rows = zero_based_rows(order, n);
  auto* summary = reinterpret_cast<tolvane::ColumnSummary*>(
      R_alloc(static_cast<std::size_t>(p), sizeof(tolvane::ColumnSummary)));
  const char* names[] = {"x", "center", "largest", "spread", "all_equal", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP z = SET_VECTOR_ELT(out, 0, Rf_allocMatrix(REALSXP, static_cast<int>(m), static_cast<int>(p)));
  tolvane::sort_and_centre(REAL(x), n, p, rows, m, REAL(z), summary);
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
