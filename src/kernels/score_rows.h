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

#include "risk_set_pass.h"
#include "row_terms.h"
#include "simd.h"

namespace tolvane {

template <int V>
class ScoreRows {
 public:
  ScoreRows(const SortedRows& d, double* const (&s1)[V], double* const (&score)[V]) : d_(d) {
    for (int v = 0; v < V; ++v) {
      s1_[v] = s1[v];
      score_[v] = score[v];
    }
  }

  // Every row of the block, in the order of the pass.
  void add(const RiskSetBlock<V>& b) {
    simd::groups_up<kColumns>(d_.p, [&](index_t k, auto q) TOLVANE_INLINE_BODY { columns<q>(b, k); });
  }

 private:
  using f64x4 = simd::f64x4;

  // Covariates taken together: two chunks for one coefficient vector, so
  // that two independent chains of sums advance at once; one for two
  // vectors, which have two chains per chunk already.
  static constexpr int kColumns = V == 1 ? 8 : 4;

  // Vector u of Q covariates: four lanes, fewer in the last one; a single
  // double when Q = 1.
  template <int Q, int U>
  using Chunk =
      std::conditional_t<Q == 1, simd::Narrow, simd::Lanes<(Q - 4 * U < 4 ? Q - 4 * U : 4)>>;

  // Covariates k .. k+Q-1, in NV vectors of four (the last one partial, its
  // idle lanes never stored).
  template <int Q>
  TOLVANE_INLINE void columns(const RiskSetBlock<V>& b, index_t k) const {
    constexpr int NV = (Q + 3) / 4;
    using T = std::conditional_t<Q == 1, double, f64x4>;
    // A row's weight, risk-set sum or status, in every lane of T: broadcast
    // where it is used (a load either way, and nothing stored ahead of it).
    using Broadcast = std::conditional_t<Q == 1, simd::Narrow, simd::Wide>;
    T s1[V][NV], score[V][NV];
    simd::unrolled<V>([&](auto v) {
      simd::unrolled<NV>([&](auto u) {
        s1[v][u] = Chunk<Q, u>::load(s1_[v] + k + 4 * u);
        score[v][u] = Chunk<Q, u>::load(score_[v] + k + 4 * u);
      });
    });
    const double* col[Q];
    simd::unrolled<Q>([&](auto j) { col[j] = d_.x + (k + j) * d_.n; });
    auto step = [&](index_t i, const T (&xi)[NV]) {
      const index_t r = i - b.first;
      const T di = Broadcast::splat(d_.status[i]);
      simd::unrolled<V>([&](auto v) {
        const T w = Broadcast::splat(b.w[v][r]);
        const T s0 = Broadcast::splat(b.s0[v][r]);
        simd::unrolled<NV>([&](auto u) {
          add_weighted(xi[u], w, s1[v][u]);
          add_score_term(xi[u], s1[v][u], s0, di, score[v][u]);
        });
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
    for (--i; i >= b.first; --i) {  // the rows left, one at a time
      T xi[NV];
      simd::unrolled<NV>([&](auto u) { xi[u] = Chunk<Q, u>::load(col[4 * u] + i, d_.n); });
      step(i, xi);
    }
    simd::unrolled<V>([&](auto v) {
      simd::unrolled<NV>([&](auto u) {
        Chunk<Q, u>::store(s1_[v] + k + 4 * u, s1[v][u]);
        Chunk<Q, u>::store(score_[v] + k + 4 * u, score[v][u]);
      });
    });
  }

  const SortedRows& d_;
  double* s1_[V];
  double* score_[V];
};

}  // namespace tolvane

#endif
