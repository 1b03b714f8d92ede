// Log partial likelihood and score at two coefficient vectors in one pass,
// without offset (eta starts at 0.0). For vector v with record r_v (r_1 = 0,
// r_2 = p+1) of res:
//   res[r_v + k] <- res[r_v + k] + sum_i status_i * (x(i,k) - S1_i[k] / S0_i)
//   res[r_v + p]  = sum_i status_i * (eta_i - log S0_i)   (stored, not added)
// The log-likelihoods are summed from 0.0 in the order of the backward pass;
// the score updates run four covariates at a time.
#include "isa_dispatch.h"
#include "kernels.h"
#include "risk_set_pass.h"
#include "row_terms.h"

namespace tolvane {

void paired_loglik_score(const SurvivalBlock& d, const double* beta1, const double* beta2,
                         double* s1_1, double* s1_2, double* res) {
  const index_t p = d.p;
  // res holds 2p+2 doubles; a negative p leaves no room to write in.
  if (p < 0) return;
  for (index_t k = 0; k < p; ++k) {
    s1_1[k] = 0.0;
    s1_2[k] = 0.0;
  }
  double* score1 = res;
  double* score2 = res + p + 1;
  double ll1 = 0.0, ll2 = 0.0;
  run_best([&] {
    risk_set_pass<2, kCovariateRows | kLogRiskSum>(
        d, {beta1, beta2}, [&, s1_1, s1_2, score1, score2](index_t i, const RiskSetRow<2>& row,
                                                          const auto& x) {
          const double di = d.status[i];
          ll1 = ll1 + loglik_term(row.eta[0], row.log_s0[0], di);
          ll2 = ll2 + loglik_term(row.eta[1], row.log_s0[1], di);
          const simd::Splat w1(row.w[0]), w2(row.w[1]), s01(row.s0[0]), s02(row.s0[1]), d4(di);
          simd::for_each_lane(p, [&](index_t k, auto lane) {
            using L = decltype(lane);
            const auto xik = x.get(lane, k);
            score_update_at<L>(xik, w1.in(lane), s01.in(lane), d4.in(lane), s1_1 + k, score1 + k);
            score_update_at<L>(xik, w2.in(lane), s02.in(lane), d4.in(lane), s1_2 + k, score2 + k);
          });
        });
  });
  res[p] = ll1;
  res[2 * p + 1] = ll2;
}

}  // namespace tolvane
