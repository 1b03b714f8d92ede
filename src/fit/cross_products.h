// Weighted cross-products of rows: for the columns h of a range and m <= h
// (the upper triangle, and a few elements below it),
//   C[m,h] = sum_i c_i x(i,m) x(i,h)
// over rows handed in blocks of block_rows() rows at most, in a fixed order.
// The information's cross-product form (hazard_moments.h) takes it twice:
// over the fit's rows, and over the means of its events.
//
// How: each block's columns x(i,k) and weighted columns y(i,h) = c_i x(i,h)
// are packed once, side by side in about 16 KiB (so that they stay in the
// first-level cache while every tile reads them; read from their place, the
// tiles waited on the second level), rows padded to whole vectors with
// zeros. Then for tiles of four m by two h the products x(i,m) * y(i,h) are
// summed in registers over the block's rows four at a time, row r in lane
// r % 4 (no fused multiply-add), and each lane added to the lane of a
// panel's sum; every kPanelBlocks blocks the panel's lanes are added as
// (l0 + l1) + (l2 + l3) to the total. Each element's sums run in an order
// fixed by n and p alone, not by the range of columns (threads), the tiling
// or the instruction set (both paths of isa_dispatch.h compute the same
// lanes). The three levels bound the rounding error by about (block_rows()
// / 4 + kPanelBlocks + 2 + blocks / kPanelBlocks) u times the sum of the
// terms' magnitudes, u = 2^-53, where one running sum over 1e7 rows would
// allow 1e7 u.
#ifndef TOLVANE_FIT_CROSS_PRODUCTS_H
#define TOLVANE_FIT_CROSS_PRODUCTS_H

#include <algorithm>
#include <vector>

#include "../kernels/panel_rows.h"
#include "../kernels/simd.h"
#include "../kernels/sorted_rows.h"

namespace tolvane {

constexpr index_t kPackedBytes = 16384;  // a block's packed columns, x and y
constexpr index_t kPanelBlocks = 256;    // blocks summed before the total

class CrossProducts {
 public:
  // Columns [begin, end) of a p x p sum, all zero.
  CrossProducts(index_t p, index_t begin, index_t end)
      : p_(p),
        begin_(begin),
        end_(end),
        rows_(std::clamp<index_t>(kPackedBytes / (16 * std::max<index_t>(p, 1)) / 4 * 4, 8, 512)),
        total_(static_cast<std::size_t>(p * p), 0.0),
        lanes_(4 * total_.size(), 0.0),
        x_(static_cast<std::size_t>(end * rows_)),
        y_(static_cast<std::size_t>((end - begin) * rows_)) {}

  // Rows in a block at most (a multiple of 4, fixed by p).
  index_t block_rows() const { return rows_; }

  // Rows r = 0 .. rows-1 (rows <= block_rows()): x(r,k) at x[r + k * ld],
  // weight c[r]. Columns 0 .. end-1 are read.
  TOLVANE_INLINE void add_block(const double* x, index_t ld, index_t rows, const double* c) {
    const index_t padded = (rows + 3) / 4 * 4;
    for (index_t k = 0; k < end_; ++k) {
      const double* const from = x + k * ld;
      double* const xk = x_.data() + k * rows_;
      std::copy(from, from + rows, xk);
      std::fill(xk + rows, xk + padded, 0.0);
      if (k < begin_) continue;
      double* const yk = y_.data() + (k - begin_) * rows_;
      simd::groups_up<4>(rows, [&](index_t r, auto width) TOLVANE_INLINE_BODY {
        using L = simd::Lanes<width>;
        L::store(yk + r, L::load(c + r) * L::load(xk + r));
      });
      std::fill(yk + rows, yk + padded, 0.0);
    }
    for (index_t h0 = begin_; h0 < end_; h0 += 2) {
      const int th = end_ - h0 >= 2 ? 2 : 1;
      const index_t m_count = std::min(h0 + th, p_);
      index_t m0 = 0;
      for (; m0 + 4 <= m_count; m0 += 4) add_tile(4, th, padded, m0, h0);
      if (m0 < m_count) add_tile(static_cast<int>(m_count - m0), th, padded, m0, h0);
    }
    if (++blocks_ == kPanelBlocks) fold();
  }

  // Rows 0 .. n-1 of an n-row column-major x, weights c, a panel at a
  // time: the panel's columns copied first, each in one run (read from
  // memory in runs of a block's rows, as many as there are columns, the
  // blocks waited on memory for most of their time).
  TOLVANE_INLINE void add_rows(const double* x, index_t n, const double* c) {
    if (end_ <= begin_) return;
    const index_t panel_rows = panel_rows_for(p_, rows_);
    panel_.resize(static_cast<std::size_t>(panel_rows * end_));
    for (index_t first = 0; first < n; first += panel_rows) {
      const index_t rows = std::min(panel_rows, n - first);
      for (index_t k = 0; k < end_; ++k)
        std::copy(x + first + k * n, x + first + k * n + rows, panel_.data() + k * panel_rows);
      for (index_t b = 0; b < rows; b += rows_)
        add_block(panel_.data() + b, panel_rows, std::min(rows_, rows - b), c + first + b);
    }
  }

  // The sums so far: element (m,h) at m + h p for the columns of the range.
  const double* sums() {
    fold();
    return total_.data();
  }

 private:
  TOLVANE_INLINE void add_tile(int tm, int th, index_t rows, index_t m0, index_t h0) {
    switch (4 * th + tm) {
      case 9: return tile<1, 2>(rows, m0, h0);
      case 10: return tile<2, 2>(rows, m0, h0);
      case 11: return tile<3, 2>(rows, m0, h0);
      case 12: return tile<4, 2>(rows, m0, h0);
      case 5: return tile<1, 1>(rows, m0, h0);
      case 6: return tile<2, 1>(rows, m0, h0);
      case 7: return tile<3, 1>(rows, m0, h0);
      default: return tile<4, 1>(rows, m0, h0);
    }
  }

  // Elements (m0 .. m0+TM-1) x (h0 .. h0+TH-1) over the block's rows (a
  // multiple of 4), in registers, then into the panel's lanes.
  template <int TM, int TH>
  TOLVANE_INLINE void tile(index_t rows, index_t m0, index_t h0) {
    using simd::f64x4;
    using simd::Wide;
    f64x4 acc[TM][TH];
    simd::unrolled<TM>([&](auto a) {
      simd::unrolled<TH>([&](auto b) { acc[a][b] = Wide::splat(0.0); });
    });
    const double* const x = x_.data() + m0 * rows_;
    const double* const y = y_.data() + (h0 - begin_) * rows_;
    for (index_t r = 0; r < rows; r += 4) {
      f64x4 xm[TM];
      simd::unrolled<TM>([&](auto a) { xm[a] = Wide::load(x + a * rows_ + r); });
      simd::unrolled<TH>([&](auto b) {
        const f64x4 yh = Wide::load(y + b * rows_ + r);
        simd::unrolled<TM>([&](auto a) { acc[a][b] = acc[a][b] + xm[a] * yh; });
      });
    }
    simd::unrolled<TM>([&](auto a) {
      simd::unrolled<TH>([&](auto b) {
        double* const e = lanes_.data() + 4 * ((m0 + a) + (h0 + b) * p_);
        Wide::store(e, Wide::load(e) + acc[a][b]);
      });
    });
  }

  void fold() {
    for (index_t e = begin_ * p_; e < end_ * p_; ++e) {
      double* const v = lanes_.data() + 4 * e;
      total_[e] = total_[e] + ((v[0] + v[1]) + (v[2] + v[3]));
      std::fill(v, v + 4, 0.0);
    }
    blocks_ = 0;
  }

  const index_t p_, begin_, end_;
  const index_t rows_;  // rows of a block at most
  std::vector<double> total_;
  std::vector<double> lanes_;       // the four lanes of each of the panel's sums
  std::vector<double> panel_;       // add_rows' panel of rows, column-major
  std::vector<double> x_, y_;       // the block's columns, rows_ apart
  index_t blocks_ = 0;              // blocks in the panel
};

}  // namespace tolvane

#endif
