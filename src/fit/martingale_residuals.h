// Martingale residuals of a Cox fit from its sorted rows, for Breslow's or
// Efron's baseline hazard (martingale_residuals.cpp gives the formulas).
// Plain C++: the binding checks the R arguments and allocates.
#ifndef TOLVANE_FIT_MARTINGALE_RESIDUALS_H
#define TOLVANE_FIT_MARTINGALE_RESIDUALS_H

#include "../kernels/sorted_rows.h"
#include "group_terms.h"

namespace tolvane {

// The data's n rows, of which the fit's are `rows` (sorted, with their
// statuses, case weights, tie groups and strata; covariates not read):
// sorted row k is row positions[k] of the data (distinct, each below n).
struct ResidualRows {
  const SortedRows& rows;
  Ties ties;
  const int* positions;  // rows.n positions
  index_t n;             // rows of the data
  const double* eta;     // n linear predictors, in the data's order
};

// Doubles of scratch: two per tie group.
inline index_t residual_scratch_doubles(const SortedRows& rows) { return 2 * rows.group_count(); }

// residuals: n doubles, in the data's order, those of rows not in the fit
// set to NaN.
void martingale_residuals(const ResidualRows& d, double* scratch, double* residuals);

}  // namespace tolvane

#endif
