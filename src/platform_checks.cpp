// What the library assumes of the platform, checked when it is compiled:
// the .C interface hands over 32-bit integers and IEEE 754 binary64 doubles,
// and the kernels index n*p and p*p in 64 bits. What the arithmetic asks of
// the compiler (no x87 intermediates, no fast-math) is checked in every
// translation unit, this one included (exact_arithmetic.h).
#include <climits>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "exact_arithmetic.h"

static_assert(sizeof(int) == 4 && INT_MAX == 2147483647, "R integers are 32-bit");
static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == 8,
              "R doubles are IEEE 754 binary64");
static_assert(sizeof(std::int64_t) == 8, "indices are 64-bit");
static_assert(sizeof(std::size_t) >= sizeof(std::int64_t),
              "R_alloc counts hold a widened 64-bit count");
