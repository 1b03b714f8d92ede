// The rows of a Cox fit as its residuals read them, in the fit's order, and
// what every residual sweep shares: where groups and strata start, the
// shift that keeps exp(eta) in range, and the hazard steps of a group of
// tied times by Breslow's or Efron's method (residual_rows.cpp gives the
// formulas). Plain C++: the bindings check the R arguments and allocate.
#ifndef TOLVANE_FIT_RESIDUAL_ROWS_H
#define TOLVANE_FIT_RESIDUAL_ROWS_H

#include "../kernels/sorted_rows.h"
#include "group_terms.h"

namespace tolvane {

// n rows of data, of which the m in `order` (distinct 0-based positions) are
// the fit's, sorted by stratum, then time. A group is a run of rows of equal
// time and stratum along the order, its rows in any order.
struct ResidualRows {
  index_t n;
  const double* time;    // n
  const double* status;  // n: 0 censored, 1 event
  const double* eta;     // n linear predictors
  const double* weight;  // n case weights (not negative), or nullptr: all 1
  const int* stratum;    // n stratum codes, or nullptr: one stratum
  const int* order;      // m row positions, each below n
  index_t m;
  Ties ties;
};

inline bool starts_stratum(const ResidualRows& rows, index_t k) {
  return k == 0 || (rows.stratum && rows.stratum[rows.order[k]] != rows.stratum[rows.order[k - 1]]);
}

inline bool starts_group(const ResidualRows& rows, index_t k) {
  return starts_stratum(rows, k) || rows.time[rows.order[k]] != rows.time[rows.order[k - 1]];
}

inline double weight_of(const ResidualRows& rows, index_t i) {
  return rows.weight ? rows.weight[i] : 1.0;
}

// An event of the fit: a status other than 0 and a positive case weight.
inline bool is_event(const ResidualRows& rows, index_t i) {
  return rows.status[i] != 0.0 && weight_of(rows, i) > 0.0;
}

// Room for the fit's rows gathered along the order, m of each.
struct GatheredRows {
  double* time;
  double* status;
  double* eta;
  double* weight;  // unused when the rows have no weights
  int* stratum;    // unused when the rows have no strata
  int* order;      // becomes 0, 1, ..., m-1
};

// The rows of the order in its sequence, read once at their scattered
// positions (prefetched ahead): the result has n = m rows, in order, so that
// a sweep over it reads every vector in sequence.
ResidualRows gather_rows(const ResidualRows& rows, const GatheredRows& room);

// The number of groups along the order, and of events.
index_t residual_groups(const ResidualRows& rows);
index_t residual_events(const ResidualRows& rows);


// The shift added to every eta before exp(), so that no risk sum overflows.
double eta_shift(const ResidualRows& rows);

// The d parts into which Efron's method splits a group of d tied events
// (one part for Breslow's, or a single event): part k leaves the fraction
// k/d of the events' risk out of the risk set (the layers of group_terms.h,
// where GroupEvents is defined).
inline index_t tie_parts(const GroupEvents& events, Ties ties) {
  return GroupLayers(events, ties).count;
}

// Rows read at scattered positions would each wait on memory in turn: the
// sweeps ask for the row kAhead positions on ahead of its use, which keeps
// many reads in flight (about 1.7 times as fast at 1e7 rows in random
// order). Always inlined: GCC drops an out-of-line call of a function whose
// only statements are prefetches, so
// every function that issues them is always inlined.
constexpr index_t kAhead = 16;

#if defined(__GNUC__)
#define TOLVANE_ALWAYS_INLINE inline __attribute__((always_inline))
TOLVANE_ALWAYS_INLINE void prefetch(const void* address) { __builtin_prefetch(address); }
#else
#define TOLVANE_ALWAYS_INLINE inline
inline void prefetch(const void*) {}
#endif

// dH for the rows censored in a group with risk sum S0, and for its events
// (hazard_step, group_terms.h).
inline void group_steps(double at_risk, const GroupEvents& events, Ties ties, double* censored,
                        double* event) {
  const HazardStep step = hazard_step(at_risk, events, ties);
  *censored = step.censored;
  *event = step.event;
}

}  // namespace tolvane

#endif
