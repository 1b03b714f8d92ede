// What the residual sweeps share (residual_rows.h).
//
// The hazard steps of a group of tied times are those of group_terms.h.
//
// r_i is taken up to one factor shared by all rows, which cancels in every
// ratio: when the risk sums could overflow, every eta is shifted down by the
// largest, so that the largest r_i is 1 (eta_shift()).
#include "residual_rows.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace tolvane {

namespace {

double largest_eta(const double* eta, const int* order, index_t count) {
  double largest = -std::numeric_limits<double>::infinity();
  for (index_t k = 0; k < count; ++k) {
    const double e = eta[order ? order[k] : k];
    if (e > largest) largest = e;
  }
  return largest;
}

}  // namespace

index_t residual_groups(const ResidualRows& rows) {
  index_t groups = 0;
  for (index_t k = 0; k < rows.m; ++k) groups += starts_group(rows, k);
  return groups;
}

ResidualRows gather_rows(const ResidualRows& rows, const GatheredRows& room) {
  for (index_t k = 0; k < rows.m; ++k) {
    if (k + kAhead < rows.m) {
      const index_t ahead = rows.order[k + kAhead];
      prefetch(rows.time + ahead);
      prefetch(rows.status + ahead);
      prefetch(rows.eta + ahead);
      if (rows.weight) prefetch(rows.weight + ahead);
      if (rows.stratum) prefetch(rows.stratum + ahead);
    }
    const index_t i = rows.order[k];
    room.time[k] = rows.time[i];
    room.status[k] = rows.status[i];
    room.eta[k] = rows.eta[i];
    if (rows.weight) room.weight[k] = rows.weight[i];
    if (rows.stratum) room.stratum[k] = rows.stratum[i];
    room.order[k] = static_cast<int>(k);
  }
  ResidualRows sorted = rows;
  sorted.n = rows.m;
  sorted.time = room.time;
  sorted.status = room.status;
  sorted.eta = room.eta;
  sorted.weight = rows.weight ? room.weight : nullptr;
  sorted.stratum = rows.stratum ? room.stratum : nullptr;
  sorted.order = room.order;
  return sorted;
}

index_t residual_events(const ResidualRows& rows) {
  index_t events = 0;
  for (index_t k = 0; k < rows.m; ++k) events += is_event(rows, rows.order[k]);
  return events;
}

// A risk sum is at most the total case weight times the largest risk, so
// without a shift the sums stay finite when the largest eta plus log(total
// weight) is at most log(DBL_MAX): all n rows, read in memory order, settle
// that usual case. Otherwise every eta is shifted down by the largest of
// the fit's rows, whose risk becomes 1.
double eta_shift(const ResidualRows& rows) {
  double total_weight = rows.weight ? 0.0 : static_cast<double>(rows.n);
  if (rows.weight) {
    for (index_t i = 0; i < rows.n; ++i) total_weight += rows.weight[i];
  }
  if (largest_eta(rows.eta, nullptr, rows.n) + std::log(total_weight) <= std::log(DBL_MAX)) {
    return 0.0;
  }
  return -largest_eta(rows.eta, rows.order, rows.m);
}

}  // namespace tolvane
