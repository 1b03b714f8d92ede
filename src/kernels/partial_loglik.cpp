// Cox log partial likelihood, added to the caller's accumulator:
//   loglik <- loglik + sum_{i=0}^{n-1} status_i * (eta_i - log S0_i),
//   eta_i = offset_i + sum_k x(i,k) beta_k,   S0_i = sum_{j>=i} exp(eta_j).
// One backward pass; each row's term is added to the accumulator at once
// (row n-1 first), not summed apart first. A censored row's term is left
// out only where it provably adds nothing (censored_rows.h): then its
// logarithm is not taken either.
#include <cmath>

#include "counted_rows.h"
#include "isa_dispatch.h"
#include "kernels.h"
#include "risk_set_pass.h"
#include "row_terms.h"

namespace tolvane {

void partial_loglik(const SurvivalBlock& d, const double* beta, double* loglik) {
  run_best([&] {
    CensoredRows censored(loglik, 1);
    CountedRows counted;
    risk_set_blocks<1, 0>(d, {beta}, kBlockRows, [&](const RiskSetBlock<1>& b) {
      list_counted_rows(
          b, d.status, censored,
          [&](auto at) { return loglik_bracket_finite(at(b.eta[0]), at(b.s0[0])); }, counted);
      double ll = *loglik;
      for (index_t c = 0; c < counted.count; ++c) {
        const index_t r = counted.row[c];
        ll = ll + loglik_term(b.eta[0][r], std::log(b.s0[0][r]), d.status[b.first + r]);
      }
      *loglik = ll;
    });
  });
}

}  // namespace tolvane
