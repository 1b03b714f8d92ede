// Observed information matrix (minus the Hessian), added into info (p x p,
// column-major, element (m,h) at m + h*p):
//   info[m,h] <- info[m,h] + sum_i status_i * (S2_i[m,h] / S0_i - xbar_i[m] * xbar_i[h]),
//   S1_i[k] = sum_{j>=i} x(j,k) w_j,  xbar_i[k] = S1_i[k] / S0_i,
//   S2_i[m,h] = sum_{j>=i} (x(j,m) x(j,h)) w_j.
// The backward pass updates S1, then xbar (all p before any is read), then for
// every (m,h), m outer and h inner, S2 and info. All p*p elements are computed:
// (m,h) and (h,m) get identical increments, so a symmetric info stays symmetric.
#include "kernels.h"
#include "risk_set_pass.h"

namespace tolvane {

void information_matrix(const SurvivalBlock& d, const double* beta, double* s1, double* xbar,
                        double* s2, double* info) {
  const index_t p = d.p;
  for (index_t m = 0; m < p; ++m) {
    s1[m] = 0.0;
    for (index_t h = 0; h < p; ++h) s2[m + h * p] = 0.0;
  }
  risk_set_pass<1>(d, {beta}, [&](index_t i, const RiskSetRow<1>& row) {
    if (p <= 0) return;
    const double w = row.w[0], s0 = row.s0[0], di = d.status[i];
    for (index_t k = 0; k < p; ++k) {
      s1[k] = d.cov(i, k) * w + s1[k];
      xbar[k] = s1[k] / s0;
    }
    for (index_t m = 0; m < p; ++m) {
      const double xm = d.cov(i, m);
      for (index_t h = 0; h < p; ++h) {
        const index_t e = m + h * p;
        s2[e] = (xm * d.cov(i, h)) * w + s2[e];
        info[e] = (s2[e] / s0 - xbar[m] * xbar[h]) * di + info[e];
      }
    }
  });
}

}  // namespace tolvane
