// Checks of the residual routines' rows (residual_rows_call.h).
#include "residual_rows_call.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "arguments.h"
#include "rows_handle.h"

namespace tolvane_call {

tolvane::FittedRows fitted_rows(SEXP handle, SEXP eta) {
  const tolvane::PreparedRows& rows = rows_of(handle);
  // With positions, eta has one value per data row, in the data's order; without them the prepared
  // rows are the data's rows, so the two lengths agree.
  const double* given = doubles(eta, "eta", rows.positions ? rows.data_rows : rows.rows.n);
  double* sorted = scratch<double>(rows.rows.n);
  tolvane::eta_in_order(rows, given, sorted);
  return tolvane::FittedRows{rows.rows, rows.ties, sorted};
}

int* cluster_codes(SEXP cluster, SEXP clusters, const tolvane::PreparedRows& rows,
                   tolvane::index_t* count) {
  if (TYPEOF(clusters) != INTSXP || XLENGTH(clusters) != 1 || INTEGER(clusters)[0] < 0)
    Rf_error("'clusters' must be a single count");
  *count = INTEGER(clusters)[0];
  const tolvane::index_t n = rows.positions ? rows.data_rows : rows.rows.n;
  if (TYPEOF(cluster) != INTSXP || XLENGTH(cluster) != n)
    Rf_error("'cluster' must be an integer vector of length %.0f", double(n));
  const int* given = INTEGER(cluster);
  // R_alloc'd memory, so the Rf_error in the loop can jump out without leaking it.
  int* codes = scratch<int>(rows.rows.n);
  for (tolvane::index_t k = 0; k < rows.rows.n; ++k) {
    const tolvane::index_t i = rows.positions ? rows.positions[k] : k;
    // positions jumps about in the data, so the element needed kAhead steps later is fetched
    // early; the bound keeps the look-ahead inside positions.
    if (rows.positions && k + tolvane::kAhead < rows.rows.n)
      tolvane::prefetch(given + rows.positions[k + tolvane::kAhead]);
    const int c = given[i];
    // Checked just for the rows of the fit: a data row that positions leaves out may hold NA. The
    // message names the data's row, i + 1, not the sorted one.
    if (c == NA_INTEGER || c < 1 || c > *count)
      Rf_error("'cluster' element %.0f is not a cluster number from 1 to %.0f", double(i + 1),
               double(*count));
    codes[k] = c - 1;
  }
  return codes;
}

const int* clusters_by_first_row(SEXP cluster, SEXP clusters, const tolvane::PreparedRows& rows,
                                 tolvane::index_t* count) {
  tolvane::index_t given = 0;
  int* codes = cluster_codes(cluster, clusters, rows, &given);
  int* renumbered = scratch<int>(given);
  // -1 marks a cluster not met yet; one without rows keeps it and isn't counted.
  for (tolvane::index_t c = 0; c < given; ++c) renumbered[c] = -1;
  int next = 0;
  for (tolvane::index_t k = 0; k < rows.rows.n; ++k) {
    // Codes 4, 2, 4, 0 become 0, 1, 0, 2, with a count of 3. Overwriting in place works because
    // each code is read before it is replaced.
    int& to = renumbered[codes[k]];
    if (to < 0) to = next++;
    codes[k] = to;
  }
  *count = next;
  return codes;
}

SEXP double_matrix(R_xlen_t rows, R_xlen_t p) {
  if (rows > R_LEN_T_MAX || p > R_LEN_T_MAX)
    Rf_error("a residual matrix of %.0f x %.0f is too large", double(rows), double(p));
  SEXP matrix = PROTECT(Rf_allocVector(REALSXP, rows * p));
  SEXP dim = PROTECT(Rf_allocVector(INTSXP, 2));
  INTEGER(dim)[0] = static_cast<int>(rows);
  INTEGER(dim)[1] = static_cast<int>(p);
  Rf_setAttrib(matrix, R_DimSymbol, dim);
  // The matrix goes back unprotected, so the caller must PROTECT it before allocating again.
  UNPROTECT(2);
  return matrix;
}

void prefer_huge_pages(void* start, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
  // Start rounds up and end rounds down to 2 MiB, so neighbouring memory isn't touched: 6 MiB
  // starting at 3 MiB gives 4 to 8 MiB.
  const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(start) + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(kHuge - 1);
  // A block without a whole huge page gives to <= from, where the unsigned difference would be
  // zero or wrap round.
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)start;
  (void)bytes;
#endif
}

}  // namespace tolvane_call
