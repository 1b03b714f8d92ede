// What the residual sweeps share (residual_rows.h).
//
// r_i is taken up to one factor shared by all rows, which cancels in every
// ratio: when the risk sums could overflow, every eta is shifted down by the
// largest, so that the largest r_i is 1 (eta_shift()).
#include "residual_rows.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace tolvane {

void eta_in_order(const PreparedRows& rows, const double* eta, double* out) {
  const index_t m = rows.rows.n;
  const int* at = rows.positions;
  if (!at) {
    for (index_t k = 0; k < m; ++k) out[k] = eta[k];
    return;
  }
  for (index_t k = 0; k < m; ++k) {
    if (k + kAhead < m) prefetch(eta + at[k + kAhead]);
    out[k] = eta[at[k]];
  }
}

void scatter_to_data(const PreparedRows& rows, const double* sorted, double* out) {
  const index_t m = rows.rows.n;
  const int* at = rows.positions;
  if (!at) {
    for (index_t k = 0; k < m; ++k) out[k] = sorted[k];
    return;
  }
  for (index_t i = 0; i < rows.data_rows; ++i) out[i] = std::numeric_limits<double>::quiet_NaN();
  for (index_t k = 0; k < m; ++k) out[at[k]] = sorted[k];
}

namespace {

double shift_for(double largest, double total_weight) {
  if (largest + std::log(total_weight) <= std::log(DBL_MAX)) return 0.0;
  return -largest;
}

}  // namespace

index_t event_count(const FittedRows& rows) {
  index_t events = 0;
  for (index_t k = 0; k < rows.m(); ++k) events += rows.is_event(k);
  return events;
}

// A risk sum is at most the total case weight times the largest risk, so
// without a shift the sums stay finite when the largest eta plus log(total
// weight) is at most log(DBL_MAX). Otherwise every eta is shifted down by
// the largest, whose risk becomes 1.
double eta_shift(const FittedRows& rows) {
  double total_weight = 0.0;
  double largest = -std::numeric_limits<double>::infinity();
  for (index_t k = 0; k < rows.m(); ++k) {
    total_weight += rows.weight(k);
    if (rows.eta[k] > largest) largest = rows.eta[k];
  }
  return shift_for(largest, total_weight);
}

}  // namespace tolvane
