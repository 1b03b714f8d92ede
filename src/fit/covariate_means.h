// The covariate means a Cox fit reports (coxph's `means`), by which its
// linear predictors are centred (covariate_means.cpp gives the formulas).
#ifndef TOLVANE_FIT_COVARIATE_MEANS_H
#define TOLVANE_FIT_COVARIATE_MEANS_H

#include "../kernels/sorted_rows.h"

namespace tolvane {

// The values whose columns are not centred: a column all of whose values
// are among them has mean 0 (indicator columns, by default {-1, 0, 1}).
struct Uncentred {
  const double* values;  // nullptr: every column is centred
  index_t count;
};

// means (p) of the p columns of n rows, weighted by `weights` (n, or
// nullptr: all 1). `known`, when not nullptr, holds the p means as they
// would be formed here, found before: they are taken for the columns that
// are centred, without their sums.
void covariate_means(const double* const* columns, index_t n, index_t p, const double* weights,
                     Uncentred uncentred, const double* known, double* means);

}  // namespace tolvane

#endif
