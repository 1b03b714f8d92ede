// Martingale residuals of a Cox fit from its prepared rows, for Breslow's
// or Efron's baseline hazard (martingale_residuals.cpp gives the formulas).
// Plain C++: the binding checks the R arguments and allocates.
#ifndef TOLVANE_FIT_MARTINGALE_RESIDUALS_H
#define TOLVANE_FIT_MARTINGALE_RESIDUALS_H

#include "residual_rows.h"

namespace tolvane {

// The steps of the cumulative hazard at each tie group, held by the caller.
struct HazardSteps {
  index_t groups;    // rows.group_count()
  double* censored;  // groups: dH of a row censored at the group's time
  double* event;     // groups: dH of an event at that time
};

// residuals: m doubles, the rows' residuals in their order.
void martingale_residuals(const FittedRows& rows, const HazardSteps& steps, double* residuals);

}  // namespace tolvane

#endif
