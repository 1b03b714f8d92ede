// The risk-set recursion: the one backward sweep of every pass, the .C
// kernels' and the fit's. Over the rows of each stratum, the last stratum
// first, for i from the stratum's last row down and for each of V
// coefficient vectors b:
//   eta_i = offset[i] + sum_k x(i,k) * b[k]      (k ascending, no fused multiply-add)
//   w_i   = exp(eta_i) * weight_i                 (exp(eta_i) without case weights)
//   S0_i  = S0_{i+1} + w_i                        (rows i .. the stratum's last; 0 before it)
// and, for the fit's layout, the event weight dw_i = status_i * weight_i
// (status_i without case weights). The sweep never reads times: the kernel
// decides what a row contributes, and the tie groups are walked by the
// passes that take them (TieGroups below).
//
// risk_set_blocks<V, kBound, Layout>(d, beta, kernel) makes the linear
// predictors of a panel of rows at once (panel_rows.h), then walks the panel
// in blocks of at most kBlockRows rows from its end: the weights and
// risk-set sums of a block's rows, in the order of the recursion, then
// kernel(block), which steps the block's rows in the order of the pass (row
// end-1 first) in as many phases as it likes. With the fit's layout
// block.restarts[r] says that row first + r is the last of a stratum (S0
// restarted there, and so do the kernel's own sums): blocks run across
// strata, so that many small strata cost no more blocks. With kBound the
// panels also test every covariate against the bound of censored_rows.h
// (x_bounded, which with case weights also needs every w_i non-negative;
// true without kBound).
//
// With FitRowsLayout the covariates are read by rows (sorted_rows.h); the
// sweep is otherwise the same.
//
// risk_set_pass(d, beta, step) is the same sweep with step(i, row) called
// for each row in turn.
#ifndef TOLVANE_KERNELS_RISK_SET_PASS_H
#define TOLVANE_KERNELS_RISK_SET_PASS_H

#include <algorithm>
#include <cmath>

#include "panel_rows.h"
#include "sorted_rows.h"

namespace tolvane {

constexpr index_t kBlockRows = 64;  // rows per block at most

// Rows first .. end-1 of the data, row i at r = i - first, for each of the
// V coefficient vectors; dw and restarts only for the fit's layout.
template <int V, class Layout = EntryLayout>
struct RiskSetBlock {
  static constexpr index_t kFitRows = Layout::kLaidOut ? kBlockRows : 1;
  index_t first, end;
  bool x_bounded;  // every covariate of rows first .. n-1 within the bound (and w >= 0)
  double eta[V][kBlockRows];
  double w[V][kBlockRows];
  double s0[V][kBlockRows];
  const double* dw;  // dw[r]: row first + r's event weight (the statuses themselves without weights)
  double weighted_dw[kFitRows];
  bool restarts[kFitRows];  // row first + r is the last of its stratum
};

// The last rows of the strata, met from the last stratum down.
class StratumCursor {
 public:
  explicit StratumCursor(const SortedRows& d)
      : d_(d), stratum_(d.stratum_count() - 1), restart_(d.n - 1) {}

  // Whether row i (asked for from n-1 down) is the last of its stratum.
  TOLVANE_INLINE bool restarts_at(index_t i) {
    if (i != restart_) return false;
    restart_ = stratum_ > 0 ? d_.stratum_first(stratum_--) - 1 : -1;
    return true;
  }

 private:
  const SortedRows& d_;
  index_t stratum_;
  index_t restart_;  // the last row of the stratum met next
};

namespace detail {

// The weights and risk-set sums of the block's rows, row end-1 first;
// returns whether no weight is negative (NaN passes: the bound on S0 fails
// it later).
template <int V, class Layout, bool kWeighted, class Panel>
TOLVANE_INLINE bool fill_block(const SortedRows& d, const Panel& panel, double (&s0)[V],
                               StratumCursor& strata, RiskSetBlock<V, Layout>& block) {
  bool nonnegative = true;
  for (index_t i = block.end - 1; i >= block.first; --i) {
    const index_t r = i - block.first;
    if constexpr (Layout::kLaidOut) {
      const bool restarts = strata.restarts_at(i);
      block.restarts[r] = restarts;
      if (restarts)
        for (int v = 0; v < V; ++v) s0[v] = 0.0;
    }
    for (int v = 0; v < V; ++v) {
      const double eta = panel.eta(v, i);
      double w = std::exp(eta);
      if constexpr (kWeighted) {
        w = w * d.weight[i];
        nonnegative = nonnegative & !(w < 0.0);
      }
      s0[v] = s0[v] + w;
      block.eta[v][r] = eta;
      block.w[v][r] = w;
      block.s0[v][r] = s0[v];
    }
    if constexpr (Layout::kLaidOut && kWeighted) block.weighted_dw[r] = d.status[i] * d.weight[i];
  }
  if constexpr (Layout::kLaidOut) block.dw = kWeighted ? block.weighted_dw : d.status + block.first;
  return nonnegative;
}

template <int V, bool kBoundCovariates, class Layout, bool kWeighted, class Kernel>
void sweep_blocks(const SortedRows& d, const double* const (&beta)[V], Kernel& kernel) {
  PanelRows<V, kBoundCovariates, Layout::kByRows> panel(d);
  RiskSetBlock<V, Layout> block;
  double s0[V];
  bool x_bounded = true;
  StratumCursor strata(d);
  for (int v = 0; v < V; ++v) s0[v] = 0.0;
  const index_t panel_rows = panel_rows_for(d.p, kBlockRows);
  for (index_t panel_end = d.n; panel_end > 0;) {
    const index_t panel_first = std::max<index_t>(0, panel_end - panel_rows);
    const bool panel_bounded = panel.fill(beta, panel_first, panel_end);
    x_bounded = x_bounded && panel_bounded;
    for (index_t end = panel_end; end > panel_first;) {
      const index_t first = std::max(panel_first, end - kBlockRows);
      block.first = first;
      block.end = end;
      const bool nonnegative = fill_block<V, Layout, kWeighted>(d, panel, s0, strata, block);
      x_bounded = x_bounded && nonnegative;
      block.x_bounded = x_bounded;
      kernel(static_cast<const RiskSetBlock<V, Layout>&>(block));
      end = first;
    }
    panel_end = panel_first;
  }
}

}  // namespace detail

template <int V, bool kBoundCovariates = false, class Layout = EntryLayout, class Kernel>
void risk_set_blocks(const SortedRows& d, const double* const (&beta)[V], Kernel&& kernel) {
  if (d.n <= 0) return;
  if constexpr (Layout::kLaidOut) {
    if (d.weight) return detail::sweep_blocks<V, kBoundCovariates, Layout, true>(d, beta, kernel);
  }
  detail::sweep_blocks<V, kBoundCovariates, Layout, false>(d, beta, kernel);
}

// What the step of row i sees, for each of the V coefficient vectors.
template <int V>
struct RiskSetRow {
  double w[V];
  double s0[V];
  bool x_bounded;  // every covariate of rows i .. n-1 within the bound
};

template <int V, bool kBoundCovariates = false, class Step>
void risk_set_pass(const SortedRows& d, const double* const (&beta)[V], Step&& step) {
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

// The tie groups of the fit's rows, walked from the last down beside the
// sweep: at row i, index() is the group holding it, first() and end() its
// rows. Without group ends every row is a group of its own.
class TieGroups {
 public:
  explicit TieGroups(const SortedRows& d) : d_(d), g_(d.group_count() - 1) { load(); }

  // Moves to the group of row i (rows asked for from n-1 down).
  TOLVANE_INLINE void reach(index_t i) {
    while (i < first_) {
      --g_;
      load();
    }
  }
  index_t index() const { return g_; }
  index_t first() const { return first_; }
  index_t end() const { return end_; }
  bool single() const { return end_ - first_ == 1; }

 private:
  void load() {
    first_ = g_ >= 0 ? d_.group_first(g_) : 0;
    end_ = g_ >= 0 ? d_.group_end(g_) : 0;
  }

  const SortedRows& d_;
  index_t g_;
  index_t first_ = 0, end_ = 0;
};

}  // namespace tolvane

#endif
