// Reads at scattered positions, asked for ahead of their use: a sweep that
// reads position at[k] in turn k first asks for at[k + kPrefetchAhead], so
// that many reads from memory are in flight at once instead of each waiting
// for the one before it.
#ifndef TOLVANE_KERNELS_PREFETCH_H
#define TOLVANE_KERNELS_PREFETCH_H

#include "sorted_rows.h"

namespace tolvane {

// How many turns ahead the scattered reads are asked for. A read from memory
// takes some 100 ns and one turn of these sweeps some 5 to 10 ns, so that
// 16 turns ahead keep 10 to 20 reads in flight, about what a core's
// miss buffers hold; more adds nothing but fetches that arrive too early
// and may be evicted before their turn. Measured on 1e6 to 1e7 rows in
// random order: the residual sweeps about 1.7 times as fast, the gather of
// the sorted covariates (sorted_covariates.cpp) about 1.5 times, with 16
// and 32 alike.
constexpr index_t kPrefetchAhead = 16;

// Always inlined: GCC drops an out-of-line call of a function whose only
// statements are prefetches, so every function that issues them is always
// inlined too.
#if defined(__GNUC__)
#define TOLVANE_ALWAYS_INLINE inline __attribute__((always_inline))
TOLVANE_ALWAYS_INLINE void prefetch(const void* address) { __builtin_prefetch(address); }
#else
#define TOLVANE_ALWAYS_INLINE inline
inline void prefetch(const void*) {}
#endif

}  // namespace tolvane

#endif
