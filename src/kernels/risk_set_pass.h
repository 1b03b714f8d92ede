// The risk-set recursion: the one backward pass of every likelihood kernel.
//
// For i = n-1 down to 0 and for each of V coefficient vectors b:
//   eta_i = offset[i] + sum_k x(i,k) * b[k]      (k ascending, no fused multiply-add)
//   w_i   = exp(eta_i)
//   S0_i  = S0_{i+1} + w_i                        (weights of rows n-1 .. i)
// then the kernel's step(i, row) runs with eta, w and S0 of row i. The pass
// never reads status or times: the step decides what a row contributes.
#ifndef TOLVANE_KERNELS_RISK_SET_PASS_H
#define TOLVANE_KERNELS_RISK_SET_PASS_H

#include <cmath>

#include "survival_block.h"

namespace tolvane {

// What the step of row i sees, for each of the V coefficient vectors.
template <int V>
struct RiskSetRow {
  double eta[V];
  double w[V];
  double s0[V];
};

template <int V, class Step>
void risk_set_pass(const SurvivalBlock& d, const double* const (&beta)[V], Step&& step) {
  if (d.n <= 0) return;
  double s0[V];
  for (int v = 0; v < V; ++v) s0[v] = 0.0;
  for (index_t i = d.n - 1; i >= 0; --i) {
    RiskSetRow<V> row;
    for (int v = 0; v < V; ++v) row.eta[v] = d.offset ? d.offset[i] : 0.0;
    for (index_t k = 0; k < d.p; ++k) {
      const double xik = d.cov(i, k);
      for (int v = 0; v < V; ++v) row.eta[v] = row.eta[v] + xik * beta[v][k];
    }
    for (int v = 0; v < V; ++v) {
      row.w[v] = std::exp(row.eta[v]);
      s0[v] = s0[v] + row.w[v];
      row.s0[v] = s0[v];
    }
    step(i, row);
  }
}

}  // namespace tolvane

#endif
