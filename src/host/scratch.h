// Scratch doubles from the host allocator R_alloc, valid until the .C call
// returns and reclaimed by R. The count is widened with its sign to R's
// unsigned count type, as R receives it: a negative count becomes 2^64 - |count|,
// which R refuses with an error of its own.
#ifndef TOLVANE_HOST_SCRATCH_H
#define TOLVANE_HOST_SCRATCH_H

#include <R_ext/Memory.h>

#include <cstddef>
#include <cstdint>

namespace tolvane {

inline double* host_scratch(std::int64_t count) {
  return reinterpret_cast<double*>(
      R_alloc(static_cast<std::size_t>(count), static_cast<int>(sizeof(double))));
}

}  // namespace tolvane

#endif
