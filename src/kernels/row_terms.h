// Per-row terms of the Cox partial likelihood and its derivatives, each written
// once and shared by the kernels. Every operation is rounded by itself in the
// order written; the quotient by S0 is a true division. The updates take T =
// double or four lanes of simd.h (each lane then computes the scalar
// expression for its own element, bit for bit).
#ifndef TOLVANE_KERNELS_ROW_TERMS_H
#define TOLVANE_KERNELS_ROW_TERMS_H

#include "simd.h"

namespace tolvane {

// Log-likelihood term of row i: (eta_i - log S0_i) * status_i, given log S0_i.
inline double loglik_term(double eta, double log_s0, double d) {
  const double t = eta - log_s0;
  return t * d;
}

// Running risk-set sum of covariate k: S1[k] = x(i,k) * w_i + S1[k].
template <class T>
TOLVANE_INLINE void add_weighted(const T& xik, const T& w, T& s1) {
  s1 = xik * w + s1;
}

// Score term of covariate k: score[k] = (x(i,k) - S1[k] / S0_i) * status_i + score[k].
template <class T>
TOLVANE_INLINE void add_score_term(const T& xik, const T& s1, const T& s0, const T& d, T& score) {
  score = (xik - s1 / s0) * d + score;
}

// Running cross-product sum: S2[m,h] = (x(i,m) * x(i,h)) * w_i + S2[m,h].
template <class T>
TOLVANE_INLINE void add_cross_product(const T& xim, const T& xih, const T& w, T& s2) {
  s2 = (xim * xih) * w + s2;
}

// Information term: info[m,h] = (S2[m,h] / S0_i - xbar[m] * xbar[h]) * status_i + info[m,h].
template <class T>
TOLVANE_INLINE T information_term(const T& s2, const T& s0, const T& xbar_m, const T& xbar_h,
                                  const T& d) {
  return (s2 / s0 - xbar_m * xbar_h) * d;
}
template <class T>
TOLVANE_INLINE void add_information_term(const T& s2, const T& s0, const T& xbar_m,
                                         const T& xbar_h, const T& d, T& info) {
  info = information_term(s2, s0, xbar_m, xbar_h, d) + info;
}

}  // namespace tolvane

#endif
