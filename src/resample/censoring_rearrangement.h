// Censoring rearrangement: arranged = items, then for each censored position
// i = 0 .. n-2 (status[i] == 0.0, either sign of zero) in ascending order,
// j = sample(i, n-1) and the stretch i..j of arranged rotates one place towards
// the end, so the element at j lands at i. Position n-1 is never examined.
// Elements move as whole 8-byte values, bit for bit.
#ifndef TOLVANE_RESAMPLE_CENSORING_REARRANGEMENT_H
#define TOLVANE_RESAMPLE_CENSORING_REARRANGEMENT_H

namespace tolvane {

// sample(lo, hi) draws a position uniformly from lo .. hi.
using PositionSampler = int (*)(int lo, int hi);

void rearrange_censored(const double* status, const double* items, int n, double* arranged,
                        PositionSampler sample);

}  // namespace tolvane

#endif
