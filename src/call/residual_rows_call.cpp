// Checks of the residual routines' rows (residual_rows_call.h).
#include "residual_rows_call.h"

#include "arguments.h"

namespace tolvane_call {

tolvane::ResidualRows residual_rows(SEXP time, SEXP status, SEXP eta, SEXP weights, SEXP strata,
                                    SEXP order, SEXP efron) {
  if (TYPEOF(time) != REALSXP) Rf_error("'time' must be a double vector");
  const R_xlen_t n = XLENGTH(time);
  tolvane::ResidualRows rows;
  rows.n = n;
  rows.time = REAL(time);
  rows.status = doubles(status, "status", n);
  rows.eta = doubles(eta, "eta", n);
  rows.weight = doubles_or_null(weights, "weights", n);
  rows.stratum = integers_or_null(strata, "strata", n);
  rows.efron = flag(efron, "efron");
  rows.m = XLENGTH(order);
  if (rows.m > n)
    Rf_error("'order' has %.0f rows, more than the %.0f of the data", double(rows.m), double(n));
  rows.order = zero_based_rows(order, n);
  return rows;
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

}  // namespace tolvane_call
