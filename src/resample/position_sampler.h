// Uniform position sampler: one integer from lo .. hi by the arg-min of uniforms.
//
//   result = lo + argmin_{k = 0..hi-lo} u_k,   u_k = uniform(0.0, 1.0) drawn in order k,
// the first occurrence winning ties; NaN draws never win (their comparison fails).
// A call spends exactly hi - lo + 1 draws (none when hi < lo, returning lo), so
// the generator state it leaves is fixed, not just the distribution of results.
#ifndef TOLVANE_RESAMPLE_POSITION_SAMPLER_H
#define TOLVANE_RESAMPLE_POSITION_SAMPLER_H

namespace tolvane {

// uniform(a, b) is the host's uniform draw; it is always called with (0.0, 1.0).
using UniformDraw = double (*)(double a, double b);

int sample_position(int lo, int hi, UniformDraw uniform);

}  // namespace tolvane

#endif
