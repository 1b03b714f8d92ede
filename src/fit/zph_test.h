// The information of the test of proportional hazards by a time trend
// (cox.zph), from a Cox fit's rows in the fit's order, for Breslow's or
// Efron's method, with case weights and strata (zph_test.cpp gives the
// formulas). Plain C++: the binding checks the R arguments and allocates.
#ifndef TOLVANE_FIT_ZPH_TEST_H
#define TOLVANE_FIT_ZPH_TEST_H

#include "residual_rows.h"
#include "score_residuals.h"

namespace tolvane {

// What the test reads besides the rows: g(t) of each row along the order
// (m doubles, the transformed time less its mean over the events), and the
// number of strata with the code (0 .. strata-1) of each of the rows'
// strata in turn (nullptr: one stratum, code 0).
struct TrendRows {
  const double* trend;
  const int* stratum;
  index_t strata;
};

// The 2p x 2p information of the model with covariates x and x g(t) at the
// fit's coefficients and 0 (column-major, `information`), and for each
// stratum code s and covariate c the number of the stratum's events where c
// takes more than one value among its rows, else 0 (`used`, strata x p,
// column-major, every element written for the codes of the rows' strata).
// `rows` the fit's prepared rows, their covariates centred.
void zph_information(const FittedRows& rows, const TrendRows& trend, double* information,
                     int* used);

}  // namespace tolvane

#endif
