// The risk-set recursion: the one backward pass of every likelihood kernel.
//
// For i = n-1 down to 0 and for each of V coefficient vectors b:
//   eta_i = offset[i] + sum_k x(i,k) * b[k]      (k ascending, no fused multiply-add)
//   w_i   = exp(eta_i)
//   S0_i  = S0_{i+1} + w_i                        (weights of rows n-1 .. i)
// then the kernel's step(i, row, x) runs with eta, w, S0 (and, on request,
// log S0) of row i and, for kernels that ask for them, the covariates x of
// row i (x.get(lane, k), see block_rows.h). The pass never reads status or
// times: the step decides what a row contributes.
//
// Rows are prepared in blocks from the end of the data, each block's linear
// predictors column by column (block_rows.h), and then visited one by one
// from the block's last row to its first. Each row's weight, sum and
// logarithm are computed while the row after it in the visit is being
// stepped: exp and log are pure functions, so calling them one row early
// changes no value, and the out-of-order core overlaps them with the step's
// arithmetic (the divider is idle during exp and log). The sums keep the
// order of the plain recursion. The covariates of the next block are
// prefetched over the visit of the current one.
#ifndef TOLVANE_KERNELS_RISK_SET_PASS_H
#define TOLVANE_KERNELS_RISK_SET_PASS_H

#include <algorithm>
#include <cmath>

#include "block_rows.h"
#include "survival_block.h"

namespace tolvane {

// What the step of row i sees, for each of the V coefficient vectors.
template <int V>
struct RiskSetRow {
  double eta[V];
  double w[V];
  double s0[V];
  double log_s0[V];  // with kLogRiskSum only
  bool x_bounded;    // with kBoundCovariates: every covariate of rows i .. n-1 within the bound
};

// What a kernel asks of the pass, or-ed together.
constexpr unsigned kCovariateRows = 1;    // step(i, row, x) gets the covariates of row i
constexpr unsigned kLogRiskSum = 2;       // row.log_s0 = log(row.s0)
constexpr unsigned kBoundCovariates = 4;  // row.x_bounded (censored_rows.h)

struct NoRow {};

template <int V, unsigned Needs, class Step>
void risk_set_pass(const SurvivalBlock& d, const double* const (&beta)[V], Step&& step) {
  if (d.n <= 0) return;
  BlockRows<V, (Needs & kCovariateRows) != 0, (Needs & kBoundCovariates) != 0> block(d);
  double s0[V];
  for (int v = 0; v < V; ++v) s0[v] = 0.0;
  auto prepare = [&](index_t i, RiskSetRow<V>& row) {
    for (int v = 0; v < V; ++v) {
      row.eta[v] = block.eta(v, i);
      row.w[v] = std::exp(row.eta[v]);
      s0[v] = s0[v] + row.w[v];
      row.s0[v] = s0[v];
      if (Needs & kLogRiskSum) row.log_s0[v] = std::log(s0[v]);
    }
  };
  bool x_bounded = true;
  auto visit = [&](index_t first, index_t end, auto row_of) {
    PrefetchBefore prefetch(d, first, block.capacity());
    const index_t lines_per_row = (std::max<index_t>(d.p, 0) + 7) / 8;
    RiskSetRow<V> row, next;
    prepare(end - 1, row);
    for (index_t i = end - 1; i >= first; --i) {
      if (i > first) prepare(i - 1, next);
      row.x_bounded = x_bounded;
      step(i, static_cast<const RiskSetRow<V>&>(row), row_of(i));
      prefetch.some(lines_per_row);
      row = next;
    }
  };
  for (index_t end = d.n; end > 0;) {
    const index_t first = std::max<index_t>(0, end - block.capacity());
    x_bounded = block.fill(beta, first, end) && x_bounded;
    if constexpr (!(Needs & kCovariateRows))
      visit(first, end, [](index_t) { return NoRow{}; });
    else if (block.copied())
      visit(first, end, [&](index_t i) { return block.copied_row(i); });
    else
      visit(first, end, [&](index_t i) { return block.strided_row(i); });
    end = first;
  }
}

}  // namespace tolvane

#endif
