// Uniform position on lo .. hi by the arg-min of hi - lo + 1 uniform draws:
//   result = lo + min { k : u_k = min_j u_j },  u_k = uniform(0.0, 1.0) in order k.
// One pass keeps the best draw so far (starting at 2.0, above every draw) and
// replaces it only by a strictly smaller one, so ties keep the earlier offset
// and NaN draws never win. The width is formed in 64 bits, so no pair of
// bounds overflows; callers in the library pass widths below 2^31 - 1.
#include "position_sampler.h"

#include <cstdint>
#include "../exact_arithmetic.h"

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
