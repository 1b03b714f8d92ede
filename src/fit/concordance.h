// The concordance of a Cox fit's linear predictors with its times, and the
// variance of Somers' d, as survival's concordance() forms them for a
// coxph fit (concordance.cpp gives the definitions), over the fit's prepared
// rows: sorted by stratum and time, with their tie groups and strata. Plain
// C++: the binding checks the R arguments and allocates.
#ifndef TOLVANE_FIT_CONCORDANCE_H
#define TOLVANE_FIT_CONCORDANCE_H

#include <cstddef>

#include "residual_rows.h"

namespace tolvane {

// The pairs of the rows, weighted: concordant, discordant, tied on eta
// (tied_x), tied on time (tied_y), tied on both (tied_xy); and var_d, the
// variance of Somers' d = (concordant - discordant) / (concordant +
// discordant + tied_x) from its influence summed within clusters.
struct Concordance {
  double concordant = 0.0, discordant = 0.0, tied_x = 0.0, tied_y = 0.0, tied_xy = 0.0;
  double var_d = 0.0;
};

// The fit's rows with eta along their order (rows.eta, finite), the owner of
// each row's influence, and for (start, stop] rows of counting-process data
// their start and stop times (the stop times those the groups were found
// on), read in the data's rows: row k of the order is row positions[k] of
// the data (nullptr: row k), so that neither is copied into the order.
struct ConcordanceRows {
  const FittedRows& rows;
  const int* cluster;   // m cluster numbers 0 .. clusters-1, or nullptr: each row its own
  index_t owners;       // clusters, or m when cluster is nullptr
  const double* start;  // start times, each below its stop, or nullptr: right-censored rows
  const double* stop;   // stop times (read only with start)
  const int* positions = nullptr;

  double start_of(index_t k) const { return start[positions ? positions[k] : k]; }
  double stop_of(index_t k) const { return stop[positions ? positions[k] : k]; }
};

// A start time and the position of its row along the order.
struct StartKey {
  double start;
  int position;
};

// Scratch, held by the caller, of the sizes concordance_room() gives.
struct ConcordanceScratch {
  void* records;         // the records laid out along time (concordance.cpp),
  void* merged;          // and the copy the merges move them through
  int* run_start;        // the runs the merges start from: where each starts,
  double* run_partners;  // and b of its records (see .cpp), or nullptr when none are needed
  double* influence;     // each owner's sums of w a and of w b, or nullptr (see .cpp)
  StartKey* starts;      // (start, stop] rows only
};

struct ConcordanceRoom {
  std::size_t record_bytes;  // of each of records and merged
  index_t runs;              // of run_start
  index_t partners;          // of run_partners, 0 when none are needed
  index_t influence;         // doubles, 0 when none are needed
  index_t starts;            // 0 for right-censored rows
};

ConcordanceRoom concordance_room(const ConcordanceRows& data);

Concordance concordance(const ConcordanceRows& data, const ConcordanceScratch& scratch);

}  // namespace tolvane

#endif
