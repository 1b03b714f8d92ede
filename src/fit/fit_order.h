// The rows a fit takes and their order, found in one step: the rows of
// positive case weight, in time_order.h's order (stratum, time, events
// first), after, when asked, near-equal times among them have been merged
// (merged_times.h), so that the order is that of the merged times. The
// rows of weight 0 take no part: their times neither merge nor link others.
#ifndef TOLVANE_FIT_FIT_ORDER_H
#define TOLVANE_FIT_FIT_ORDER_H

#include "../kernels/sorted_rows.h"

namespace tolvane {

struct RowsToOrder {
  const double* time;     // n times, no NaN
  const double* status;   // n statuses
  const int* strata;      // n stratum codes, or nullptr: one stratum
  const double* weights;  // n case weights, or nullptr: all 1
  index_t n;
};

// Writes the fit's m rows (0-based) into rows (room for n) and returns m.
// With merge, `merged` (n doubles) receives the times with near-equal ones
// merged (within tolerance, as merged_sorted_times() takes it), the times of
// rows of weight 0 as they are, and *any_merged says whether any time moved;
// without it neither is written.
index_t fit_order(const RowsToOrder& data, bool merge, double tolerance, int* rows,
                  double* merged, bool* any_merged);

}  // namespace tolvane

#endif
