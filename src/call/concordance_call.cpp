// .Call binding of the concordance (src/fit/concordance.cpp):
//
//   concordance(rows, eta, cluster, clusters, start, stop)
//     -> c(concordant, discordant, tied.x, tied.y, tied.xy, var.d)
//
// rows: the fit's prepared rows (a handle); eta: the linear predictors of
// the data's rows (residual_rows_call.h), finite in the fit's; cluster: NULL
// (every row its own) or an integer a row of the data, each of the fit's in
// 1 .. clusters; start and stop: NULL (right-censored rows) or a double a
// row of the data, each of the fit's start below its stop, the stop times
// those the rows were prepared on: (start, stop] rows.
#include "concordance_call.h"

#include <cmath>

#include "../fit/concordance.h"
#include "arguments.h"
#include "residual_rows_call.h"
#include "rows_handle.h"

namespace {

using tolvane::index_t;
using tolvane_call::scratch;

// A vector of the data's rows along the prepared rows' order.
double* along_order(const double* values, const tolvane::PreparedRows& prepared) {
  const index_t m = prepared.rows.n;
  double* out = scratch<double>(m);
  for (index_t k = 0; k < m; ++k) out[k] = values[prepared.positions ? prepared.positions[k] : k];
  return out;
}

// The start and stop times along the order (both nullptr for NULL); an R
// error unless each of the fit's rows starts below its stop (NaN does not).
void interval_times(SEXP start, SEXP stop, const tolvane::PreparedRows& prepared,
                    const double** start_out, const double** stop_out) {
  *start_out = *stop_out = nullptr;
  if (Rf_isNull(start)) return;
  const index_t n = prepared.positions ? prepared.data_rows : prepared.rows.n;
  const double* starts = along_order(tolvane_call::doubles(start, "start", n), prepared);
  const double* stops = along_order(tolvane_call::doubles(stop, "stop", n), prepared);
  for (index_t k = 0; k < prepared.rows.n; ++k) {
    if (!(starts[k] < stops[k])) Rf_error("'start' must be below 'stop' in every row");
  }
  *start_out = starts;
  *stop_out = stops;
}

}  // namespace

SEXP tolvane_concordance(SEXP rows, SEXP eta, SEXP cluster, SEXP clusters, SEXP start,
                         SEXP stop) {
  const tolvane::FittedRows fitted = tolvane_call::fitted_rows(rows, eta);
  const tolvane::PreparedRows& prepared = tolvane_call::rows_of(rows);
  for (index_t k = 0; k < fitted.m(); ++k) {
    if (!std::isfinite(fitted.eta[k])) Rf_error("'eta' must be finite");
  }
  index_t owners = fitted.m();  // every row its own
  const int* codes = Rf_isNull(cluster) ? nullptr
                                        : tolvane_call::cluster_codes(cluster, clusters, prepared,
                                                                      &owners);
  const double *starts, *stops;
  interval_times(start, stop, prepared, &starts, &stops);
  const tolvane::ConcordanceRows data{fitted, codes, owners, starts, stops};
  const tolvane::ConcordanceRoom room = tolvane::concordance_room(data);
  tolvane::ConcordanceScratch s;
  s.records = scratch<char>(static_cast<index_t>(room.record_bytes));
  s.merged = scratch<char>(static_cast<index_t>(room.record_bytes));
  s.run_start = scratch<int>(room.runs);
  s.run_weight = scratch<double>(room.runs);
  s.run_events = scratch<double>(room.runs);
  s.run_partners = scratch<double>(room.runs);
  s.influence = room.influence ? scratch<double>(room.influence) : nullptr;
  s.starts = room.starts ? scratch<tolvane::StartKey>(room.starts) : nullptr;
  // fresh memory, first touched by the layout and the merges (a fault a 4 KiB
  // page otherwise), and the influence sums added to at random owners
  tolvane_call::prefer_huge_pages(s.records, room.record_bytes);
  tolvane_call::prefer_huge_pages(s.merged, room.record_bytes);
  if (s.influence) tolvane_call::prefer_huge_pages(s.influence, sizeof(double) * room.influence);
  const tolvane::Concordance c = tolvane::concordance(data, s);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, 6));
  const double values[] = {c.concordant, c.discordant, c.tied_x, c.tied_y, c.tied_xy, c.var_d};
  for (int j = 0; j < 6; ++j) REAL(out)[j] = values[j];
  UNPROTECT(1);
  return out;
}
