// The sort of time_order.h: on many rows (statuses 0 or 1) a radix sort
// (radix_order.h); otherwise a comparison sort. Times compare with <, so -0
// and 0 tie as they do in order(); rows that tie on stratum, time and status
// compare by their position in the given order, which makes the order
// total: std::sort, on the keys copied beside each row, then gives the
// stable sort's permutation, in half its time on a few hundred rows.
#include "time_order.h"

#include "radix_order.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace tolvane {

namespace {

// A row with its sort keys beside it, so that comparisons read no other
// memory.
struct Keyed {
  int stratum;
  double time;
  double status;
  int given;  // position in the given order
  int row;
};

// From this many rows on the radix sort is the faster: its fixed cost is the
// counts of its digits, 6 x 2048 (9 x 2048 with strata), and each pass moves
// every row once, where the comparison sort moves each some log2(m) times.
constexpr index_t kRadixRows = 4096;

}  // namespace

void sort_by_time(const double* time, const double* status, const int* strata, int* rows,
                  index_t m) {
  if (m >= kRadixRows && binary_statuses(status, rows, m))
    return radix_sort_by_time(time, status, strata, rows, m);
  std::vector<Keyed> keyed(static_cast<std::size_t>(m));
  for (index_t k = 0; k < m; ++k) {
    const int i = rows[k];
    keyed[k] = Keyed{strata ? strata[i] : 0, time[i], status[i], static_cast<int>(k), i};
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.stratum != b.stratum) return a.stratum < b.stratum;
    if (a.time < b.time) return true;
    if (b.time < a.time) return false;
    if (a.status != b.status) return a.status > b.status;
    return a.given < b.given;
  });
  for (index_t k = 0; k < m; ++k) rows[k] = keyed[k].row;
}

void time_order(const double* time, const double* status, const int* strata, index_t n,
                int* order) {
  std::iota(order, order + n, 0);
  sort_by_time(time, status, strata, order, n);
  for (index_t i = 0; i < n; ++i) ++order[i];
}

}  // namespace tolvane
