// .Call bindings that prepare the fit's rows once (prepared_rows.h), each
// returning them in a handle (rows_handle.h) that the passes read:
//
//   prepare_rows(x, order, time, status, strata, offset, weights, ties, by_rows, merge)
//     -> list(x, center, largest, spread, all_equal, status, weights, offset,
//             group_ends, stratum_ends, rows, order, time)
//
// The rows `order` of the data (m integer row numbers, 1-based as order()
// gives them, each in 1..n, sorted by stratum and time; or NULL: the rows of
// positive weight, sorted here, fit_order.h), taken once: the
// covariates centred (sort_and_centre; x an n x p double matrix, a list of p
// double vectors of length n, or NULL for none), with what the estimability
// checks read of each column; the statuses, case weights (NULL when all are
// 1) and offsets (less their mean; NULL for NULL); the ends of the tie
// groups (equal time within a stratum) and of the strata (integer codes or
// NULL), NULL where they are the trivial layout. time, status: n doubles;
// offset, weights: n doubles or NULL; ties: "efron" or "breslow". `rows`
// holds all of it, checked once, for every pass that follows. With by_rows
// TRUE the copy x is row-major (its transpose, p x m: each row's covariates
// contiguous), as the counting-process pass reads it. merge: NULL, or the
// tolerance within which near-equal times are merged before the sort (with
// order NULL only). `order` is the rows' order (the one given, or the one
// found), `time` the merged times (n, those of rows of weight 0 as given),
// NULL when none moved.
//
//   laid_out_rows(x, status, weights, offset, group_ends, stratum_ends, ties) -> rows
//
// Rows laid out by the caller, already in the pass's order: x n x p
// doubles, status n doubles, weights and offset n doubles or NULL, the ends
// exclusive, strictly increasing, the last n, each stratum end a group end
// (or NULL: every row a group; one stratum). Checked here, once.
#include "prepared_rows_call.h"

#include <R_ext/Memory.h>
#include <Rinternals.h>

#include <climits>
#include <cstddef>
#include <new>

#include "../fit/fit_order.h"
#include "../fit/sorted_covariates.h"
#include "../fit/sorted_vectors.h"
#include "arguments.h"
#include "laid_out_rows.h"
#include "rows_handle.h"

namespace {

using tolvane::index_t;

// The slots of the vectors a handle keeps.
enum Kept { kX, kStatus, kWeights, kOffset, kGroupEnds, kStratumEnds, kPositions, kKept };

SEXP kept_list() { return Rf_allocVector(VECSXP, kKept); }

const double* real_or_null(SEXP v) { return Rf_isNull(v) ? nullptr : REAL(v); }
const int* integer_or_null(SEXP v) { return Rf_isNull(v) ? nullptr : INTEGER(v); }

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

// The centred copy of the covariates and its column summaries, into out.
void sorted_covariates(SEXP x, const int* rows, index_t m, R_xlen_t n, bool by_rows, SEXP out) {
  index_t p = 0, x_rows = n;
  const double* const* columns = Rf_isNull(x) ? nullptr : tolvane_call::column_starts(x, &p, &x_rows);
  if (x_rows != n) Rf_error("'x' has %.0f rows, 'status' %.0f", double(x_rows), double(n));
  auto* summary = reinterpret_cast<tolvane::ColumnSummary*>(
      R_alloc(static_cast<std::size_t>(p), sizeof(tolvane::ColumnSummary)));
  const int rows_count = static_cast<int>(m), columns_count = static_cast<int>(p);
  SEXP z = SET_VECTOR_ELT(out, 0,
                          by_rows ? Rf_allocMatrix(REALSXP, columns_count, rows_count)
                                  : Rf_allocMatrix(REALSXP, rows_count, columns_count));
  // no C++ exception may cross R's frames; R's error is raised outside
  bool out_of_memory = false;
  try {
    tolvane::sort_and_centre(columns, p, x_rows, rows, m, REAL(z), summary, by_rows);
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  }
  if (out_of_memory) Rf_error("not enough memory to sort the covariates");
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
}

// The row vectors of the data, checked: n each, NULL for none.
struct RowVectors {
  const double* status;
  const double* time;
  const int* strata;
  const double* offset;
  const double* weights;
};

RowVectors row_vectors(SEXP time, SEXP status, SEXP strata, SEXP offset, SEXP weights) {
  if (TYPEOF(status) != REALSXP) Rf_error("'status' must be a double vector");
  const R_xlen_t n = XLENGTH(status);
  return {REAL(status), tolvane_call::doubles(time, "time", n),
          tolvane_call::integers_or_null(strata, "strata", n),
          tolvane_call::doubles_or_null(offset, "offset", n),
          tolvane_call::doubles_or_null(weights, "weights", n)};
}

// The statuses, weights, offsets and ends in the rows' order, into out.
void sorted_vectors(const RowVectors& v, const int* rows, index_t m, SEXP out) {
  const double *t = v.time, *off = v.offset, *w = v.weights;
  const int* codes = v.strata;
  int* group_ends = reinterpret_cast<int*>(R_alloc(static_cast<std::size_t>(m), sizeof(int)));
  int* stratum_ends = reinterpret_cast<int*>(R_alloc(static_cast<std::size_t>(m), sizeof(int)));
  index_t groups = 0, strata_count = 0;
  tolvane::tie_group_ends(t, codes, rows, m, group_ends, stratum_ends, &groups, &strata_count);
  SET_VECTOR_ELT(out, 5, gathered(v.status, rows, m));
  SEXP sorted_weights = SET_VECTOR_ELT(out, 6, gathered(w, rows, m));
  if (w && all_one(sorted_weights)) SET_VECTOR_ELT(out, 6, R_NilValue);
  SEXP sorted_offset = SET_VECTOR_ELT(out, 7, gathered(off, rows, m));
  if (off) tolvane::subtract_mean(REAL(sorted_offset), m);
  SET_VECTOR_ELT(out, 8, ends_unless(group_ends, groups, groups == m));
  SET_VECTOR_ELT(out, 9, ends_unless(stratum_ends, strata_count, strata_count <= 1));
}

// The handle on what out holds, positions the rows' 0-based data rows.
SEXP handle_on(SEXP out, SEXP positions, index_t m, R_xlen_t n, tolvane::Ties ties,
               bool by_rows) {
  SEXP keep = PROTECT(kept_list());
  const int slots[] = {0, 5, 6, 7, 8, 9};
  for (int s = 0; s < 6; ++s) SET_VECTOR_ELT(keep, s, VECTOR_ELT(out, slots[s]));
  SET_VECTOR_ELT(keep, kPositions, positions);
  SEXP x = VECTOR_ELT(out, 0), groups = VECTOR_ELT(out, 8), strata = VECTOR_ELT(out, 9);
  tolvane::PreparedRows rows{
      tolvane::SortedRows{m, by_rows ? Rf_nrows(x) : Rf_ncols(x), REAL(x), REAL(VECTOR_ELT(out, 5)),
                          real_or_null(VECTOR_ELT(out, 7)), real_or_null(VECTOR_ELT(out, 6)),
                          integer_or_null(groups), Rf_isNull(groups) ? m : XLENGTH(groups),
                          integer_or_null(strata), Rf_isNull(strata) ? (m > 0) : XLENGTH(strata)},
      ties, INTEGER(positions), n};
  SEXP handle = tolvane_call::make_rows_handle(rows, keep);
  UNPROTECT(1);
  return handle;
}

// The fit's rows, 0-based, in R_alloc'd memory, and their number m: those
// of `order`, or, for NULL, those fit_order() finds, with the times merged
// into v when `merge` is not NULL. The order as R gives it goes into out's
// slot 11, the merged times (NULL when none moved) into its slot 12.
const int* fit_rows(SEXP order, RowVectors* v, R_xlen_t n, SEXP merge, index_t* m, SEXP out) {
  if (!Rf_isNull(order)) {
    *m = XLENGTH(order);
    SET_VECTOR_ELT(out, 11, order);
    return tolvane_call::zero_based_rows(order, n);
  }
  if (n > INT_MAX) Rf_error("%.0f rows are more than integer row numbers reach", double(n));
  const bool merging = !Rf_isNull(merge);
  const double tolerance = merging ? tolvane_call::doubles(merge, "merge", 1)[0] : 0.0;
  int* rows = reinterpret_cast<int*>(R_alloc(static_cast<std::size_t>(n), sizeof(int)));
  SEXP merged = merging ? SET_VECTOR_ELT(out, 12, Rf_allocVector(REALSXP, n)) : R_NilValue;
  bool any = false, out_of_memory = false;
  try {
    *m = tolvane::fit_order(tolvane::RowsToOrder{v->time, v->status, v->strata, v->weights, n},
                            merging, tolerance, rows, merging ? REAL(merged) : nullptr, &any);
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  }
  if (out_of_memory) Rf_error("not enough memory to sort the rows");
  if (any)
    v->time = REAL(merged);
  else
    SET_VECTOR_ELT(out, 12, R_NilValue);
  SEXP sorted = SET_VECTOR_ELT(out, 11, Rf_allocVector(INTSXP, *m));
  for (index_t k = 0; k < *m; ++k) INTEGER(sorted)[k] = rows[k] + 1;
  return rows;
}

}  // namespace

SEXP tolvane_prepare_rows(SEXP x, SEXP order, SEXP time, SEXP status, SEXP strata, SEXP offset,
                          SEXP weights, SEXP ties, SEXP by_rows, SEXP merge) {
  const tolvane::Ties method = tolvane_call::tie_method(ties);
  const bool rows_first = tolvane_call::flag(by_rows, "by_rows");
  RowVectors vectors = row_vectors(time, status, strata, offset, weights);
  const R_xlen_t n = XLENGTH(status);
  const char* names[] = {"x", "center", "largest", "spread", "all_equal", "status", "weights",
                         "offset", "group_ends", "stratum_ends", "rows", "order", "time", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  index_t m = 0;
  const int* rows = fit_rows(order, &vectors, n, merge, &m, out);
  if (m > INT_MAX) Rf_error("integer group ends cannot reach %.0f rows", double(m));
  SEXP positions = PROTECT(Rf_allocVector(INTSXP, m));
  for (index_t k = 0; k < m; ++k) INTEGER(positions)[k] = rows[k];
  sorted_covariates(x, rows, m, n, rows_first, out);
  sorted_vectors(vectors, rows, m, out);
  SET_VECTOR_ELT(out, 10, handle_on(out, positions, m, n, method, rows_first));
  UNPROTECT(2);
  return out;
}

SEXP tolvane_laid_out_rows(SEXP x, SEXP status, SEXP weights, SEXP offset, SEXP group_ends,
                           SEXP stratum_ends, SEXP ties) {
  const tolvane::Ties method = tolvane_call::tie_method(ties);
  if (TYPEOF(status) != REALSXP) Rf_error("'status' must be a double vector");
  if (TYPEOF(x) != REALSXP) Rf_error("'x' must be a double matrix");
  const R_xlen_t n = XLENGTH(status);
  SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  const R_xlen_t p = TYPEOF(dim) == INTSXP && XLENGTH(dim) == 2 ? INTEGER(dim)[1]
                     : n > 0                                    ? XLENGTH(x) / n
                                                                : 0;
  const tolvane::SortedRows d =
      tolvane_call::laid_out_rows(p, x, status, weights, offset, group_ends, stratum_ends);
  SEXP keep = PROTECT(kept_list());
  SEXP given[] = {x, status, weights, offset, group_ends, stratum_ends};
  for (int s = 0; s < 6; ++s) SET_VECTOR_ELT(keep, s, given[s]);
  SEXP handle = tolvane_call::make_rows_handle(tolvane::PreparedRows{d, method, nullptr, n}, keep);
  UNPROTECT(1);
  return handle;
}
