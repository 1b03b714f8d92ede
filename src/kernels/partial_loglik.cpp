// Cox log partial likelihood, added to the caller's accumulator:
//   loglik <- loglik + sum_{i=0}^{n-1} status_i * (eta_i - log S0_i),
//   eta_i = offset_i + sum_k x(i,k) beta_k,   S0_i = sum_{j>=i} exp(eta_j).
// One backward pass; each row's term is added to *loglik at once (row n-1 first),
// not summed apart first, and censored rows are not skipped.
#include "isa_dispatch.h"
#include "kernels.h"
#include "risk_set_pass.h"
#include "row_terms.h"

namespace tolvane {

void partial_loglik(const SurvivalBlock& d, const double* beta, double* loglik) {
  run_best([&] {
    risk_set_pass<1, kLogRiskSum>(d, {beta}, [&](index_t i, const RiskSetRow<1>& row, NoRow) {
      *loglik = *loglik + loglik_term(row.eta[0], row.log_s0[0], d.status[i]);
    });
  });
}

}  // namespace tolvane
