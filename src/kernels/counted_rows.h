// The rows of a block whose terms a kernel computes: every row but the
// censored ones that provably add nothing (censored_rows.h), in the order
// of the pass (row end-1 first). The list is made without a branch on the
// row's status, so the random pattern of censoring costs no mispredicted
// branches; the terms of the rows left out (their divisions and logarithms)
// are never formed.
#ifndef TOLVANE_KERNELS_COUNTED_ROWS_H
#define TOLVANE_KERNELS_COUNTED_ROWS_H

#include "censored_rows.h"
#include "risk_set_pass.h"

namespace tolvane {

struct CountedRows {
  index_t count = 0;
  index_t row[kBlockRows];  // r = i - first of each listed row
};

// finite(r): the brackets of row r's terms are finite.
template <int V, class Finite>
TOLVANE_INLINE void list_counted_rows(const RiskSetBlock<V>& b, const double* status,
                                      CensoredRows& censored, Finite&& finite,
                                      CountedRows& out) {
  index_t count = 0;
  for (index_t i = b.end - 1; i >= b.first; --i) {
    const index_t r = i - b.first;
    out.row[count] = r;
    count += !censored.skips(status[i], finite(r));
  }
  out.count = count;
}

}  // namespace tolvane

#endif
