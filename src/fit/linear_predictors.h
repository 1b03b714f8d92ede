// The rows' linear predictors x beta, over the covariates' columns
// (linear_predictors.cpp).
#ifndef TOLVANE_FIT_LINEAR_PREDICTORS_H
#define TOLVANE_FIT_LINEAR_PREDICTORS_H

#include "../kernels/sorted_rows.h"

namespace tolvane {

// eta (n) <- x beta, x given as p columns of n.
void linear_predictors(const double* const* columns, index_t n, index_t p, const double* beta,
                       double* eta);

// eta (n) <- (x beta + offset) - center, offset n doubles or nullptr (0).
void centred_predictors(const double* const* columns, index_t n, index_t p, const double* beta,
                        const double* offset, double center, double* eta);

}  // namespace tolvane

#endif
