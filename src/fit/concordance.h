// The concordance of a Cox fit's linear predictors with its times, and the
// variance of Somers' d, as survival's concordance() forms them for a
// coxph fit (concordance.cpp gives the definitions). Plain C++: the binding
// checks the R arguments and allocates.
#ifndef TOLVANE_FIT_CONCORDANCE_H
#define TOLVANE_FIT_CONCORDANCE_H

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

// A row as the merge sort moves it (concordance.cpp): its linear predictor,
// its weight (less the case weight, for the record of a row's start), its
// part of a so far, its owner (the number of its cluster's sums), and
// whether it is an event (0 or 1).
struct PairRecord {
  double eta;
  double weight;
  double a;
  int owner;
  int event;
};

// A (start, stop] row's start time, and its position along the order.
struct StartKey {
  double start;
  int position;
};

// Scratch, held by the caller: room for the records, m for right-censored
// rows and 2 m for (start, stop] rows (two records a row), twice; for the
// runs, concordance_run_room(rows) of each; and 2 clusters influence sums.
struct ConcordanceScratch {
  PairRecord* records;   // the records laid out along time,
  PairRecord* merged;    // and the copy the merges move them through
  int* run_start;        // the runs the merges start from: where each starts,
  double* run_weight;    // the weight of its records,
  double* run_events;    // and of its events
  double* influence;     // each cluster's sums of w a and of w b (see .cpp)
  StartKey* starts;      // (start, stop] rows only: m
};

// The room for the runs: three a group of tied times (two runs, and the
// end after each stratum's last).
index_t concordance_run_room(const ResidualRows& rows);

// `cluster` maps each row (0 .. n-1) to its cluster (0 .. clusters-1), or is
// nullptr: every row a cluster of its own (clusters >= m, the number of a
// row's sums its position along the order). `start`: n start times below
// the rows' times, (start, time] rows of counting-process data, or nullptr:
// every row at risk from the beginning.
Concordance concordance(const ResidualRows& rows, const int* cluster, index_t clusters,
                        const double* start, const ConcordanceScratch& scratch);

}  // namespace tolvane

#endif
