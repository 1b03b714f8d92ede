// Run-time choice of instruction set for a kernel body.
//
// run_best(body) calls body through one of two functions: one compiled for
// AVX2 (taken when the CPU has it) and one for the baseline of the build.
// Both are `flatten`, so the body and everything it calls, the vector
// operations of simd.h included, is inlined and compiled for that function's
// instruction set; out-of-line code stays baseline. FMA is never enabled:
// every product is rounded before it is added, on either path.
//
// Builds with TOLVANE_BASELINE_ONLY defined take the baseline path always
// (the tests use it to check that path on AVX2 machines).
#ifndef TOLVANE_KERNELS_ISA_DISPATCH_H
#define TOLVANE_KERNELS_ISA_DISPATCH_H

#if (defined(__x86_64__) || defined(__i386__)) && !defined(TOLVANE_BASELINE_ONLY)
#define TOLVANE_AVX2_VARIANT 1
#endif

namespace tolvane {

template <class Body>
__attribute__((flatten)) void run_baseline(Body& body) {
  body();
}

#if defined(TOLVANE_AVX2_VARIANT)
template <class Body>
__attribute__((flatten, target("avx2"))) void run_avx2(Body& body) {
  body();
}
#endif

template <class Body>
void run_best(Body&& body) {
#if defined(TOLVANE_AVX2_VARIANT)
  if (__builtin_cpu_supports("avx2")) return run_avx2(body);
#endif
  run_baseline(body);
}

}  // namespace tolvane

#endif
