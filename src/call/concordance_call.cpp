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
//
// The scratch (eta and the cluster numbers along the rows' order, the
// records and their copy: a few n-sized arrays) is the C++ heap's, owned here and freed
// on return, not R's: an allocation from R's heap of that size can start a
// garbage collection of whatever the caller left (a fit's temporaries), which
// then falls inside this step. Nothing between the allocation and the
// release calls R: the arguments' types and lengths are checked before, the
// rows as they are gathered, and what is wrong with them is raised after.
#include "concordance_call.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <new>

#include "../fit/concordance.h"
#include "arguments.h"
#include "residual_rows_call.h"
#include "rows_handle.h"

namespace {

using tolvane::index_t;

// The checked arguments: each pointer to the data's rows (n of them), or
// nullptr where the argument is NULL.
struct Arguments {
  const tolvane::PreparedRows& prepared;
  const double* eta;
  const int* cluster;  // 1 .. owners
  index_t owners;      // clusters, or the fit's rows when cluster is NULL
  const double* start;
  const double* stop;
};

// The data's row of the fit's row k.
index_t data_row(const tolvane::PreparedRows& prepared, index_t k) {
  return prepared.positions ? prepared.positions[k] : k;
}

// What is wrong with the fit's rows, found as they are gathered: raised as
// an R error once the scratch is released.
enum class Problem { none, eta, cluster, interval, memory };

struct Outcome {
  tolvane::Concordance counts;
  Problem problem = Problem::none;
  index_t row = 0;  // the data's row (from 0) of a cluster problem
};

[[noreturn]] void raise(const Outcome& o, const Arguments& a) {
  switch (o.problem) {
    case Problem::eta: Rf_error("'eta' must be finite");
    case Problem::cluster:
      Rf_error("'cluster' element %.0f is not a cluster number from 1 to %.0f", double(o.row + 1),
               double(a.owners));
    case Problem::interval: Rf_error("'start' must be below 'stop' in every row");
    default:
      Rf_error("cannot allocate the concordance's scratch for %.0f rows", double(a.prepared.rows.n));
  }
}

Arguments checked_arguments(SEXP rows, SEXP eta, SEXP cluster, SEXP clusters, SEXP start,
                            SEXP stop) {
  const tolvane::PreparedRows& prepared = tolvane_call::rows_of(rows);
  const index_t n = prepared.positions ? prepared.data_rows : prepared.rows.n;
  Arguments a{prepared, tolvane_call::doubles(eta, "eta", n), nullptr, prepared.rows.n,
              nullptr, nullptr};
  if (!Rf_isNull(cluster)) {
    if (TYPEOF(clusters) != INTSXP || XLENGTH(clusters) != 1 || INTEGER(clusters)[0] < 0)
      Rf_error("'clusters' must be a single count");
    if (TYPEOF(cluster) != INTSXP || XLENGTH(cluster) != n)
      Rf_error("'cluster' must be an integer vector of length %.0f", double(n));
    a.cluster = INTEGER(cluster);
    a.owners = INTEGER(clusters)[0];
  }
  if (!Rf_isNull(start)) {
    a.start = tolvane_call::doubles(start, "start", n);
    a.stop = tolvane_call::doubles(stop, "stop", n);
  }
  return a;
}

template <typename T>
using Buffer = std::unique_ptr<T[]>;

// count objects of T, uninitialised; nullptr for none.
template <typename T>
Buffer<T> buffer(index_t count) {
  if (count <= 0) return nullptr;
  return Buffer<T>(new T[static_cast<std::size_t>(count)]);
}

// A vector of the data's rows along the prepared rows' order, prefetched
// ahead where the order is not the data's.
template <typename T>
Buffer<T> along_order(const T* values, const tolvane::PreparedRows& prepared) {
  const index_t m = prepared.rows.n;
  Buffer<T> out = buffer<T>(m);
  for (index_t k = 0; k < m; ++k) {
    if (prepared.positions && k + tolvane::kAhead < m)
      tolvane::prefetch(values + prepared.positions[k + tolvane::kAhead]);
    out[k] = values[data_row(prepared, k)];
  }
  return out;
}

// Whether the m values are all finite.
bool all_finite(const double* values, index_t m) {
  for (index_t k = 0; k < m; ++k) {
    if (!std::isfinite(values[k])) return false;
  }
  return true;
}

// The concordance of the rows, its scratch held here, each row checked as
// it is gathered (Outcome). Throws std::bad_alloc when the scratch cannot
// be had.
Outcome concordance_of(const Arguments& a) {
  const tolvane::PreparedRows& prepared = a.prepared;
  const index_t m = prepared.rows.n;
  Outcome outcome;
  Buffer<double> eta;
  const double* eta_along = a.eta;  // rows laid out by the caller: the data's order
  if (prepared.positions) {
    eta = along_order(a.eta, prepared);
    eta_along = eta.get();
  }
  if (!all_finite(eta_along, m)) return {{}, Problem::eta};
  Buffer<int> codes;
  if (a.cluster) {
    codes = along_order(a.cluster, prepared);
    for (index_t k = 0; k < m; ++k) {
      const int c = codes[k];
      if (c == NA_INTEGER || c < 1 || c > a.owners) return {{}, Problem::cluster, data_row(prepared, k)};
      codes[k] = c - 1;
    }
  }
  for (index_t k = 0; k < m && a.start; ++k) {
    const index_t i = data_row(prepared, k);
    if (prepared.positions && k + tolvane::kAhead < m) {
      tolvane::prefetch(a.start + prepared.positions[k + tolvane::kAhead]);
      tolvane::prefetch(a.stop + prepared.positions[k + tolvane::kAhead]);
    }
    if (!(a.start[i] < a.stop[i])) return {{}, Problem::interval};
  }
  const tolvane::FittedRows fitted{prepared.rows, prepared.ties, eta_along};
  const tolvane::ConcordanceRows data{fitted, codes.get(), a.owners, a.start, a.stop,
                                      prepared.positions};
  const tolvane::ConcordanceRoom room = tolvane::concordance_room(data);
  const auto record_bytes = static_cast<index_t>(room.record_bytes);
  Buffer<char> records = buffer<char>(record_bytes), merged = buffer<char>(record_bytes);
  Buffer<int> run_start = buffer<int>(room.runs);
  Buffer<double> run_partners = buffer<double>(room.partners);
  Buffer<double> influence = buffer<double>(room.influence);
  Buffer<tolvane::StartKey> starts = buffer<tolvane::StartKey>(room.starts);
  const tolvane::ConcordanceScratch s{records.get(),   merged.get(),    run_start.get(),
                                      run_partners.get(), influence.get(), starts.get()};
  // fresh memory, first touched by the layout and the merges (a fault a 4 KiB
  // page otherwise), and the influence sums added to at random owners
  tolvane_call::prefer_huge_pages(s.records, room.record_bytes);
  tolvane_call::prefer_huge_pages(s.merged, room.record_bytes);
  if (s.influence) tolvane_call::prefer_huge_pages(s.influence, sizeof(double) * room.influence);
  outcome.counts = tolvane::concordance(data, s);
  return outcome;
}

}  // namespace

SEXP tolvane_concordance(SEXP rows, SEXP eta, SEXP cluster, SEXP clusters, SEXP start,
                         SEXP stop) {
  const Arguments a = checked_arguments(rows, eta, cluster, clusters, start, stop);
  Outcome outcome;
  try {
    outcome = concordance_of(a);
  } catch (const std::bad_alloc&) {
    outcome.problem = Problem::memory;
  }
  // raised here, the scratch released
  if (outcome.problem != Problem::none) raise(outcome, a);
  const tolvane::Concordance& c = outcome.counts;
  SEXP out = PROTECT(Rf_allocVector(REALSXP, 6));
  const double values[] = {c.concordant, c.discordant, c.tied_x, c.tied_y, c.tied_xy, c.var_d};
  for (int j = 0; j < 6; ++j) REAL(out)[j] = values[j];
  UNPROTECT(1);
  return out;
}
