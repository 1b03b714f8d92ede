// Per-row terms of the Cox partial likelihood and its derivatives, each written
// once and shared by the kernels. Every operation is rounded by itself in the
// order written; the quotient by S0 is a true division.
#ifndef TOLVANE_KERNELS_ROW_TERMS_H
#define TOLVANE_KERNELS_ROW_TERMS_H

#include <cmath>

namespace tolvane {

// Log-likelihood term of row i: (eta_i - log S0_i) * status_i.
inline double loglik_term(double eta, double s0, double d) {
  const double t = eta - std::log(s0);
  return t * d;
}

// Score update of covariate k at row i:
//   S1[k] += x(i,k) * w_i;   score[k] += (x(i,k) - S1[k] / S0_i) * status_i
inline void score_update(double xik, double w, double s0, double d, double& s1, double& score) {
  s1 = xik * w + s1;
  score = (xik - s1 / s0) * d + score;
}

}  // namespace tolvane

#endif
