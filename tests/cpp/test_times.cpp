// The fit's order of its rows and the merging of near-equal times on
// fixtures worked out by hand (the R tests compare both with order() and
// survival's aeqSurv() on random data).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "fit/fit_order.h"
#include "fit/merged_times.h"
#include "fit/radix_order.h"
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

// The radix sort against a stable sort on the comparison of the keys, on
// rows with many ties: times drawn from a few values (-0 and 0 among them,
// the infinities, negative times), statuses 0/1, strata with negative codes
// and codes past one digit, and a given order that is not the rows' own.
TEST(TimeOrder, RadixSortIsTheStableSortOfTheKeys) {
  const Vec values = {-0.0, 0.0, 1.5, -2.25, 1e300, -1e-300, INFINITY, -INFINITY, 3.0, 1.5 + 1e-15};
  std::mt19937 random(7);
  for (const bool stratified : {false, true}) {
    const int m = 5000;
    Vec time(m), status(m);
    std::vector<int> strata(m), rows(m);
    for (int i = 0; i < m; ++i) {
      time[i] = values[random() % values.size()];
      status[i] = random() % 2;
      strata[i] = static_cast<int>(random() % 5) * 3000 - 4000;
    }
    std::iota(rows.begin(), rows.end(), 0);
    std::shuffle(rows.begin(), rows.end(), random);
    const int* codes = stratified ? strata.data() : nullptr;
    std::vector<int> expected = rows;
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
      if (codes && codes[a] != codes[b]) return codes[a] < codes[b];
      if (time[a] != time[b]) return time[a] < time[b];
      return status[a] > status[b];
    });
    ASSERT_TRUE(tolvane::binary_statuses(status.data(), rows.data(), m));
    tolvane::radix_sort_by_time(time.data(), status.data(), codes, rows.data(), m);
    EXPECT_EQ(rows, expected) << "stratified " << stratified;
  }
  const Vec three = {0, 1, 2};
  const std::vector<int> all = {0, 1, 2};
  EXPECT_FALSE(tolvane::binary_statuses(three.data(), all.data(), 3));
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

// Row 2 (weight 0) lies within rounding of row 1 but neither merges nor is
// taken; rows 0 and 3 merge to row 3's time, 1, which puts row 0's event
// before row 3's censoring; in strata the merged order is sorted again.
TEST(FitOrder, RowsOfWeightZeroLeftOutMergedTimesSortedAgain) {
  const double eps = 1e-10;
  const Vec time = {1 + eps, 3, 3 - eps, 1, 2};
  const Vec status = {1, 1, 1, 0, 0};
  const Vec weights = {1, 1, 0, 1, 1};
  const double tol = std::sqrt(2.220446049250313e-16);
  std::vector<int> rows(5);
  Vec merged(5);
  bool any = false;
  const tolvane::RowsToOrder data{time.data(), status.data(), nullptr, weights.data(), 5};
  EXPECT_EQ(tolvane::fit_order(data, true, tol, rows.data(), merged.data(), &any), 4);
  EXPECT_TRUE(any);
  EXPECT_EQ(merged, (Vec{1, 3, 3 - eps, 1, 2}));
  EXPECT_EQ(std::vector<int>(rows.begin(), rows.begin() + 4), (std::vector<int>{0, 3, 4, 1}));
  const std::vector<int> strata = {2, 1, 1, 2, 1};
  const tolvane::RowsToOrder in_strata{time.data(), status.data(), strata.data(), weights.data(), 5};
  tolvane::fit_order(in_strata, true, tol, rows.data(), merged.data(), &any);
  EXPECT_EQ(std::vector<int>(rows.begin(), rows.begin() + 4), (std::vector<int>{4, 1, 0, 3}));
  // without merging, row 3 (time 1) comes before row 0 (time 1 + eps)
  tolvane::fit_order(data, false, tol, rows.data(), nullptr, nullptr);
  EXPECT_EQ(std::vector<int>(rows.begin(), rows.begin() + 4), (std::vector<int>{3, 0, 4, 1}));
}

}  // namespace
