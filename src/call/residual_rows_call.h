// The rows the residual routines read, from their R arguments, checked.
//
// The residuals of a fit read its prepared rows (a handle made by
// prepare_rows(), rows_handle.h) with `eta`, the linear predictors of the
// data's rows (data_rows doubles), gathered once along the rows' order
// (fitted_rows()). Each failure is an R error.
#ifndef TOLVANE_CALL_RESIDUAL_ROWS_CALL_H
#define TOLVANE_CALL_RESIDUAL_ROWS_CALL_H

#include <R_ext/Memory.h>
#include <Rinternals.h>

#include <cstddef>

#include "../fit/residual_rows.h"

namespace tolvane_call {

// count objects of type T from R_alloc (freed when the .Call returns).
template <typename T>
T* scratch(tolvane::index_t count) {
  return reinterpret_cast<T*>(
      R_alloc(static_cast<std::size_t>(count), static_cast<int>(sizeof(T))));
}

// The prepared rows of `handle` with eta along their order (in R_alloc'd
// memory); `handle` outlives the result.
tolvane::FittedRows fitted_rows(SEXP handle, SEXP eta);

// The cluster of each prepared row along the rows' order as a number from 0,
// from n = data_rows integers, those of the rows in 1 .. clusters (a single
// count, returned through *count).
int* cluster_codes(SEXP cluster, SEXP clusters, const tolvane::PreparedRows& rows,
                   tolvane::index_t* count);

// The same clusters numbered anew from 0 in the order in which the rows,
// along their order, first meet them, so that sums by cluster written along
// the rows grow nearly in sequence rather than at random; *count is the
// number of distinct clusters among the rows. Any numbering gives the same
// sums by cluster; this one is fixed by the rows alone.
const int* clusters_by_first_row(SEXP cluster, SEXP clusters, const tolvane::PreparedRows& rows,
                                 tolvane::index_t* count);

// A rows x p double matrix, a long vector when it passes 2^31 - 1 elements
// (each dimension stays below).
SEXP double_matrix(R_xlen_t rows, R_xlen_t p);

// Asks the kernel to back the whole 2 MiB pages within [start, start +
// bytes) with huge pages, where it can (Linux; a hint, nothing otherwise).
// For scratch read at random rows (the clusters' sums, the concordance's
// trees): with 4 KiB pages nearly every read there also misses the TLB.
void prefer_huge_pages(void* start, std::size_t bytes);

}  // namespace tolvane_call

#endif
