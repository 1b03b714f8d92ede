// The fit's rows and order of fit_order.h. Merging needs the times in
// ascending order, which the fit's order gives when there is one stratum;
// when no time moves, that sort is the fit's order and the only one.
// Otherwise the rows are sorted again, from their given order, by the
// merged times, so that rows tied on everything keep their given order, as
// in R's order().
#include "fit_order.h"

#include <algorithm>
#include <vector>

#include "merged_times.h"
#include "time_order.h"

namespace tolvane {

namespace {

// The rows of positive weight, in their given order.
index_t positive_rows(const RowsToOrder& data, int* rows) {
  index_t m = 0;
  for (index_t i = 0; i < data.n; ++i)
    if (!data.weights || data.weights[i] > 0) rows[m++] = static_cast<int>(i);
  return m;
}

// Merges the times of the m rows `by_time` (sorted by time) into merged;
// false when none moves (merged is then not written).
bool merge_times(const RowsToOrder& data, const int* by_time, index_t m, double tolerance,
                 double* merged) {
  std::vector<double> sorted(static_cast<std::size_t>(m)), moved(static_cast<std::size_t>(m));
  for (index_t i = 0; i < m; ++i) sorted[i] = data.time[by_time[i]];
  if (!merged_sorted_times(sorted.data(), m, tolerance, moved.data())) return false;
  std::copy(data.time, data.time + data.n, merged);
  for (index_t i = 0; i < m; ++i) merged[by_time[i]] = moved[i];
  return true;
}

}  // namespace

index_t fit_order(const RowsToOrder& data, bool merge, double tolerance, int* rows,
                  double* merged, bool* any_merged) {
  const index_t m = positive_rows(data, rows);
  if (!merge) {
    sort_by_time(data.time, data.status, data.strata, rows, m);
    return m;
  }
  std::vector<int> by_time(rows, rows + m);
  sort_by_time(data.time, data.status, nullptr, by_time.data(), m);
  *any_merged = merge_times(data, by_time.data(), m, tolerance, merged);
  if (!*any_merged && !data.strata) {
    std::copy(by_time.begin(), by_time.end(), rows);
  } else {
    sort_by_time(*any_merged ? merged : data.time, data.status, data.strata, rows, m);
  }
  return m;
}

}  // namespace tolvane
