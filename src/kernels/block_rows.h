// The rows of one block of the backward pass, prepared before they are
// visited: for rows first .. end-1 of the data,
//   eta_v(i) = start_i + x(i,0) b_v[0] + x(i,1) b_v[1] + ... + x(i,p-1) b_v[p-1]
// (start_i = offset[i], or 0.0 without offset; each product rounded, then
// added, k ascending), for each of V coefficient vectors b_v.
//
// The covariate matrix is column-major, so the block is read column by
// column, four columns and four rows at a time: contiguous loads, and four
// independent sums (one per row) in the lanes of one vector, each in its own
// order. On request the same loads give a row-major copy of the block (a
// 4 x 4 transpose per load; rows padded with zeros to a multiple of four),
// for kernels that step across the covariates of a row, and tell whether
// every covariate lies within +-kCovariateBound (censored_rows.h). When p is
// too large for the copy to hold one row, rows are read in place (stride n).
#ifndef TOLVANE_KERNELS_BLOCK_ROWS_H
#define TOLVANE_KERNELS_BLOCK_ROWS_H

#include <algorithm>

#include "censored_rows.h"
#include "simd.h"
#include "survival_block.h"

namespace tolvane {

constexpr index_t kBlockRows = 256;        // rows per block at most
constexpr index_t kRowCopyDoubles = 4096;  // the row-major copy: 32 KiB

// Covariates of one row copied in row order: x(i,k) at x[k].
struct CopiedRow {
  const double* x;
  TOLVANE_INLINE double get(simd::Narrow, index_t k) const { return x[k]; }
  TOLVANE_INLINE simd::f64x4 get(simd::Wide, index_t k) const { return simd::Wide::load(x + k); }
};

// Covariates of one row read in place: x(i,k) at x[k * stride].
struct StridedRow {
  const double* x;
  index_t stride;
  TOLVANE_INLINE double get(simd::Narrow, index_t k) const { return x[k * stride]; }
  TOLVANE_INLINE simd::f64x4 get(simd::Wide, index_t k) const {
    const double* c = x + k * stride;
    return {simd::raw_f64x4{c[0], c[stride], c[2 * stride], c[3 * stride]}};
  }
};

template <int V, bool kCopy, bool kCheck>
class BlockRows {
 public:
  explicit BlockRows(const SurvivalBlock& d)
      : d_(d),
        stride_((std::max<index_t>(d.p, 0) + 3) / 4 * 4),
        copied_(kCopy && stride_ <= kRowCopyDoubles) {}

  // Rows per block.
  index_t capacity() const {
    return copied_ && stride_ > 0 ? std::min(kBlockRows, kRowCopyDoubles / stride_) : kBlockRows;
  }
  bool copied() const { return copied_; }

  // Prepares rows first .. end-1 (at most capacity()); returns whether all
  // their covariates lie within +-kCovariateBound (true when unchecked).
  bool fill(const double* const (&beta)[V], index_t first, index_t end) {
    first_ = first;
    const index_t len = end - first;
    for (int v = 0; v < V; ++v) {
      if (d_.offset)
        std::copy(d_.offset + first, d_.offset + end, eta_[v]);
      else
        std::fill(eta_[v], eta_[v] + len, 0.0);
    }
    bool within = true;
    index_t k = 0;
    for (; k + 4 <= d_.p; k += 4) within = add_columns<4>(beta, k, len) && within;
    switch (d_.p - k) {
      case 3: return add_columns<3>(beta, k, len) && within;
      case 2: return add_columns<2>(beta, k, len) && within;
      case 1: return add_columns<1>(beta, k, len) && within;
      default: return within;
    }
  }

  double eta(int v, index_t i) const { return eta_[v][i - first_]; }
  CopiedRow copied_row(index_t i) const { return {rows_ + (i - first_) * stride_}; }
  StridedRow strided_row(index_t i) const { return {d_.x + i, d_.n}; }

 private:
  // Columns k .. k+Q-1 into eta (in column order) and into the copy.
  template <int Q>
  TOLVANE_INLINE bool add_columns(const double* const (&beta)[V], index_t k, index_t len) {
    using simd::f64x4;
    using simd::unrolled;
    using simd::Wide;
    const double* col[Q];
    double coef[V][Q];
    f64x4 coef4[V][Q];
    unrolled<Q>([&](auto j) {
      col[j] = d_.x + first_ + (k + j) * d_.n;
      unrolled<V>([&](auto v) {
        coef[v][j] = beta[v][k + j];
        coef4[v][j] = Wide::splat(coef[v][j]);
      });
    });
    const index_t stride = stride_;
    const bool copied = kCopy && copied_;
    double* const rows = rows_;
    simd::Mask4 within;
    bool scalars_within = true;
    index_t b = 0;
    for (; b + 4 <= len; b += 4) {
      f64x4 c[4] = {Wide::splat(0.0), Wide::splat(0.0), Wide::splat(0.0), Wide::splat(0.0)};
      unrolled<Q>([&](auto j) { c[j] = Wide::load(col[j] + b); });
      unrolled<V>([&](auto v) {
        f64x4 e = Wide::load(eta_[v] + b);
        unrolled<Q>([&](auto j) { e = e + c[j] * coef4[v][j]; });
        Wide::store(eta_[v] + b, e);
      });
      if constexpr (kCheck)
        unrolled<Q>([&](auto j) { within.keep_within(c[j], kCovariateBound); });
      if (copied) {
        f64x4 r[4];
        simd::transpose(c[0], c[1], c[2], c[3], r[0], r[1], r[2], r[3]);
        double* dst = rows + b * stride + k;
        unrolled<4>([&](auto q) { Wide::store(dst + q * stride, r[q]); });
      }
    }
    for (; b < len; ++b) {
      double* dst = rows + b * stride + k;
      unrolled<Q>([&](auto j) {
        const double xv = col[j][b];
        unrolled<V>([&](auto v) { eta_[v][b] = eta_[v][b] + xv * coef[v][j]; });
        if constexpr (kCheck)
          scalars_within = scalars_within && xv <= kCovariateBound && xv >= -kCovariateBound;
        if (copied) dst[j] = xv;
      });
      if (copied)
        for (int j = Q; j < 4; ++j) dst[j] = 0.0;
    }
    return !kCheck || (scalars_within && within.all());
  }

  const SurvivalBlock& d_;
  const index_t stride_;
  const bool copied_;
  index_t first_ = 0;
  double eta_[V][kBlockRows];
  double rows_[kCopy ? kRowCopyDoubles : 4];
};

// Prefetches the covariates of the rows before a block (the next block to
// be visited) into the second-level cache, a few cache lines at a time, so
// that the loads spread over the arithmetic of the current block: the pass
// walks the data backwards, which the hardware does not foresee across many
// columns.
class PrefetchBefore {
 public:
  PrefetchBefore(const SurvivalBlock& d, index_t first, index_t rows)
      : rows_(first - std::max<index_t>(0, first - rows)),
        n_(d.n),
        columns_left_(rows_ > 0 ? std::max<index_t>(d.p, 0) : 0) {
    if (columns_left_ == 0) return;
    line_ = d.x + (first - rows_);
    column_end_ = d.x + first;
  }

  void some(index_t lines) {
    for (; lines > 0 && columns_left_ > 0; --lines) {
      __builtin_prefetch(line_, 0, 2);
      if (column_end_ - line_ > 8) {
        line_ += 8;
      } else if (--columns_left_ > 0) {  // the same rows of the next column
        column_end_ += n_;
        line_ = column_end_ - rows_;
      }
    }
  }

 private:
  const index_t rows_, n_;
  index_t columns_left_;
  const double* line_ = nullptr;
  const double* column_end_ = nullptr;
};

}  // namespace tolvane

#endif
