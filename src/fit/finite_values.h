// Where the first value that is not finite (NA, NaN or an infinity) lies
// among a fit's columns, found in one sweep of plain comparisons: R's
// is.finite(sum(v)) on each column would form a long double sum of it, some
// five times as long.
#ifndef TOLVANE_FIT_FINITE_VALUES_H
#define TOLVANE_FIT_FINITE_VALUES_H

#include "../kernels/sorted_rows.h"

namespace tolvane {

struct ValuePosition {
  index_t column;  // -1: every value finite
  index_t row;
};

// The first (column, then row) of the p columns of n values.
ValuePosition first_not_finite(const double* const* columns, index_t n, index_t p);

}  // namespace tolvane

#endif
