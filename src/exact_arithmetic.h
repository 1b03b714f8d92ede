// What the bit-for-bit results of both libraries ask of the compiler, checked
// in every translation unit of both (each includes this file, directly or
// through sorted_rows.h; tools/check-guard verifies it): each operation
// rounded once, to double, in the order written.
//  - FLT_EVAL_METHOD == 0: every double expression is evaluated in double.
//    Under x87 arithmetic (FLT_EVAL_METHOD == 2) intermediates carry 64-bit
//    significands and are rounded to double only when stored, so a sum would
//    round differently from the straightforward loop.
//  - No fast-math optimisations: they reassociate sums, replace divisions by
//    reciprocals and assume no NaN or infinity.
// The third requirement, no contraction of a*b + c into a fused multiply-add,
// is a flag (-ffp-contract=off) that configure and the test builds pass.
#ifndef TOLVANE_EXACT_ARITHMETIC_H
#define TOLVANE_EXACT_ARITHMETIC_H

#include <cfloat>

#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "tolvane needs double arithmetic without x87 intermediates (FLT_EVAL_METHOD == 0)"
#endif

#if defined(__FAST_MATH__)
#error "tolvane needs IEEE arithmetic: build it without fast-math optimisations"
#endif

#endif
