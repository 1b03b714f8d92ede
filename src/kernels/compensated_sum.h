// A running sum that is added to and subtracted from many times, kept as a
// pair (s, c): s the rounded sum, c the rounding errors of its updates, so
// that s + c is the sum to about twice the working precision.
//
// Each update y is added by TwoSum (Knuth): with t = s + y and z = t - s,
//   e = (s - (t - z)) + (y - z)
// is exactly the rounding error of s + y, t + e = s + y exactly, for any
// magnitudes of s and y (no branch on which is larger, so the same source
// serves four lanes of simd.h). The errors are added into c, itself rounded:
// after k updates with partial sums s_1 .. s_k,
//   |(s + c) - sum| <= u |c| + u^2 sum_j |s_j| (1 + O(k u)),  u = 2^-53,
// against u sum_j |s_j| for the plain sum. A sum that adds and removes rows
// for a long time (follow-up split into many intervals) thus keeps its
// digits; one whose partial sums were once far larger than it is now (large
// risk weights that have left) keeps them only while u sum_j |s_j| stays
// below |sum| -- the counting pass re-forms its sums before that
// (counting_pass.cpp).
#ifndef TOLVANE_KERNELS_COMPENSATED_SUM_H
#define TOLVANE_KERNELS_COMPENSATED_SUM_H

#include "simd.h"

namespace tolvane {

// s + c <- s + c + y, T = double or simd::f64x4 (each lane its own sum).
template <class T>
TOLVANE_INLINE void add_compensated(T& s, T& c, const T& y) {
  const T t = s + y;
  const T z = t - s;
  const T e = (s - (t - z)) + (y - z);
  c = c + e;
  s = t;
}

}  // namespace tolvane

#endif
