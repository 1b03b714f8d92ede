// The baseline hazard curve of a Cox fit at each of its distinct times, as
// survfit() of a coxph fit reads it: the cumulative hazard, its variance
// term and the cumulative mean-covariate term of the variance, for Breslow's
// or Efron's hazard (hazard_curve.cpp gives the formulas). Plain C++: the
// binding checks the R arguments and allocates.
#ifndef TOLVANE_FIT_HAZARD_CURVE_H
#define TOLVANE_FIT_HAZARD_CURVE_H

#include "residual_rows.h"

namespace tolvane {

// Room for the curve, one entry per tie group (a distinct time of a
// stratum), held by the caller; groups = rows.group_count().
struct HazardCurve {
  index_t groups;
  double* at_risk;   // groups: the case weight at risk
  double* events;    // groups: the case weight of the events
  double* censored;  // groups: the case weight of the rows censored
  double* cumhaz;    // groups: H(t), summed over the stratum's times up to t
  double* variance;  // groups: the sum of the steps of the variance term up to t
  double* xbar;      // groups x p, column-major: the sum of the mean-covariate steps
                     //   up to t (unused when the rows have no covariates)
  double* sums;      // 2 p scratch: the risk set's S1 and the group's events' T1
};

void hazard_curve(const FittedRows& rows, Ties ties, const HazardCurve& curve);

}  // namespace tolvane

#endif
