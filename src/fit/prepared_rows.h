// The fit's rows as they are prepared once per fit and then read by every
// pass over them (the Newton passes, the residuals): sorted by stratum and
// time, laid out (sorted_rows.h), with the tie method and, for rows sorted
// from the data, where each of them sits among the data's rows, and how
// their covariates are laid out.
#ifndef TOLVANE_FIT_PREPARED_ROWS_H
#define TOLVANE_FIT_PREPARED_ROWS_H

#include "../kernels/sorted_rows.h"
#include "group_terms.h"

namespace tolvane {

// The covariates of prepared rows: by columns, x(i,k) = x[i + k n], as the
// passes over right-censored rows and the residual sweeps read them; or by
// rows, x(i,k) = x[i p + k], as the counting-process pass reads them (whole
// rows, in two orders). A reader of one layout refuses the other.
enum class CovariateLayout : unsigned char { by_columns, by_rows };

struct PreparedRows {
  SortedRows rows;
  Ties ties;
  const int* positions;  // rows.n 0-based rows of the data, or nullptr: laid out by the caller
  index_t data_rows;     // rows of the data they were taken from
  CovariateLayout layout = CovariateLayout::by_columns;
};

}  // namespace tolvane

#endif
