// The oracle: each kernel as the straightforward loop, operation by operation
// in the library's documented order, kept apart from the library so an optimised library can be
// compared with it bit for bit. Scratch comes from std::vector, not the host.
#ifndef TOLVANE_TESTS_ORACLE_H
#define TOLVANE_TESTS_ORACLE_H

#include <cmath>
#include <cstdint>
#include <vector>

namespace oracle {

using i64 = std::int64_t;

inline double linear_predictor(const double* beta, i64 p, i64 n, const double* x, double start,
                               i64 i) {
  double eta = start;
  for (i64 k = 0; k < p; ++k) eta = eta + x[i + k * n] * beta[k];
  return eta;
}

inline void par_lik(const double* beta, int p, const double* status, int n, const double* x,
                    const double* offset, double* loglik) {
  double s0 = 0.0;
  for (i64 i = i64{n} - 1; i >= 0; --i) {
    const double eta = linear_predictor(beta, p, n, x, offset[i], i);
    const double w = std::exp(eta);
    s0 = s0 + w;
    const double l = std::log(s0);
    double t = eta - l;
    t = t * status[i];
    *loglik = *loglik + t;
  }
}

inline void score_lik(const double* beta, int p, const double* status, int n, const double* x,
                      const double* offset, double* score) {
  std::vector<double> s1(p > 0 ? p : 0, 0.0);
  double s0 = 0.0;
  for (i64 i = i64{n} - 1; i >= 0; --i) {
    const double eta = linear_predictor(beta, p, n, x, offset[i], i);
    const double w = std::exp(eta);
    s0 = s0 + w;
    for (i64 k = 0; k < p; ++k) {
      s1[k] = x[i + k * n] * w + s1[k];
      score[k] = (x[i + k * n] - s1[k] / s0) * status[i] + score[k];
    }
  }
}

inline void info_lik(const double* beta, int p, const double* status, int n, const double* x,
                     const double* offset, double* info) {
  const i64 q = p > 0 ? p : 0;
  std::vector<double> s1(q, 0.0), xbar(q), s2(q * q, 0.0);
  double s0 = 0.0;
  for (i64 i = i64{n} - 1; i >= 0; --i) {
    const double eta = linear_predictor(beta, p, n, x, offset[i], i);
    const double w = std::exp(eta);
    s0 = s0 + w;
    for (i64 k = 0; k < q; ++k) {
      s1[k] = x[i + k * n] * w + s1[k];
      xbar[k] = s1[k] / s0;
    }
    for (i64 m = 0; m < q; ++m)
      for (i64 h = 0; h < q; ++h) {
        s2[m + h * q] = (x[i + m * n] * x[i + h * n]) * w + s2[m + h * q];
        info[m + h * q] = (s2[m + h * q] / s0 - xbar[m] * xbar[h]) * status[i] + info[m + h * q];
      }
  }
}

inline void likscore_lik(const double* beta1, const double* beta2, int p, const double* status,
                         int n, const double* x, double* res) {
  if (p < 0) return;
  std::vector<double> s1a(p, 0.0), s1b(p, 0.0);
  double s0a = 0.0, s0b = 0.0, lla = 0.0, llb = 0.0;
  for (i64 i = i64{n} - 1; i >= 0; --i) {
    double etaa = 0.0, etab = 0.0;
    for (i64 k = 0; k < p; ++k) {
      etaa = etaa + beta1[k] * x[i + k * n];
      etab = etab + beta2[k] * x[i + k * n];
    }
    const double wa = std::exp(etaa), wb = std::exp(etab);
    s0a = s0a + wa;
    s0b = s0b + wb;
    lla = lla + (etaa - std::log(s0a)) * status[i];
    llb = llb + (etab - std::log(s0b)) * status[i];
    for (i64 k = 0; k < p; ++k) {
      s1a[k] = x[i + k * n] * wa + s1a[k];
      s1b[k] = x[i + k * n] * wb + s1b[k];
      res[k] = (x[i + k * n] - s1a[k] / s0a) * status[i] + res[k];
      res[p + 1 + k] = (x[i + k * n] - s1b[k] / s0b) * status[i] + res[p + 1 + k];
    }
  }
  res[p] = lla;
  res[2 * i64{p} + 1] = llb;
}

// The sampler and the rearrangement, with the draws taken from a callable.
// The sampler by its definition, not by the library's loop: the first offset
// holding the least of the draws below 2.0 (a NaN draw is below nothing),
// offset 0 when no draw is below 2.0.
template <class Draw>
int my_sam(int lo, int hi, Draw&& draw) {
  if (hi < lo) return lo;
  i64 at = -1;
  double least = 0.0;
  for (i64 k = 0; k <= i64{hi} - lo; ++k) {
    const double u = draw();
    if (u < 2.0 && (at < 0 || u < least)) {
      least = u;
      at = k;
    }
  }
  return static_cast<int>(lo + (at < 0 ? 0 : at));
}

template <class Draw>
void adapt_cens(const double* status, const double* items, int n, double* arranged, Draw&& draw) {
  for (i64 k = 0; k < n; ++k) arranged[k] = items[k];
  for (i64 i = 0; i <= i64{n} - 2; ++i) {
    if (!(status[i] == 0.0)) continue;
    const i64 j = my_sam(static_cast<int>(i), n - 1, draw);
    const double moved = arranged[j];
    for (i64 k = j; k > i; --k) arranged[k] = arranged[k - 1];
    arranged[i] = moved;
  }
}

}  // namespace oracle

#endif
