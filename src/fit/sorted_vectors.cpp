// The rows' statuses, case weights and offsets in the pass's order o:
//   v_i = source(o_i),
// the offset less its mean, formed as R's mean() forms it (a long double
// sum divided by m, then corrected by the mean of the deviations from it),
// so that the centred offset is the one R would give; and the ends of the
// runs of rows that the pass reads as tie groups and strata:
//   row i ends a group   when i = m - 1, or time(o_i) != time(o_{i+1}), or it
//                        ends a stratum;
//   row i ends a stratum when i = m - 1, or stratum(o_i) != stratum(o_{i+1}).
// Ends are exclusive positions i + 1, as the pass takes them. The reads
// through o are asked for kPrefetchAhead rows ahead (prefetch.h): on many
// rows nearly every one misses the caches.
#include "sorted_vectors.h"

#include <cmath>

#include "../kernels/prefetch.h"

namespace tolvane {

void gather_rows(const double* source, const int* order, index_t m, double* v) {
  for (index_t i = 0; i < m; ++i) {
    if (i + kPrefetchAhead < m) prefetch(source + order[i + kPrefetchAhead]);
    v[i] = source[order[i]];
  }
}

void subtract_mean(double* v, index_t m) {
  if (m == 0) return;
  long double sum = 0.0L;
  for (index_t i = 0; i < m; ++i) sum += v[i];
  long double mean = sum / static_cast<long double>(m);
  if (std::isfinite(static_cast<double>(mean))) {
    long double deviation = 0.0L;
    for (index_t i = 0; i < m; ++i) deviation += v[i] - mean;
    mean += deviation / static_cast<long double>(m);
  }
  const double centre = static_cast<double>(mean);
  for (index_t i = 0; i < m; ++i) v[i] = v[i] - centre;
}

void tie_group_ends(const double* time, const int* strata, const int* order, index_t m,
                    int* group_ends, int* stratum_ends, index_t* groups, index_t* strata_count) {
  index_t g = 0, s = 0;
  for (index_t i = 0; i < m; ++i) {
    if (i + kPrefetchAhead < m) {
      prefetch(time + order[i + kPrefetchAhead]);
      if (strata) prefetch(strata + order[i + kPrefetchAhead]);
    }
    const bool last = i + 1 == m;
    const bool new_stratum = last || (strata && strata[order[i]] != strata[order[i + 1]]);
    if (new_stratum) stratum_ends[s++] = static_cast<int>(i + 1);
    if (new_stratum || time[order[i]] != time[order[i + 1]]) group_ends[g++] = static_cast<int>(i + 1);
  }
  *groups = g;
  *strata_count = s;
}

}  // namespace tolvane
