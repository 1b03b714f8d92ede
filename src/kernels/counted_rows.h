// The rows of a block whose terms a kernel computes: every row but the
// censored ones that provably add nothing (censored_rows.h), in the order
// of the pass (row end-1 first). The list is made without a branch on the
// rows' statuses, so the random pattern of censoring costs no mispredicted
// branches, and four rows at a time where all four have finite brackets and
// statuses (then the accumulators stay as clean as they are).
#ifndef TOLVANE_KERNELS_COUNTED_ROWS_H
#define TOLVANE_KERNELS_COUNTED_ROWS_H

#include <cfloat>

#include "censored_rows.h"
#include "risk_set_pass.h"
#include "simd.h"

namespace tolvane {

struct CountedRows {
  index_t count = 0;
  index_t row[kBlockRows];  // r = i - first of each listed row
};

// finite(at): whether the brackets of a row's terms are finite, with at(a)
// the row's element of a block array a: a double for one row (the test
// gives a bool), four rows r0 .. r0+3 in lanes 0 .. 3 (a mask).
template <int V, class Finite>
TOLVANE_INLINE void list_counted_rows(const RiskSetBlock<V>& b, const double* status,
                                      CensoredRows& censored, Finite&& finite,
                                      CountedRows& out) {
  const double* const d = status + b.first;
  index_t count = 0;
  auto one = [&](index_t r) {
    out.row[count] = r;
    count += !censored.skips(d[r], finite([r](const double* a) { return a[r]; }));
  };
  // Rows from the last down, four at a time, then the first (end - first) % 4
  // one at a time. (Walked by hand: through a lambda given to a walker like
  // simd::groups_up this loop measured 2 % slower for the log-likelihood at
  // p <= 8.)
  index_t r = b.end - b.first - 1;
  for (; r >= 3; r -= 4) {
    const index_t r0 = r - 3;
    const simd::f64x4 d4 = simd::Wide::load(d + r0);
    const simd::mask4 ok = finite([r0](const double* a) { return simd::Wide::load(a + r0); }) &
                           simd::in_bounds(d4, DBL_MAX);
    if (!simd::all_of(ok)) {
      for (index_t q = 3; q >= 0; --q) one(r0 + q);
      continue;
    }
    const simd::mask4 skip = simd::mask4{d4.v == 0.0} & simd::all_lanes(censored.clean());
    for (int q = 3; q >= 0; --q) {
      out.row[count] = r0 + q;
      count += 1 + skip.v[q];  // skip.v[q] is 0 or -1
    }
  }
  for (; r >= 0; --r) one(r);
  out.count = count;
}

}  // namespace tolvane

#endif
