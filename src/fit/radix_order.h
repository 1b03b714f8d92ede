// The sort of time_order.h for many rows, by least-significant-digit radix
// sort: the keys (stratum, time, censored) are mapped to unsigned integers
// that compare as the values do, and the rows are distributed stably on one
// digit at a time, the least significant first. Each pass keeps the order of
// the passes before it among rows that tie on its digit, so the result is
// the stable sort on the whole key: rows tied on all three keep their given
// order, as in R's order().
#ifndef TOLVANE_FIT_RADIX_ORDER_H
#define TOLVANE_FIT_RADIX_ORDER_H

#include "../kernels/sorted_rows.h"

namespace tolvane {

// Whether every status is 0 or 1, which the radix sort takes as its one-bit
// key (events first at equal times).
bool binary_statuses(const double* status, const int* rows, index_t m);

// The m 0-based rows sorted in place, as sort_by_time() sorts them; the
// statuses 0 or 1.
void radix_sort_by_time(const double* time, const double* status, const int* strata, int* rows,
                        index_t m);

}  // namespace tolvane

#endif
