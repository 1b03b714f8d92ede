// A p x p matrix (column-major) kept symmetric by computing its upper
// triangle only: possible when it is bitwise symmetric on entry, since the
// increments of (m,h) and (h,m) are then identical; the lower triangle is
// copied from the upper one at the end.
#ifndef TOLVANE_KERNELS_SYMMETRIC_MATRIX_H
#define TOLVANE_KERNELS_SYMMETRIC_MATRIX_H

#include <cstring>

#include "sorted_rows.h"

namespace tolvane {

inline bool bitwise_symmetric(const double* a, index_t p) {
  for (index_t h = 0; h < p; ++h)
    for (index_t m = 0; m < h; ++m)
      if (std::memcmp(a + m + h * p, a + h + m * p, sizeof(double)) != 0) return false;
  return true;
}

inline void mirror_upper_triangle(double* a, index_t p) {
  for (index_t h = 0; h < p; ++h)
    for (index_t m = h + 1; m < p; ++m) a[m + h * p] = a[h + m * p];
}

}  // namespace tolvane

#endif
