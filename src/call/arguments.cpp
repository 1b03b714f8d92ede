// Checks of the .Call routines' arguments (arguments.h).
#include "arguments.h"

#include <R_ext/Memory.h>

#include <cstddef>
#include <cstring>
#include "../exact_arithmetic.h"

namespace tolvane_call {

// Turns R objects into plain C pointers after checking type and length, with no coercion: an
// integer vector is refused where doubles are expected. Pointers to vector data point into R's own
// memory and hold only while the object is protected, whereas index arrays, column tables and
// scratch come from R_alloc and are reclaimed by R when the .Call ends. A failed check leaves
// through Rf_error, which does not return, so callers need no error test but must hold no C++
// object whose destructor matters.
const double* doubles(SEXP v, const char* name, R_xlen_t len) {
  if (TYPEOF(v) != REALSXP) Rf_error("'%s' must be a double vector", name);
  if (XLENGTH(v) != len)
    Rf_error("'%s' has length %.0f, expected %.0f", name, double(XLENGTH(v)), double(len));
  return REAL(v);
}

const double* doubles_or_null(SEXP v, const char* name, R_xlen_t len) {
  return Rf_isNull(v) ? nullptr : doubles(v, name, len);
}

// The values themselves are not checked, so NA_INTEGER can come through.
const int* integers_or_null(SEXP v, const char* name, R_xlen_t len) {
  if (Rf_isNull(v)) return nullptr;
  if (TYPEOF(v) != INTSXP || XLENGTH(v) != len)
    Rf_error("'%s' must be NULL or an integer vector of length %.0f", name, double(len));
  return INTEGER(v);
}

// R stores logicals as ints and NA as a nonzero one, which would otherwise convert to true.
bool flag(SEXP v, const char* name) {
  if (TYPEOF(v) != LGLSXP || XLENGTH(v) != 1 || LOGICAL(v)[0] == NA_LOGICAL)
    Rf_error("'%s' must be TRUE or FALSE", name);
  return LOGICAL(v)[0];
}

const int* zero_based_rows(SEXP order, R_xlen_t n, const char* name) {
  if (TYPEOF(order) != INTSXP) Rf_error("'%s' must be an integer vector", name);
  // The length is the order's own and may differ from n; repeated rows are accepted. With n = 3,
  // c(3, 1) gives {2, 0}.
  const R_xlen_t m = XLENGTH(order);
  int* rows = reinterpret_cast<int*>(R_alloc(static_cast<std::size_t>(m), sizeof(int)));
  const int* o = INTEGER(order);
  for (R_xlen_t i = 0; i < m; ++i) {
    if (o[i] == NA_INTEGER || o[i] < 1 || o[i] > n)
      Rf_error("'%s' element %.0f is not a row number from 1 to %.0f", name, double(i + 1),
               double(n));
    rows[i] = o[i] - 1;
  }
  return rows;
}

const double* const* column_starts(SEXP x, R_xlen_t* p, R_xlen_t* n) {
  // A list takes n from its first column, and the loop below holds the others to it; an empty list
  // gives n = 0.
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
  for (R_xlen_t k = 0; k < *p; ++k) {
    if (TYPEOF(x) == REALSXP) {
      // Matrices are stored by column: with n = 100, column 2 starts at element 200.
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

int thread_count(SEXP threads) {
  // Type and length are tested first, so the value is read only from a one-element integer vector.
  if (TYPEOF(threads) != INTSXP || XLENGTH(threads) != 1 || INTEGER(threads)[0] == NA_INTEGER ||
      INTEGER(threads)[0] < 1)
    Rf_error("'threads' must be one positive integer");
  return INTEGER(threads)[0];
}

tolvane::Ties tie_method(SEXP ties) {
  // The match is exact and case-sensitive; anything else falls through to the error.
  if (TYPEOF(ties) == STRSXP && XLENGTH(ties) == 1) {
    const char* name = CHAR(STRING_ELT(ties, 0));
    if (std::strcmp(name, "efron") == 0) return tolvane::Ties::efron;
    if (std::strcmp(name, "breslow") == 0) return tolvane::Ties::breslow;
  }
  Rf_error("'ties' must be \"efron\" or \"breslow\"");
}

// The memory is uninitialised.
double* scratch(R_xlen_t count) {
  return reinterpret_cast<double*>(
      R_alloc(static_cast<std::size_t>(count), static_cast<int>(sizeof(double))));
}

}  // namespace tolvane_call
