// Censoring rearrangement: arranged = items; then for i = 0 .. n-2 with
// status[i] == 0.0, j = sample(i, n-1) and
//   arranged[i..j] <- (arranged[j], arranged[i], ..., arranged[j-1]),
// so position i receives an element drawn uniformly from what stands in its
// risk set i .. n-1 at that moment. The rotation is done in place with
// memmove, which moves bytes, so NaN payloads and the sign of zero arrive
// unchanged.
#include "censoring_rearrangement.h"

#include <cstdint>
#include <cstring>
#include "../exact_arithmetic.h"

namespace tolvane {

namespace {

// Rotate arranged[i..j] one place towards the end: the element at j goes to i.
void rotate_into(double* arranged, std::int64_t i, std::int64_t j) {
  unsigned char moved[sizeof(double)];
  std::memcpy(moved, arranged + j, sizeof(double));
  std::memmove(arranged + i + 1, arranged + i, static_cast<std::size_t>(j - i) * sizeof(double));
  std::memcpy(arranged + i, moved, sizeof(double));
}

}  // namespace

void rearrange_censored(const double* status, const double* items, int n, double* arranged,
                        PositionSampler sample) {
  if (n <= 0) return;
  std::memcpy(arranged, items, static_cast<std::size_t>(n) * sizeof(double));
  for (std::int64_t i = 0; i + 1 < n; ++i) {
    if (status[i] != 0.0) continue;
    const int j = sample(static_cast<int>(i), n - 1);
    if (j > i) rotate_into(arranged, i, j);
  }
}

}  // namespace tolvane
