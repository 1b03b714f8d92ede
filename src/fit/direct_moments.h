// The information in its direct form, the one info_lik computes: the
// risk-set sums S2 (and, for Efron's groups, T2 over a group's events) kept
// row by row, and each event's or layer's term
//   info <- (S2[m,h]/S0 - xbar[m] xbar[h]) * dw + info
//   info <- ((S2[m,h] - f T2[m,h]) / D - a[m] a[h]) * M + info   (a layer, newton_pass.cpp)
// formed at once: p(p+1)/2 true divisions per event. Without ties, weights
// or strata the pass gives info_lik's bits. Consecutive groups of one row
// share the loads and stores of the matrix in pairs (matrix_rows.h); a
// censored row's update is left out where censored_rows.h proves it adds
// nothing.
#ifndef TOLVANE_FIT_DIRECT_MOMENTS_H
#define TOLVANE_FIT_DIRECT_MOMENTS_H

#include "../kernels/censored_rows.h"
#include "../kernels/matrix_rows.h"
#include "../kernels/row_terms.h"
#include "../kernels/simd.h"
#include "column_threads.h"
#include "pass_rows.h"

namespace tolvane {

class DirectMoments {
 public:
  DirectMoments(PassSums& sums, double* info, bool upper_only, ColumnRange columns)
      : sums_(sums),
        info_(info),
        matrix_{sums.p, upper_only, columns.begin, columns.end, sums.s.s2, info},
        info_rows_(info + columns.begin * sums.p, (columns.end - columns.begin) * sums.p),
        may_skip_(sums.p >= kSkipFromCovariates) {}

  // S2 of a new stratum from zero.
  void clear() {
    std::fill(sums_.s.s2 + matrix_.begin * sums_.p, sums_.s.s2 + matrix_.end * sums_.p, 0.0);
  }

  void row_weight(index_t, double) {}
  // The score's terms are formed for every row, as score_lik forms them.
  bool leaves_out(const PassRow&) { return false; }

  void block(index_t, index_t) {}

  // Where a row of one group puts its covariates (row i's, copied) and
  // means: the second slot while another row waits.
  const double* single_x(index_t i) const {
    double* const x = sums_.s.x_row + (waiting_ ? sums_.p : 0);
    sums_.copy_row(i, x);
    return x;
  }
  double* xbar_slot() const { return sums_.s.xbar + (waiting_ ? sums_.p : 0); }
  // A tied row's covariates, where tied_row reads them.
  const double* tied_x(index_t i) const {
    sums_.copy_row(i, sums_.s.x_row);
    return sums_.s.x_row;
  }

  // A group of one row; its matrix update waits for the next such row's.
  void single(const PassRow& row, const double* x, double* xbar) {
    const bool term =
        !(may_skip_ && info_rows_.skips(row.dw, brackets_finite(row.bounded, row.s0)));
    const MatrixRow<CopiedRow> next{row.r, row.s0, row.dw, CopiedRow{x}, xbar};
    if (!waiting_) {
      pending_ = next;
      pending_term_ = term;
      waiting_ = true;
      return;
    }
    waiting_ = false;
    const MatrixRow<CopiedRow> rows[2] = {pending_, next};
    add_matrix_rows(matrix_, pending_term_, term, rows);
  }

  // The matrix update of a row left waiting, alone.
  void flush() {
    if (!waiting_) return;
    waiting_ = false;
    const MatrixRow<CopiedRow> rows[1] = {pending_};
    add_matrix_rows(matrix_, pending_term_, rows);
  }

  // A tied row (covariates in s.x_row) into S2, and into T2 if an event of
  // an Efron group (kLayered).
  template <bool kLayered>
  TOLVANE_INLINE void tied_row(double r) {
    const NewtonScratch& s = sums_.s;
    const index_t p = sums_.p;
    const simd::f64x4 rv = simd::Wide::splat(r);
    for (index_t h = matrix_.begin; h < matrix_.end; ++h) {
      const simd::f64x4 xh = simd::Wide::splat(s.x_row[h]);
      double* const s2h = s.s2 + h * p;
      double* const t2h = kLayered ? s.t2 + h * p : nullptr;
      simd::groups_up<4>(matrix_.length(h), [&](index_t m, auto width) TOLVANE_INLINE_BODY {
        using L = simd::Lanes<width>;
        const auto x = L::load(s.x_row + m);
        auto s2 = L::load(s2h + m);
        add_cross_product(x, xh, rv, s2);
        L::store(s2h + m, s2);
        if constexpr (kLayered) {
          auto t2 = L::load(t2h + m);
          add_cross_product(x, xh, rv, t2);
          L::store(t2h + m, t2);
        }
      });
    }
  }

  void clear_group(Ties ties) {
    if (ties == Ties::efron)
      std::fill(sums_.s.t2 + matrix_.begin * sums_.p, sums_.s.t2 + matrix_.end * sums_.p, 0.0);
  }

  // One layer's terms, its means a in s.xbar; without kShifted S2 itself.
  template <bool kShifted>
  void layer(double f, double den, double mean_weight) {
    const NewtonScratch& s = sums_.s;
    const index_t p = sums_.p;
    const simd::f64x4 fv = simd::Wide::splat(f), denv = simd::Wide::splat(den),
                      mw = simd::Wide::splat(mean_weight);
    for (index_t h = matrix_.begin; h < matrix_.end; ++h) {
      const simd::f64x4 a_h = simd::Wide::splat(s.xbar[h]);
      const double* const s2h = s.s2 + h * p;
      const double* const t2h = kShifted ? s.t2 + h * p : nullptr;
      double* const infoh = info_ + h * p;
      simd::groups_up<4>(matrix_.length(h), [&](index_t m, auto width) TOLVANE_INLINE_BODY {
        using L = simd::Lanes<width>;
        auto s2 = L::load(s2h + m);
        if constexpr (kShifted) s2 = layer_sum(s2, fv, L::load(t2h + m));
        auto info = L::load(infoh + m);
        add_information_term(s2, denv, L::load(s.xbar + m), a_h, mw, info);
        L::store(infoh + m, info);
      });
    }
  }

  // After a group's terms: rows left out later must still find
  // accumulators that absorb a zero.
  void group_done(index_t, index_t) {
    info_rows_.also(info_ + matrix_.begin * sums_.p, (matrix_.end - matrix_.begin) * sums_.p);
  }

  void finish() { flush(); }

 private:
  PassSums& sums_;
  double* const info_;
  const MatrixColumns matrix_;
  CensoredRows info_rows_;
  const bool may_skip_;
  MatrixRow<CopiedRow> pending_{};
  bool pending_term_ = false;
  bool waiting_ = false;
};

}  // namespace tolvane

#endif
