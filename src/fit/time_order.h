// The fit's order of its rows: by stratum, then by time ascending, then the
// events (status 1) before the censored rows at equal times, rows that tie
// on all three kept in their given order: the permutation R's
// order(strata, time, -status) gives, by one stable sort.
#ifndef TOLVANE_FIT_TIME_ORDER_H
#define TOLVANE_FIT_TIME_ORDER_H

#include "../kernels/sorted_rows.h"

namespace tolvane {

// n times (no NaN), statuses and stratum codes (nullptr: one stratum); the
// 1-based row numbers into order.
void time_order(const double* time, const double* status, const int* strata, index_t n,
                int* order);

// The m 0-based row numbers `rows` (a subset of the rows of time, status
// and strata, in the order they were given) sorted in place into that order.
void sort_by_time(const double* time, const double* status, const int* strata, int* rows,
                  index_t m);

}  // namespace tolvane

#endif
