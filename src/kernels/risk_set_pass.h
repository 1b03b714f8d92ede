// The risk-set recursion: the one backward pass of every likelihood kernel.
//
// For i = n-1 down to 0 and for each of V coefficient vectors b:
//   eta_i = offset[i] + sum_k x(i,k) * b[k]      (k ascending, no fused multiply-add)
//   w_i   = exp(eta_i)
//   S0_i  = S0_{i+1} + w_i                        (weights of rows n-1 .. i)
// The pass never reads status or times: the kernel decides what a row
// contributes.
//
// risk_set_blocks(d, beta, kernel) makes the linear predictors of a panel
// of rows at once (panel_rows.h), then walks the panel in blocks of at most
// kBlockRows rows from its end: the weights and risk-set sums of
// a block's rows, in the order of the recursion, then kernel(block), which
// steps the block's rows in the order of the pass (row end-1 first) in as
// many phases as it likes. With kBoundCovariates the panels also test every
// covariate against the bound of censored_rows.h (x_bounded; true without).
//
// risk_set_pass(d, beta, step) is the same pass with step(i, row) called for
// each row in turn.
#ifndef TOLVANE_KERNELS_RISK_SET_PASS_H
#define TOLVANE_KERNELS_RISK_SET_PASS_H

#include <algorithm>
#include <cmath>

#include "panel_rows.h"
#include "survival_data.h"

namespace tolvane {

constexpr index_t kBlockRows = 64;  // rows per block at most

// Rows first .. end-1 of the data, row i at r = i - first, for each of the
// V coefficient vectors.
template <int V>
struct RiskSetBlock {
  index_t first, end;
  bool x_bounded;  // every covariate of rows first .. n-1 within the bound
  double eta[V][kBlockRows];
  double w[V][kBlockRows];
  double s0[V][kBlockRows];
};

template <int V, bool kBoundCovariates = false, class Kernel>
void risk_set_blocks(const SurvivalData& d, const double* const (&beta)[V], Kernel&& kernel) {
  if (d.n <= 0) return;
  PanelRows<V, kBoundCovariates> panel(d);
  RiskSetBlock<V> block;
  double s0[V];
  for (int v = 0; v < V; ++v) s0[v] = 0.0;
  bool x_bounded = true;
  const index_t panel_rows = panel_rows_for(d.p, kBlockRows);
  for (index_t panel_end = d.n; panel_end > 0;) {
    const index_t panel_first = std::max<index_t>(0, panel_end - panel_rows);
    const bool panel_bounded = panel.fill(beta, panel_first, panel_end);
    x_bounded = x_bounded && panel_bounded;
    for (index_t end = panel_end; end > panel_first;) {
      const index_t first = std::max(panel_first, end - kBlockRows);
      block.first = first;
      block.end = end;
      block.x_bounded = x_bounded;
      for (index_t i = end - 1; i >= first; --i) {
        const index_t r = i - first;
        for (int v = 0; v < V; ++v) {
          const double eta = panel.eta(v, i);
          const double w = std::exp(eta);
          s0[v] = s0[v] + w;
          block.eta[v][r] = eta;
          block.w[v][r] = w;
          block.s0[v][r] = s0[v];
        }
      }
      kernel(static_cast<const RiskSetBlock<V>&>(block));
      end = first;
    }
    panel_end = panel_first;
  }
}

// What the step of row i sees, for each of the V coefficient vectors.
template <int V>
struct RiskSetRow {
  double w[V];
  double s0[V];
  bool x_bounded;  // every covariate of rows i .. n-1 within the bound
};

template <int V, bool kBoundCovariates = false, class Step>
void risk_set_pass(const SurvivalData& d, const double* const (&beta)[V], Step&& step) {
  risk_set_blocks<V, kBoundCovariates>(d, beta, [&](const RiskSetBlock<V>& b) {
    for (index_t i = b.end - 1; i >= b.first; --i) {
      const index_t r = i - b.first;
      RiskSetRow<V> row;
      for (int v = 0; v < V; ++v) {
        row.w[v] = b.w[v][r];
        row.s0[v] = b.s0[v][r];
      }
      row.x_bounded = b.x_bounded;
      step(i, static_cast<const RiskSetRow<V>&>(row));
    }
  });
}

}  // namespace tolvane

#endif
