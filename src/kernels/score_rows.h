// The score's running sums and terms over the rows of one block of the
// backward pass, for V coefficient vectors at once: for every row i in the
// order of the pass and every covariate k,
//   S1[k]    <- x(i,k) * w_i + S1[k]
//   score[k] <- (x(i,k) - S1[k] / S0_i) * status_i + score[k]
// with the S1[k] just stored and the S0_i of row i.
//
// Each element's updates read only that element, so the block is taken a
// few covariates at a time: their S1 and score stay in registers over the
// block's rows, and the covariates come four rows at a time as a 4 x 4 tile
// of the column-major matrix (just read by the panel, so in the cache),
// transposed in registers. Every element sees the
// operations of the plain loop in its order; censored rows are stepped like
// any other, their divisions overlapping the rest of the work.
#ifndef TOLVANE_KERNELS_SCORE_ROWS_H
#define TOLVANE_KERNELS_SCORE_ROWS_H

#include <type_traits>
#include <utility>

#include "risk_set_pass.h"
#include "row_terms.h"
#include "simd.h"

namespace tolvane {

template <int V>
class ScoreRows {
 public:
  ScoreRows(const SurvivalBlock& d, double* const (&s1)[V], double* const (&score)[V]) : d_(d) {
    for (int v = 0; v < V; ++v) {
      s1_[v] = s1[v];
      score_[v] = score[v];
    }
  }

  // Every row of the block, in the order of the pass.
  void add(const RiskSetBlock<V>& b) {
    index_t k = 0;
    for (; k + kColumns <= d_.p; k += kColumns) columns<kColumns>(b, k);
    dispatch_tail(b, k, std::make_integer_sequence<int, kColumns>{});
  }

 private:
  using f64x4 = simd::f64x4;

  // Covariates taken together: two chunks for one coefficient vector, so
  // that two independent chains of sums advance at once; one for two
  // vectors, which have two chains per chunk already.
  static constexpr int kColumns = V == 1 ? 8 : 4;

  template <int... Q>
  TOLVANE_INLINE void dispatch_tail(const RiskSetBlock<V>& b, index_t k,
                                    std::integer_sequence<int, Q...>) const {
    const index_t left = d_.p - k;
    ((left == Q && Q > 0 ? columns<(Q > 0 ? Q : 1)>(b, k) : void()), ...);
  }

  // Covariates k .. k+Q-1, in NV vectors of four (the last one padded with
  // zeros, whose results are never stored); a single double when Q = 1.
  template <int Q>
  TOLVANE_INLINE void columns(const RiskSetBlock<V>& b, index_t k) const {
    constexpr int NV = (Q + 3) / 4;
    using T = std::conditional_t<Q == 1, double, f64x4>;
    T s1[V][NV], score[V][NV];
    simd::unrolled<V>([&](auto v) {
      simd::unrolled<NV>([&](auto u) {
        s1[v][u] = load<T, lanes(Q, u)>(s1_[v] + k + 4 * u);
        score[v][u] = load<T, lanes(Q, u)>(score_[v] + k + 4 * u);
      });
    });
    const double* col[Q];
    simd::unrolled<Q>([&](auto j) { col[j] = d_.x + (k + j) * d_.n; });
    auto step = [&](index_t i, const T (&xi)[NV]) {
      const index_t r = i - b.first;
      const T di = splat<T>(d_.status[i]);
      simd::unrolled<V>([&](auto v) {
        const T w = splat<T>(b.w[v][r]);
        const T s0 = splat<T>(b.s0[v][r]);
        simd::unrolled<NV>([&](auto u) { score_update(xi[u], w, s0, di, s1[v][u], score[v][u]); });
      });
    };
    index_t i = b.end;
    if constexpr (Q > 1) {
      for (; i - 4 >= b.first; i -= 4) {  // rows i-4 .. i-1, the last first
        f64x4 x[4][NV];                   // x[q][u]: row i-4+q, vector u
        simd::unrolled<NV>([&](auto u) {
          f64x4 c[4], t[4];
          simd::unrolled<4>([&](auto j) {
            if constexpr (4 * u + j < Q)
              c[j] = simd::Wide::load(col[4 * u + j] + i - 4);
            else
              c[j] = simd::Wide::splat(0.0);
          });
          simd::transpose(c[0], c[1], c[2], c[3], t[0], t[1], t[2], t[3]);
          simd::unrolled<4>([&](auto q) { x[q][u] = t[q]; });
        });
        simd::unrolled<4>([&](auto q) { step(i - 1 - q, x[3 - q]); });
      }
    }
    for (--i; i >= b.first; --i) {
      T xi[NV];
      simd::unrolled<NV>([&](auto u) { xi[u] = row_at<Q, 4 * u>(col, i); });
      step(i, xi);
    }
    simd::unrolled<V>([&](auto v) {
      simd::unrolled<NV>([&](auto u) {
        store<T, lanes(Q, u)>(s1_[v] + k + 4 * u, s1[v][u]);
        store<T, lanes(Q, u)>(score_[v] + k + 4 * u, score[v][u]);
      });
    });
  }

  // Columns of Q in vector u.
  static constexpr int lanes(int q, int u) { return q - 4 * u < 4 ? q - 4 * u : 4; }

  // A row's weight, risk-set sum or status, in every lane of T: broadcast
  // where it is used (a load either way, and nothing stored ahead of it).
  template <class T>
  static TOLVANE_INLINE T splat(double s) {
    if constexpr (std::is_same_v<T, double>)
      return s;
    else
      return simd::Wide::splat(s);
  }

  // L elements from p: a double, or lanes 0 .. L-1 of a vector.
  template <class T, int L>
  static TOLVANE_INLINE T load(const double* p) {
    if constexpr (std::is_same_v<T, double>) {
      return *p;
    } else if constexpr (L == 4) {
      return simd::Wide::load(p);
    } else {
      f64x4 t = simd::Wide::splat(0.0);
      simd::unrolled<L>([&](auto j) { t.v[int(j)] = p[j]; });
      return t;
    }
  }

  template <class T, int L>
  static TOLVANE_INLINE void store(double* p, const T& t) {
    if constexpr (std::is_same_v<T, double>)
      *p = t;
    else if constexpr (L == 4)
      simd::Wide::store(p, t);
    else
      simd::unrolled<L>([&](auto j) { p[j] = t.v[int(j)]; });
  }

  // Row i of columns J .. of the Q columns, in one vector.
  template <int Q, int J>
  static TOLVANE_INLINE auto row_at(const double* const (&col)[Q], index_t i) {
    if constexpr (Q == 1) {
      return col[0][i];
    } else {
      f64x4 t = simd::Wide::splat(0.0);
      simd::unrolled<lanes(Q, J / 4)>([&](auto j) { t.v[int(j)] = col[J + j][i]; });
      return t;
    }
  }

  const SurvivalBlock& d_;
  double* s1_[V];
  double* score_[V];
};

}  // namespace tolvane

#endif
