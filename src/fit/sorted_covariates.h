// The covariates of a fit's rows, sorted and centred once per fit: the one
// copy of x the pass reads (sorted_covariates.cpp gives the formulas).
#ifndef TOLVANE_FIT_SORTED_COVARIATES_H
#define TOLVANE_FIT_SORTED_COVARIATES_H

#include "../kernels/sorted_rows.h"

namespace tolvane {

// What the fit's estimability checks read of a centred column.
struct ColumnSummary {
  double center;   // the column's mean over the fit's rows
  double largest;  // largest magnitude of a deviation from it
  double spread;   // root mean square of the deviations
  bool all_equal;  // every value equal to the first
};

// columns: p columns of n rows each (those of a matrix, or separate
// vectors); order: the m fit rows' indices (0-based, distinct, each below
// n) in the pass's order. Writes z (m by p, column-major; row-major,
// z(i,k) = z[i p + k], when by_rows) and one summary per column. z is
// taken to be new memory: where it spans whole huge pages, they are asked
// for (on Linux).
void sort_and_centre(const double* const* columns, index_t p, index_t n, const int* order,
                     index_t m, double* z, ColumnSummary* summary, bool by_rows = false);

}  // namespace tolvane

#endif
