// .Call binding of the concordance (src/fit/concordance.cpp):
//
//   concordance(time, status, eta, weights, strata, order, cluster, clusters, start)
//     -> c(concordant, discordant, tied.x, tied.y, tied.xy, var.d)
//
// The first six arguments are the fit's rows (residual_rows_call.h; eta
// finite); cluster: NULL (every row its own) or n integers, each row of the
// order's in 1 .. clusters; start: NULL (right-censored rows) or n doubles,
// each row of the order's below its time: (start, time] rows.
#include "concordance_call.h"

#include <cmath>

#include "../fit/concordance.h"
#include "residual_rows_call.h"

namespace {

using tolvane::index_t;
using tolvane_call::scratch;

// The start times along the order, or nullptr for NULL; an R error unless
// each row of the order's is below its time (NaN is not).
const double* start_times(SEXP start, const tolvane::ResidualRows& data) {
  if (Rf_isNull(start)) return nullptr;
  if (TYPEOF(start) != REALSXP || XLENGTH(start) != data.n) {
    Rf_error("'start' must be NULL or %lld doubles", static_cast<long long>(data.n));
  }
  const double* values = REAL(start);
  double* by_position = scratch<double>(data.m);
  for (index_t k = 0; k < data.m; ++k) {
    const index_t i = data.order[k];
    if (!(values[i] < data.time[i])) Rf_error("'start' must be below 'time' in every row");
    by_position[k] = values[i];
  }
  return by_position;
}

}  // namespace

SEXP tolvane_concordance(SEXP time, SEXP status, SEXP eta, SEXP weights, SEXP strata, SEXP order,
                         SEXP cluster, SEXP clusters, SEXP start) {
  // the concordance reads no hazard steps: any tie method does
  SEXP ties = PROTECT(Rf_mkString("breslow"));
  const tolvane::ResidualRows data =
      tolvane_call::residual_rows(time, status, eta, weights, strata, order, ties);
  UNPROTECT(1);
  for (index_t k = 0; k < data.m; ++k) {
    if (!std::isfinite(data.eta[data.order[k]])) Rf_error("'eta' must be finite");
  }
  const double* starts = start_times(start, data);
  index_t count = 0;
  const int* numbers = tolvane_call::cluster_numbers(cluster, clusters, data, &count);
  // the rows, and their clusters, along the order: the sweep reads them in
  // sequence
  const tolvane::ResidualRows rows = tolvane_call::gathered_rows(data);
  int* by_position = nullptr;
  if (numbers) {
    by_position = scratch<int>(rows.m);
    for (index_t k = 0; k < rows.m; ++k) by_position[k] = numbers[data.order[k]];
  } else {
    count = rows.m;  // every position its own
  }
  tolvane::ConcordanceScratch s{};
  s.influence = scratch<double>(2 * count);
  if (starts) {
    s.keys = scratch<tolvane::RankKey>(rows.m);
    s.rank = scratch<int>(rows.m);
    s.owner = scratch<int>(rows.m);
    s.weight = scratch<double>(rows.m);
    s.event = scratch<bool>(rows.m);
    s.nodes = scratch<tolvane::RankNode>(rows.m);
    tolvane_call::prefer_huge_pages(s.nodes, sizeof(tolvane::RankNode) * rows.m);
    s.left = scratch<bool>(rows.m);
    s.start = scratch<double>(rows.m);
    s.leaving = scratch<int>(rows.m);
  } else {
    s.records = scratch<tolvane::PairRecord>(rows.m);
    s.merged = scratch<tolvane::PairRecord>(rows.m);
    s.run_start = scratch<int>(rows.m + 1);
    s.run_weight = scratch<double>(rows.m);
    s.run_events = scratch<double>(rows.m);
  }
  const tolvane::Concordance c = tolvane::concordance(rows, by_position, count, starts, s);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, 6));
  const double values[] = {c.concordant, c.discordant, c.tied_x, c.tied_y, c.tied_xy, c.var_d};
  for (int j = 0; j < 6; ++j) REAL(out)[j] = values[j];
  UNPROTECT(1);
  return out;
}
