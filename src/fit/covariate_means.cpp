// The means of covariate_means.h, column by column, over the rows in their
// given order:
//   without weights   mean_k = (sum_i x_ik) / n,
//   with weights      mean_k = (sum_i w_i x_ik) / (sum_i w_i),
// the sums accumulated in long double, as R's colMeans() and sum() form
// them (without weights the mean is colMeans()'s, bit for bit; with them
// each product w_i x_ik is rounded before it is added, as a matrix product
// rounds it); and 0 for a column every value of which is among the
// uncentred values (compared with ==, so that -0 is 0, as in %in%).
#include "covariate_means.h"

namespace tolvane {

namespace {

bool among(double v, const Uncentred& u) {
  for (index_t j = 0; j < u.count; ++j)
    if (v == u.values[j]) return true;
  return false;
}

// Whether every value of the column is among the uncentred ones; the first
// value decides for almost every column that is not.
bool uncentred_column(const double* column, index_t n, const Uncentred& u) {
  if (!u.values) return false;
  for (index_t i = 0; i < n; ++i)
    if (!among(column[i], u)) return false;
  return true;
}

double column_mean(const double* column, index_t n, const double* weights, double weight_sum) {
  long double sum = 0.0L;
  if (!weights) {
    for (index_t i = 0; i < n; ++i) sum += column[i];
    return static_cast<double>(sum / static_cast<long double>(n));
  }
  for (index_t i = 0; i < n; ++i) {
    const double product = weights[i] * column[i];
    sum += product;
  }
  return static_cast<double>(sum) / weight_sum;
}

}  // namespace

void covariate_means(const double* const* columns, index_t n, index_t p, const double* weights,
                     Uncentred uncentred, const double* known, double* means) {
  long double weight_sum = 0.0L;
  if (weights)
    for (index_t i = 0; i < n; ++i) weight_sum += weights[i];
  for (index_t k = 0; k < p; ++k) {
    means[k] = uncentred_column(columns[k], n, uncentred) ? 0.0
               : known ? known[k]
                       : column_mean(columns[k], n, weights, static_cast<double>(weight_sum));
  }
}

}  // namespace tolvane
