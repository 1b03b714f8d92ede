// The fit's order of its rows and the merging of near-equal times on
// fixtures worked out by hand (the R tests compare both with order() and
// survival's aeqSurv() on random data).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fit/merged_times.h"
#include "fit/time_order.h"

namespace {

using Vec = std::vector<double>;

TEST(TimeOrder, StrataThenTimeThenEventsFirstStableOtherwise) {
  const Vec time = {2, 1, 2, -0.0, 0.0, 2, INFINITY};
  const Vec status = {0, 1, 1, 0, 1, 0, 1};
  std::vector<int> order(time.size());
  tolvane::time_order(time.data(), status.data(), nullptr, 7, order.data());
  // -0 and 0 tie: the event (row 5) first; at 2 the event (row 3), then rows 1 and 6 as given
  EXPECT_EQ(order, (std::vector<int>{5, 4, 2, 3, 1, 6, 7}));
  const std::vector<int> strata = {2, 2, 1, 1, 2, 1, 1};
  tolvane::time_order(time.data(), status.data(), strata.data(), 7, order.data());
  EXPECT_EQ(order, (std::vector<int>{4, 3, 6, 7, 5, 2, 1}));
}

TEST(MergedTimes, RunsTakeTheirFirstTimeInfiniteTimesStay) {
  struct Case {
    Vec sorted;
    bool merges;
    Vec merged;
  };
  const double tol = std::sqrt(2.220446049250313e-16);
  const Case cases[] = {
      {{1, 2, 2, 3}, false, {}},
      {{1}, false, {}},
      {{-INFINITY, 1, 1 + 1e-9, INFINITY}, true, {-INFINITY, 1, 1, INFINITY}},
      // each gap within the tolerance: the whole run takes its first time
      {{1, 1 + 1e-8, 1 + 2e-8, 1 + 3e-8, 4}, true, {1, 1, 1, 1, 4}},
      // relative to the mean magnitude of the distinct times
      {{1e6, 1e6 + 1e-3, 2e6}, true, {1e6, 1e6, 2e6}},
  };
  for (const Case& c : cases) {
    Vec merged(c.sorted.size(), -1.0);
    const bool merges = tolvane::merged_sorted_times(c.sorted.data(),
                                                     static_cast<tolvane::index_t>(c.sorted.size()),
                                                     tol, merged.data());
    EXPECT_EQ(merges, c.merges) << c.sorted[0];
    if (c.merges) {
      EXPECT_EQ(merged, c.merged);
    }
  }
}

}  // namespace
