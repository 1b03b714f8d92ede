// Cox log partial likelihood, added to the caller's accumulator:
//   loglik <- loglik + sum_{i=0}^{n-1} status_i * (eta_i - log S0_i),
//   eta_i = offset_i + sum_k x(i,k) beta_k,   S0_i = sum_{j>=i} exp(eta_j).
// One backward pass; each row's term is added to the accumulator at once
// (row n-1 first), not summed apart first (loglik_rows.h). A censored row's
// term is left out only where it provably adds nothing: then its logarithm
// is not taken either.
#include "isa_dispatch.h"
#include "kernels.h"
#include "loglik_rows.h"
#include "risk_set_pass.h"

namespace tolvane {

void partial_loglik(const SortedRows& d, const double* beta, double* loglik) {
  double ll[1] = {*loglik};
  run_best([&] {
    LoglikRows<1> terms(ll);
    risk_set_blocks<1>(d, {beta}, [&](const RiskSetBlock<1>& b) { terms.add(b, d.status); });
  });
  *loglik = ll[0];
}

}  // namespace tolvane
