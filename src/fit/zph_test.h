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
// number of strata, the rows' stratum codes running from 1 to it (one
// stratum when the rows have none).
struct TrendRows {
  const double* trend;
  index_t strata;
};

// The 2p x 2p information of the model with covariates x and x g(t) at the
// fit's coefficients and 0 (column-major, `information`), and for each
// stratum s and covariate c the number of the stratum's events where c
// takes more than one value among its rows, else 0 (`used`, strata x p,
// column-major). `rows` as gather_rows() makes them, `x` the covariates
// along the order.
void zph_information(const ResidualRows& rows, const Covariates& x, const TrendRows& trend,
                     double* information, int* used);

}  // namespace tolvane

#endif
