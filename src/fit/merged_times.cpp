// The merging of merged_times.h: one sweep for the distinct finite values
// and their mean magnitude, one for the ties and the merged values.
#include "merged_times.h"

#include <cmath>
#include <vector>

namespace tolvane {

namespace {

// R's mean() of |v|: the long double sum over m, then that mean corrected
// by the mean residual (both in long double).
double mean_magnitude(const std::vector<double>& v) {
  const long double m = static_cast<long double>(v.size());
  long double s = 0;
  for (double e : v) s += std::fabs(e);
  s /= m;
  if (std::isfinite(static_cast<double>(s))) {
    long double t = 0;
    for (double e : v) t += std::fabs(e) - s;
    s += t / m;
  }
  return static_cast<double>(s);
}

}  // namespace

bool merged_sorted_times(const double* sorted, index_t n, double tol, double* merged) {
  std::vector<double> values;  // the distinct finite times, ascending
  for (index_t i = 0; i < n; ++i)
    if (std::isfinite(sorted[i]) && (values.empty() || sorted[i] != values.back()))
      values.push_back(sorted[i]);
  if (values.size() < 2) return false;
  const double scale = mean_magnitude(values);
  // the value each distinct value merges to
  std::vector<double> first(values.size());
  first[0] = values[0];
  bool any = false;
  for (std::size_t k = 1; k < values.size(); ++k) {
    const double gap = values[k] - values[k - 1];
    const bool tied = gap <= tol || gap / scale <= tol;
    first[k] = tied ? first[k - 1] : values[k];
    any = any || tied;
  }
  if (!any) return false;
  std::size_t k = 0;
  for (index_t i = 0; i < n; ++i) {
    if (!std::isfinite(sorted[i])) {
      merged[i] = sorted[i];
      continue;
    }
    while (values[k] != sorted[i]) ++k;
    merged[i] = first[k];
  }
  return true;
}

}  // namespace tolvane
