// eta_i = sum_k x(i,k) beta_k, the terms added in ascending k to 0, a column
// at a time over a block of rows, and a column whose coefficient is 0
// skipped (it adds a zero):
// the order in which the reference BLAS forms x %*% beta, here the same on
// every machine and for a matrix or separate columns alike. The centred
// predictors then add the offset (0 without one, which turns -0 to 0 as R's
// x %*% beta + 0 does) and subtract the centre, each rounded in turn.
#include "linear_predictors.h"

namespace tolvane {

// Rows per block: the block's eta (16 KiB) stays in the first-level cache
// while every column adds its terms, where a column at a time over all
// rows would read and write eta once per column from memory.
constexpr index_t kBlockRows = 2048;

void linear_predictors(const double* const* columns, index_t n, index_t p, const double* beta,
                       double* eta) {
  for (index_t from = 0; from < n; from += kBlockRows) {
    const index_t to = from + kBlockRows < n ? from + kBlockRows : n;
    for (index_t i = from; i < to; ++i) eta[i] = 0.0;
    for (index_t k = 0; k < p; ++k) {
      if (beta[k] == 0.0) continue;
      const double* const x = columns[k];
      const double b = beta[k];
      for (index_t i = from; i < to; ++i) eta[i] = eta[i] + b * x[i];
    }
  }
}

void centred_predictors(const double* const* columns, index_t n, index_t p, const double* beta,
                        const double* offset, double center, double* eta) {
  linear_predictors(columns, n, p, beta, eta);
  for (index_t i = 0; i < n; ++i) {
    const double shifted = eta[i] + (offset ? offset[i] : 0.0);
    eta[i] = shifted - center;
  }
}

}  // namespace tolvane
