// .Call binding of the fit's sorted, centred copy of the covariates:
//
//   sorted_covariates(x, order)
//     -> list(x = z (m x p), center, largest, spread (p doubles each),
//             all_equal (p logicals))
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

namespace {

using tolvane::index_t;

// Where each of the p columns of x starts (in R_alloc'd memory); n is set
// to their length.
const double* const* column_starts(SEXP x, index_t* p, index_t* n) {
  if (TYPEOF(x) == VECSXP) {
    *p = XLENGTH(x);
    *n = *p > 0 ? XLENGTH(VECTOR_ELT(x, 0)) : 0;
  } else {
    SEXP dim = Rf_getAttrib(x, R_DimSymbol);
    if (TYPEOF(x) != REALSXP || TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2)
      Rf_error("'x' must be a double matrix or a list of double vectors");
    *n = INTEGER(dim)[0];
    *p = INTEGER(dim)[1];
  }
  auto* starts = reinterpret_cast<const double**>(
      R_alloc(static_cast<std::size_t>(*p), sizeof(const double*)));
  for (index_t k = 0; k < *p; ++k) {
    if (TYPEOF(x) == REALSXP) {
      starts[k] = REAL(x) + k * *n;
      continue;
    }
    SEXP column = VECTOR_ELT(x, k);
    if (TYPEOF(column) != REALSXP || XLENGTH(column) != *n)
      Rf_error("column %.0f of 'x' is not a double vector of length %.0f", double(k + 1),
               double(*n));
    starts[k] = REAL(column);
  }
  return starts;
}

}  // namespace

SEXP tolvane_sorted_covariates(SEXP x, SEXP order) {
  index_t p = 0, n = 0;
  const double* const* columns = column_starts(x, &p, &n);
  const index_t m = XLENGTH(order);
  if (m > INT_MAX) Rf_error("'order' has more rows than a matrix dimension can hold");
  const int* rows = tolvane_call::zero_based_rows(order, n);
  auto* summary = reinterpret_cast<tolvane::ColumnSummary*>(
      R_alloc(static_cast<std::size_t>(p), sizeof(tolvane::ColumnSummary)));
  const char* names[] = {"x", "center", "largest", "spread", "all_equal", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP z = SET_VECTOR_ELT(out, 0, Rf_allocMatrix(REALSXP, static_cast<int>(m), static_cast<int>(p)));
  tolvane::sort_and_centre(columns, p, rows, m, REAL(z), summary);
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
