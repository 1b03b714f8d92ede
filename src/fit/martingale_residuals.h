// Martingale residuals of a Cox fit from its rows in sorted order, for
// Breslow's or Efron's baseline hazard (martingale_residuals.cpp gives the
// formulas). Plain C++: the binding checks the R arguments and allocates.
#ifndef TOLVANE_FIT_MARTINGALE_RESIDUALS_H
#define TOLVANE_FIT_MARTINGALE_RESIDUALS_H

#include "../kernels/sorted_rows.h"
#include "group_terms.h"

namespace tolvane {

// The rows of a fit as the residuals read them: n rows of data, of which the
// m in `order` (distinct 0-based positions) are the fit's, sorted by stratum,
// then time. A group is a run of rows of equal time and stratum along the
// order, its rows in any order.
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

// The number of groups along the order.
index_t residual_groups(const ResidualRows& rows);

// The steps of the cumulative hazard at each group, held by the caller.
struct HazardSteps {
  index_t groups;    // residual_groups(rows)
  double* censored;  // groups: dH of a row censored at the group's time
  double* event;     // groups: dH of an event at that time
};

// residuals: n doubles, those of the rows not in the order set to NaN.
void martingale_residuals(const ResidualRows& rows, const HazardSteps& steps, double* residuals);

}  // namespace tolvane

#endif
