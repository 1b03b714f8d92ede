// The baseline hazard curve of a Cox fit at each of its distinct times, as
// survfit() of a coxph fit reads it: the cumulative hazard, its variance
// term and the cumulative mean-covariate term of the variance, for Breslow's
// or Efron's hazard (hazard_curve.cpp gives the formulas). Plain C++: the
// binding checks the R arguments and allocates.
#ifndef TOLVANE_FIT_HAZARD_CURVE_H
#define TOLVANE_FIT_HAZARD_CURVE_H

#include "residual_rows.h"

namespace tolvane {

// The curve, one entry per tie group (a distinct time of a stratum), in
// room held by the caller; groups = rows.group_count().
struct HazardCurve {
  index_t groups;
  double* at_risk;   // groups: the case weight at risk
  double* events;    // groups: the case weight of the events
  double* censored;  // groups: the case weight of the rows censored
  double* cumhaz;    // groups: H(t), summed over the stratum's times up to t
  double* variance;  // groups: the sum of the variance term's steps up to t
};

// The covariates of the data's rows (n = rows.data_rows of them, column c
// at columns[c], uncentred, in the data's order) and the room for their
// part of the curve: xbar (groups x p, column-major) the sum of the
// mean-covariate steps up to each time. p = 0: no covariate part.
struct CurveCovariates {
  index_t p;
  const double* const* columns;
  double* xbar;
};

// The doubles of hazard_curve()'s scratch; codes: data_rows more.
index_t hazard_curve_scratch(index_t data_rows, index_t groups, index_t p);

void hazard_curve(const FittedRows& rows, const PreparedRows& prepared, Ties ties,
                  const CurveCovariates& covariates, const HazardCurve& curve, double* scratch,
                  index_t* codes);

}  // namespace tolvane

#endif
