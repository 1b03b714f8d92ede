// The sweep of finite_values.h. A double is not finite exactly when its
// exponent bits are all ones; each block of rows is tested with integer
// operations only (no branch per value, so that the compiler may take
// several at a time), and only a block that holds such a value is searched
// for its first row.
#include "finite_values.h"

#include <cstdint>
#include <cstring>

namespace tolvane {

namespace {

constexpr std::uint64_t kExponent = 0x7ff0000000000000ULL;
constexpr index_t kBlockRows = 1024;

bool not_finite(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return (u & kExponent) == kExponent;
}

// Whether any of the values is not finite.
bool any_not_finite(const double* v, index_t count) {
  std::uint64_t found = 0;
  for (index_t i = 0; i < count; ++i) {
    std::uint64_t u;
    std::memcpy(&u, v + i, sizeof u);
    found |= static_cast<std::uint64_t>((u & kExponent) == kExponent);
  }
  return found != 0;
}

}  // namespace

ValuePosition first_not_finite(const double* const* columns, index_t n, index_t p) {
  for (index_t k = 0; k < p; ++k) {
    for (index_t from = 0; from < n; from += kBlockRows) {
      const index_t count = n - from < kBlockRows ? n - from : kBlockRows;
      if (!any_not_finite(columns[k] + from, count)) continue;
      for (index_t i = from;; ++i)
        if (not_finite(columns[k][i])) return ValuePosition{k, i};
    }
  }
  return ValuePosition{-1, 0};
}

}  // namespace tolvane
