// Times that differ only by rounding error, merged as coxph merges them
// (survival's aeqSurv()), on times in ascending order. Of the distinct
// finite values v_1 < ... < v_m, v_{k+1} is tied to v_k when
//   v_{k+1} - v_k <= tol   or   (v_{k+1} - v_k) / mean |v| <= tol,
// and every value of a run of tied values takes the first one's; infinite
// times stay as they are. mean |v| is formed as R's mean() forms it: the
// sum in long double over m, then corrected by the mean of the residuals,
// so that the ties found are R's on the same machine.
#ifndef TOLVANE_FIT_MERGED_TIMES_H
#define TOLVANE_FIT_MERGED_TIMES_H

#include "../kernels/sorted_rows.h"

namespace tolvane {

// n sorted times (no NaN); false when no two distinct values tie (merged
// is then not written), else the merged times into merged (n).
bool merged_sorted_times(const double* sorted, index_t n, double tol, double* merged);

}  // namespace tolvane

#endif
