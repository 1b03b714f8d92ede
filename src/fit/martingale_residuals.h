// Martingale residuals of a Cox fit from its rows in sorted order, for
// Breslow's or Efron's baseline hazard (martingale_residuals.cpp gives the
// formulas). Plain C++: the binding checks the R arguments and allocates.
#ifndef TOLVANE_FIT_MARTINGALE_RESIDUALS_H
#define TOLVANE_FIT_MARTINGALE_RESIDUALS_H

#include "residual_rows.h"

namespace tolvane {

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
