// .Call binding of the fit's row vectors in the pass's order:
//
//   sorted_vectors(order, time, status, strata, offset, weights)
//     -> list(status, weights, offset, group_ends, stratum_ends)
//
// order: m integer row numbers (1-based), each in 1..n; time, status: n
// doubles; strata: n integer codes or NULL; offset, weights: n doubles or
// NULL; all read in place. The statuses, case weights and offsets (less
// their mean) of the rows in that order, and the ends of the tie groups and
// strata, each NULL where the pass takes NULL for it: weights when every
// one is 1, group ends when every row is a group of its own, stratum ends
// when there is one stratum.
#include "sorted_vectors_call.h"

#include <Rinternals.h>

#include <climits>

#include "../fit/sorted_vectors.h"
#include "arguments.h"

namespace {

using tolvane::index_t;

// source in the rows' order, or NULL for NULL.
SEXP gathered(const double* source, const int* rows, index_t m) {
  if (!source) return R_NilValue;
  SEXP v = Rf_allocVector(REALSXP, m);
  tolvane::gather_rows(source, rows, m, REAL(v));
  return v;
}

bool all_one(SEXP v) {
  const double* w = REAL(v);
  for (R_xlen_t i = 0; i < XLENGTH(v); ++i)
    if (w[i] != 1.0) return false;
  return true;
}

// The first `count` ends, or NULL when they are the trivial layout.
SEXP ends_unless(const int* ends, index_t count, bool trivial) {
  if (trivial) return R_NilValue;
  SEXP v = Rf_allocVector(INTSXP, count);
  for (index_t k = 0; k < count; ++k) INTEGER(v)[k] = ends[k];
  return v;
}

}  // namespace

SEXP tolvane_sorted_vectors(SEXP order, SEXP time, SEXP status, SEXP strata, SEXP offset,
                            SEXP weights) {
  if (TYPEOF(status) != REALSXP) Rf_error("'status' must be a double vector");
  const R_xlen_t n = XLENGTH(status);
  const index_t m = XLENGTH(order);
  if (m > INT_MAX) Rf_error("integer group ends cannot reach %.0f rows", double(m));
  const double* t = tolvane_call::doubles(time, "time", n);
  const int* codes = tolvane_call::integers_or_null(strata, "strata", n);
  const double* off = tolvane_call::doubles_or_null(offset, "offset", n);
  const double* w = tolvane_call::doubles_or_null(weights, "weights", n);
  const int* rows = tolvane_call::zero_based_rows(order, n);
  int* group_ends = reinterpret_cast<int*>(R_alloc(static_cast<std::size_t>(m), sizeof(int)));
  int* stratum_ends = reinterpret_cast<int*>(R_alloc(static_cast<std::size_t>(m), sizeof(int)));
  index_t groups = 0, strata_count = 0;
  tolvane::tie_group_ends(t, codes, rows, m, group_ends, stratum_ends, &groups, &strata_count);

  const char* names[] = {"status", "weights", "offset", "group_ends", "stratum_ends", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, gathered(REAL(status), rows, m));
  SEXP sorted_weights = SET_VECTOR_ELT(out, 1, gathered(w, rows, m));
  if (w && all_one(sorted_weights)) SET_VECTOR_ELT(out, 1, R_NilValue);
  SEXP sorted_offset = SET_VECTOR_ELT(out, 2, gathered(off, rows, m));
  if (off) tolvane::subtract_mean(REAL(sorted_offset), m);
  SET_VECTOR_ELT(out, 3, ends_unless(group_ends, groups, groups == m));
  SET_VECTOR_ELT(out, 4, ends_unless(stratum_ends, strata_count, strata_count <= 1));
  UNPROTECT(1);
  return out;
}
