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

// A row's linear predictor and position along the order, sorted to rank
// the rows of a stratum.
struct RankKey {
  double eta;
  int position;
};

// What the sweep keeps of each rank: the weights at risk and of the events
// passed as Fenwick tree nodes (the sums over ranks (r - lowbit(r), r]) and
// at the rank itself, and the weight of the current group's events there;
// side by side, so that a walk of the two trees, and the weights at the
// rank it starts from, share cache lines.
struct RankNode {
  double tree_risk = 0.0;
  double tree_deaths = 0.0;
  double risk = 0.0;
  double deaths = 0.0;
  double tied = 0.0;
};

// A row as the merge sort of right-censored rows moves it
// (concordance_merge.cpp): its linear predictor, case weight, and part of
// a so far, with its owner (the number of its cluster's sums) and whether
// it is an event.
struct PairRecord {
  double eta;
  double weight;
  double a;
  int owner;
  int event;
};

// Scratch, held by the caller, m of each but the influence (2 clusters) and
// the runs (m + 1 starts).
struct ConcordanceScratch {
  RankKey* keys;
  int* rank;          // of each position along the order, within its stratum
  int* owner;         // the cluster of each position's row (its position without)
  double* weight;     // each position's case weight
  bool* event;        // whether each position's row is an event
  RankNode* nodes;    // by rank, within each stratum's range of positions
  double* influence;  // each cluster's sums of w a and of w b (see .cpp)
  // right-censored rows only (unused otherwise):
  PairRecord* records;   // the rows, and their copy as the merges move them
  PairRecord* merged;
  int* run_start;        // the runs being merged: where each starts,
  double* run_weight;    // the weight of its rows,
  double* run_events;    // and of its events
  // (start, stop] rows only (unused otherwise):
  double* start;      // each position's start time
  int* leaving;       // the positions of each stratum by start, latest first
  bool* left;         // whether each position's row has left the risk set
};

// `cluster` maps each row (0 .. n-1) to its cluster (0 .. clusters-1), or is
// nullptr: every row a cluster of its own (clusters >= m). `start`: n start
// times below the rows' times, (start, time] rows of counting-process data,
// or nullptr: every row at risk from the beginning.
Concordance concordance(const ResidualRows& rows, const int* cluster, index_t clusters,
                        const double* start, const ConcordanceScratch& scratch);

}  // namespace tolvane

#endif
