// Log partial likelihood and score at two coefficient vectors in one pass,
// without offset (eta starts at 0.0). For vector v with record r_v (r_1 = 0,
// r_2 = p+1) of res:
//   res[r_v + k] <- res[r_v + k] + sum_i status_i * (x(i,k) - S1_i[k] / S0_i)
//   res[r_v + p]  = sum_i status_i * (eta_i - log S0_i)   (stored, not added)
// The log-likelihoods are summed from 0.0 in the order of the backward pass
// (loglik_rows.h: a censored row's terms, and their logarithms, are left out
// where they provably add nothing); the scores as in score_rows.h.
#include "isa_dispatch.h"
#include "kernels.h"
#include "loglik_rows.h"
#include "risk_set_pass.h"
#include "score_rows.h"

namespace tolvane {

void paired_loglik_score(const SortedRows& d, const double* beta1, const double* beta2,
                         double* s1_1, double* s1_2, double* res) {
  const index_t p = d.p;
  // res holds 2p+2 doubles; a negative p leaves no room to write in.
  if (p < 0) return;
  for (index_t k = 0; k < p; ++k) {
    s1_1[k] = 0.0;
    s1_2[k] = 0.0;
  }
  double* const score1 = res;
  double* const score2 = res + p + 1;
  double ll[2] = {0.0, 0.0};
  run_best([&] {
    ScoreRows<2> rows(d, {s1_1, s1_2}, {score1, score2});
    LoglikRows<2> terms(ll);
    risk_set_blocks<2>(d, {beta1, beta2}, [&](const RiskSetBlock<2>& b) {
      rows.add(b);
      terms.add(b, d.status);
    });
  });
  res[p] = ll[0];
  res[2 * p + 1] = ll[1];
}

}  // namespace tolvane
