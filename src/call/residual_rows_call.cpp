// Checks of the residual routines' rows (residual_rows_call.h).
#include "residual_rows_call.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "arguments.h"

namespace tolvane_call {

tolvane::ResidualRows residual_rows(SEXP time, SEXP status, SEXP eta, SEXP weights, SEXP strata,
                                    SEXP order, SEXP ties) {
  if (TYPEOF(time) != REALSXP) Rf_error("'time' must be a double vector");
  const R_xlen_t n = XLENGTH(time);
  tolvane::ResidualRows rows;
  rows.n = n;
  rows.time = REAL(time);
  rows.status = doubles(status, "status", n);
  rows.eta = doubles(eta, "eta", n);
  rows.weight = doubles_or_null(weights, "weights", n);
  rows.stratum = integers_or_null(strata, "strata", n);
  rows.ties = tie_method(ties);
  rows.m = XLENGTH(order);
  if (rows.m > n)
    Rf_error("'order' has %.0f rows, more than the %.0f of the data", double(rows.m), double(n));
  rows.order = zero_based_rows(order, n);
  return rows;
}

tolvane::ResidualRows gathered_rows(const tolvane::ResidualRows& rows) {
  tolvane::GatheredRows room;
  room.time = scratch<double>(rows.m);
  room.status = scratch<double>(rows.m);
  room.eta = scratch<double>(rows.m);
  room.weight = rows.weight ? scratch<double>(rows.m) : nullptr;
  room.stratum = rows.stratum ? scratch<int>(rows.m) : nullptr;
  room.order = scratch<int>(rows.m);
  return tolvane::gather_rows(rows, room);
}

const int* cluster_numbers(SEXP cluster, SEXP clusters, const tolvane::ResidualRows& rows,
                           tolvane::index_t* count) {
  if (Rf_isNull(cluster)) {
    *count = rows.n;
    return nullptr;
  }
  if (TYPEOF(clusters) != INTSXP || XLENGTH(clusters) != 1 || INTEGER(clusters)[0] < 0)
    Rf_error("'clusters' must be a single count");
  *count = INTEGER(clusters)[0];
  if (TYPEOF(cluster) != INTSXP || XLENGTH(cluster) != rows.n)
    Rf_error("'cluster' must be an integer vector of length %.0f", double(rows.n));
  int* numbers = scratch<int>(rows.n);
  for (tolvane::index_t k = 0; k < rows.m; ++k) {
    const tolvane::index_t i = rows.order[k];
    const int c = INTEGER(cluster)[i];
    if (c == NA_INTEGER || c < 1 || c > *count)
      Rf_error("'cluster' element %.0f is not a cluster number from 1 to %.0f", double(i + 1),
               double(*count));
    numbers[i] = c - 1;
  }
  return numbers;
}

void prefer_huge_pages(void* start, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
  const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(start) + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(kHuge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)start;
  (void)bytes;
#endif
}

}  // namespace tolvane_call
