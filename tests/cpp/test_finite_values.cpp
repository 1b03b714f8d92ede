// The first value that is not finite, by column then row, on both sides of
// the sweep's blocks of rows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "fit/finite_values.h"

namespace {

TEST(FiniteValues, FirstNotFiniteByColumnThenRow) {
  struct Case {
    int column, row;
    double value;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {{0, 0, INFINITY}, {1, 1023, -INFINITY}, {1, 1024, nan}, {2, 2999, nan},
                        {-1, 0, 0.0}};
  const int n = 3000;
  for (const Case& c : cases) {
    std::vector<std::vector<double>> values(3, std::vector<double>(n, 1.5));
    values[2][0] = std::numeric_limits<double>::max();  // large, finite
    values[2][1] = -std::numeric_limits<double>::denorm_min();
    if (c.column >= 0) {
      values[c.column][c.row] = c.value;
      values[2][2999] = nan;  // a later one, not the first unless it is the case
    }
    const double* columns[] = {values[0].data(), values[1].data(), values[2].data()};
    const tolvane::ValuePosition at = tolvane::first_not_finite(columns, n, 3);
    EXPECT_EQ(at.column, c.column) << c.row;
    if (c.column >= 0) {
      EXPECT_EQ(at.row, c.row);
    }
  }
}

}  // namespace
