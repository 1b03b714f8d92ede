// A fuzzed call of a likelihood kernel: a size class, n, p, a mode byte, the
// coefficient vector(s), statuses, offsets, covariates and the initial
// output, decoded in that order.
// The kernel runs in the library and in the oracle from the same initial
// output; results must agree bit for bit, the inputs must be left untouched
// and the host services must be exactly the scratch requests given.
#ifndef TOLVANE_FUZZ_KERNEL_CASE_H
#define TOLVANE_FUZZ_KERNEL_CASE_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "entries.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "host_double.h"
#include "oracle.h"

namespace fuzz {

// The sizes of a call: a class byte picks one of eight classes, two bytes
// each then pick n and p within it. The classes reach every path of every
// kernel, each about as often as the others:
//  - small (two classes of eight): a block of fewer than 64 rows, p below
//    one vector of four, one of eight, and the information's element-by-
//    element step (p < 4) and row pairs (odd n leaves one row alone);
//  - blocks: several 64-row blocks and a part block;
//  - panels of 2048 rows (1792 at p = 9), several of them;
//  - columns: the score's eight columns at a time with every tail, and the
//    censored rows the information leaves out (from p = 8 on);
//  - panels of 256, 128 and 64 rows (16384 covariates a panel);
//  - wide rows, past the 1024 covariates the information's buffers hold.
// info_lik costs n p^2 (its oracle too), so its n stops earlier where p is
// large: then a call takes milliseconds under the sanitizers, not a second
// (the largest, n = 2 at p = 1060, some tens of milliseconds).
struct Range {
  int lo, hi;
};
struct SizeClass {
  Range rows, rows_quadratic, covariates;
};
constexpr SizeClass kSizeClasses[8] = {
    {{0, 40}, {0, 40}, {0, 7}},  {{0, 40}, {0, 40}, {0, 7}},  // small
    {{65, 700}, {65, 700}, {0, 12}},                         // blocks
    {{2040, 4300}, {2040, 4300}, {0, 9}},                    // panels of 2048 rows
    {{0, 200}, {0, 200}, {8, 40}},  {{0, 200}, {0, 120}, {8, 40}},  // columns
    {{100, 400}, {65, 80}, {60, 160}},                       // panels of 256 .. 64 rows
    {{0, 70}, {0, 2}, {1025, 1060}},                         // wide rows
};

struct KernelCase {
  int n = 0, p = 0;
  Reals beta, beta2, status, offset, x, out;

  // vectors: 1, or 2 for the paired kernel (which takes no offset);
  // out_len: the length of the output for p; square: the output is a p x p
  // matrix (and the kernel costs n p^2). A mode byte after n and p may make
  // the matrix symmetric on entry, as a caller that starts from zeros or a
  // previous result passes it; may put -0.0 first or NaN last in the
  // output: accumulators from which no censored row may be left out; and
  // may put rare extreme covariates, and statuses of 0 and 1 only, in the
  // data past the input (fuzz_input.h).
  KernelCase(Bytes& in, int vectors, std::int64_t (*out_len)(std::int64_t p),
             bool square = false) {
    const SizeClass& size = kSizeClasses[in.byte() % 8];
    const Range& n_range = square ? size.rows_quadratic : size.rows;
    n = count(in, n_range.lo, n_range.hi);
    p = count(in, size.covariates.lo, size.covariates.hi);
    const std::uint8_t mode = in.byte();
    const std::size_t rows = length(n), covs = length(p);
    beta = reals(in, covs);
    if (vectors == 2) beta2 = reals(in, covs);
    in.binary_statuses(mode / 16 % 2);
    status = statuses(in, rows);
    in.binary_statuses(false);
    if (vectors == 1) offset = reals(in, rows);
    in.rare_extremes(mode / 8 % 2);
    x = reals(in, rows * covs);
    in.rare_extremes(false);
    out = reals(in, length(out_len(p)));
    if (square && mode % 2)
      for (std::size_t h = 0; h < covs; ++h)
        for (std::size_t m = h + 1; m < covs; ++m)
          out.get()[m + h * covs] = out.get()[h + m * covs];
    if (out.size() > 0 && mode / 2 % 4 == 1) out.get()[0] = -0.0;
    if (out.size() > 0 && mode / 2 % 4 == 2) out.get()[out.size() - 1] = std::nan("");
  }
};

// entry(c, out) calls the library, reference(c, out) the oracle, each on the
// inputs of c and the output out.
template <class Entry, class Reference>
void check_kernel(const char* name, KernelCase& c, const std::vector<Call>& requests,
                  Entry&& entry, Reference&& reference) {
  const KernelCase before = c;
  host_double::reset();
  entry(c, c.out.get());
  expect_services(name, requests);

  KernelCase want = before;
  reference(want, want.out.get());
  expect_results(name, "output", c.out, want.out);
  expect_unchanged(name, "beta", c.beta, before.beta);
  expect_unchanged(name, "beta2", c.beta2, before.beta2);
  expect_unchanged(name, "status", c.status, before.status);
  expect_unchanged(name, "offset", c.offset, before.offset);
  expect_unchanged(name, "xmat", c.x, before.x);
  if (c.n != before.n || c.p != before.p) fail(name, "a count was written");
}

}  // namespace fuzz

#endif
