// Score vector (gradient of the log partial likelihood), added into score:
//   score[k] <- score[k] + sum_i status_i * (x(i,k) - S1_i[k] / S0_i),
//   S1_i[k] = sum_{j>=i} x(j,k) exp(eta_j).
// S1 is a running sum updated in the backward pass before row i's term uses it.
#include "kernels.h"
#include "risk_set_pass.h"
#include "row_terms.h"

namespace tolvane {

void score_vector(const SurvivalBlock& d, const double* beta, double* s1, double* score) {
  for (index_t k = 0; k < d.p; ++k) s1[k] = 0.0;
  risk_set_pass<1>(d, {beta}, [&](index_t i, const RiskSetRow<1>& row) {
    const double di = d.status[i];
    for (index_t k = 0; k < d.p; ++k)
      score_update(d.cov(i, k), row.w[0], row.s0[0], di, s1[k], score[k]);
  });
}

}  // namespace tolvane
