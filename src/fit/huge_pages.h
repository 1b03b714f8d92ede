// Advice to back large new memory with huge pages (2 MiB on x86-64 Linux)
// when it is first written: one page fault per 2 MiB instead of 512, and
// scattered reads that miss the address cache on few rows. Advice only:
// memory the kernel does not grant them stays as it is, and other systems
// ignore it.
#ifndef TOLVANE_FIT_HUGE_PAGES_H
#define TOLVANE_FIT_HUGE_PAGES_H

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tolvane {

constexpr std::size_t kHugePage = std::size_t{1} << 21;

// The whole huge pages within [begin, begin + bytes); nothing when there are
// none (memory below 2 MiB, which the caches hold anyway).
inline void advise_huge_pages(void* begin, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const auto from = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t first = (from + kHugePage - 1) / kHugePage * kHugePage;
  const std::uintptr_t last = (from + bytes) / kHugePage * kHugePage;
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)begin;
  (void)bytes;
#endif
}

}  // namespace tolvane

#endif
