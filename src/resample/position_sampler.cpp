// See position_sampler.h. The width is formed in 64 bits, so no pair of bounds
// overflows; callers in the library pass widths below 2^31 - 1.
#include "position_sampler.h"

#include <cstdint>

namespace tolvane {

int sample_position(int lo, int hi, UniformDraw uniform) {
  const std::int64_t width = std::int64_t{hi} - lo;
  if (width < 0) return lo;
  double best_draw = 2.0;  // above every draw on (0, 1): the first draw always wins
  std::int64_t best_offset = 0;
  for (std::int64_t k = 0; k <= width; ++k) {
    const double u = uniform(0.0, 1.0);
    if (u < best_draw) {
      best_draw = u;
      best_offset = k;
    }
  }
  return static_cast<int>(lo + best_offset);
}

}  // namespace tolvane
