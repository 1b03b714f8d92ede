// The stable sort of time_order.h. Times compare with <, so -0 and 0 tie
// as they do in order().
#include "time_order.h"

#include <algorithm>
#include <numeric>

namespace tolvane {

void time_order(const double* time, const double* status, const int* strata, index_t n,
                int* order) {
  std::iota(order, order + n, 1);
  auto before = [&](int a, int b) {
    const index_t i = a - 1, j = b - 1;
    if (strata && strata[i] != strata[j]) return strata[i] < strata[j];
    if (time[i] < time[j]) return true;
    if (time[j] < time[i]) return false;
    return status[i] > status[j];
  };
  std::stable_sort(order, order + n, before);
}

}  // namespace tolvane
