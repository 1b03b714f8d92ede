// Score vector (gradient of the log partial likelihood), added into score:
//   score[k] <- score[k] + sum_i status_i * (x(i,k) - S1_i[k] / S0_i),
//   S1_i[k] = sum_{j>=i} x(j,k) exp(eta_j).
// S1 is a running sum updated in the backward pass before row i's term uses
// it; both run four covariates at a time.
#include "isa_dispatch.h"
#include "kernels.h"
#include "risk_set_pass.h"
#include "row_terms.h"

namespace tolvane {

void score_vector(const SurvivalBlock& d, const double* beta, double* s1, double* score) {
  const index_t p = d.p;
  for (index_t k = 0; k < p; ++k) s1[k] = 0.0;
  run_best([&] {
    risk_set_pass<1, kCovariateRows>(d, {beta}, [&, s1, score](index_t i,
                                                               const RiskSetRow<1>& row,
                                                               const auto& x) {
      const simd::Splat w(row.w[0]), s0(row.s0[0]), di(d.status[i]);
      simd::for_each_lane(p, [&](index_t k, auto lane) {
        using L = decltype(lane);
        score_update_at<L>(x.get(lane, k), w.in(lane), s0.in(lane), di.in(lane), s1 + k, score + k);
      });
    });
  });
}

}  // namespace tolvane
