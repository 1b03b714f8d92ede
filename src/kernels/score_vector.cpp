// Score vector (gradient of the log partial likelihood), added into score:
//   score[k] <- score[k] + sum_i status_i * (x(i,k) - S1_i[k] / S0_i),
//   S1_i[k] = sum_{j>=i} x(j,k) exp(eta_j).
// S1 is a running sum updated in the backward pass before row i's term uses
// it; both run over a block's rows eight covariates at a time (score_rows.h).
#include "isa_dispatch.h"
#include "kernels.h"
#include "risk_set_pass.h"
#include "score_rows.h"

namespace tolvane {

void score_vector(const SortedRows& d, const double* beta, double* s1, double* score) {
  const index_t p = d.p;
  for (index_t k = 0; k < p; ++k) s1[k] = 0.0;
  run_best([&] {
    ScoreRows<1> rows(d, {s1}, {score});
    risk_set_blocks<1>(d, {beta}, [&](const RiskSetBlock<1>& b) { rows.add(b); });
  });
}

}  // namespace tolvane
