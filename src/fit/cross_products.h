// Weighted cross-products of rows: for the columns h of a range and m <= h
// (the upper triangle; a range of columns that does not start at a multiple of
// three also sums a few elements below it),
//   C[m,h] = sum_i c_i x(i,m) x(i,h)
// over rows handed in blocks of block_rows() rows at most, in a fixed order.
// The information's cross-product form (hazard_moments.h) takes it twice:
// over the fit's rows, and over the means of its events.
//
// How: each block's columns x(i,k) and weighted columns y(i,h) = c_i x(i,h)
// are packed once, in one walk, side by side in about 128 KiB (they stay in
// the second-level cache while every tile reads them; read from their place,
// columns n apart, the tiles waited on the cache's conflicts), rows padded
// to whole vectors with zeros. Then for tiles of three m by three h the
// products x(i,m) * y(i,h) are summed in nine registers over the block's
// rows four at a time, row r in lane r % 4 (no fused multiply-add), and each
// lane added to the lane of a panel's sum; every kPanelBlocks blocks the
// panel's lanes are added as (l0 + l1) + (l2 + l3) to the total. Measured
// (row_products in bench/newton_pass_bench.cpp), three by three tiles over
// long blocks ran at about twice the rate of four by two over 48 rows: the
// adds of a tile's lanes, made once per block, were a third of the work.
// Each element's sums run in an order fixed by n and p alone, not by the
// range of columns (threads), the tiling or the instruction set (both paths
// of isa_dispatch.h compute the same lanes). The three levels bound the
// rounding error by about (block_rows() / 4 + kPanelBlocks + 2 + blocks /
// kPanelBlocks) u times the sum of the terms' magnitudes, u = 2^-53, where
// one running sum over 1e7 rows would allow 1e7 u.
#ifndef TOLVANE_FIT_CROSS_PRODUCTS_H
#define TOLVANE_FIT_CROSS_PRODUCTS_H

#include <algorithm>
#include <vector>

#include "../kernels/simd.h"
#include "../kernels/sorted_rows.h"

namespace tolvane {

constexpr index_t kPackedBytes = 131072;  // a block's packed columns, x and y
constexpr index_t kPanelBlocks = 256;    // blocks summed before the total
constexpr index_t kTile = 3;             // a tile: kTile elements m by kTile h, in registers

class CrossProducts {
 public:
  // Columns [begin, end) of a p x p sum, all zero.
  CrossProducts(index_t p, index_t begin, index_t end)
      : p_(p),
        begin_(begin),
        end_(end),
        rows_(block_rows_for(p)),
        total_(static_cast<std::size_t>(p * p), 0.0),
        lanes_(4 * total_.size(), 0.0),
        x_(static_cast<std::size_t>(end * rows_)),
        y_(static_cast<std::size_t>((end - begin) * rows_)) {}

  // Rows in a block at most (a multiple of 4, fixed by p).
  static index_t block_rows_for(index_t p) {
    return std::clamp<index_t>(kPackedBytes / (16 * std::max<index_t>(p, 1)) / 4 * 4, 8, 512);
  }
  index_t block_rows() const { return rows_; }

  // Rows r = 0 .. rows-1 (rows <= block_rows()): x(r,k) at x[r + k * ld],
  // weight c[r]. Columns 0 .. end-1 are read. The next block's first `ahead`
  // rows, which follow these in each column (rows == block_rows() then), are
  // asked for from memory while these are packed: with many columns the
  // hardware's prefetch lost their runs, and packing waited on memory
  // (measured at 1e6 x 20: the rows' products 12 % faster with it).
  TOLVANE_INLINE void add_block(const double* x, index_t ld, index_t rows, const double* c,
                                index_t ahead = 0) {
    const index_t padded = (rows + 3) / 4 * 4;
    for (index_t k = 0; k < end_; ++k) {
      if (k < begin_)
        pack_column<false>(x + k * ld, rows, padded, ahead, c, x_.data() + k * rows_, nullptr);
      else
        pack_column<true>(x + k * ld, rows, padded, ahead, c, x_.data() + k * rows_,
                          y_.data() + (k - begin_) * rows_);
    }
    for (index_t h0 = begin_; h0 < end_; h0 += kTile) {
      const int th = static_cast<int>(std::min<index_t>(kTile, end_ - h0));
      const index_t m_count = std::min(h0 + th, p_);
      for (index_t m0 = 0; m0 < m_count; m0 += kTile)
        add_tile(static_cast<int>(std::min<index_t>(kTile, m_count - m0)), th, padded, m0, h0);
    }
    if (++blocks_ == kPanelBlocks) fold();
  }

  // Rows 0 .. rows-1 of a column-major x (column k at x + k ld), weights
  // c, a block at a time, each block packed from its place (copied to a
  // panel in long runs first, as the kernel with short blocks needed, or the
  // whole next panel asked from memory at once, the blocks measured no
  // faster), the next block asked for line by line while one is packed.
  TOLVANE_INLINE void add_rows(const double* x, index_t ld, index_t rows, const double* c) {
    if (end_ <= begin_) return;
    for (index_t first = 0; first < rows; first += rows_)
      add_block(x + first, ld, std::min(rows_, rows - first), c + first,
                std::clamp<index_t>(rows - first - rows_, 0, rows_));
  }

  // Rows of a panel: the sums over the rows of panels 0 .. P-1, added
  // element by element in the order of the panels, are the bits of the
  // sums over all their rows (each panel's lanes are added to a total of
  // their own, from zero, and a total, starting at +0, is never -0).
  static index_t panel_rows_for(index_t p) { return block_rows_for(p) * kPanelBlocks; }

  // The sums of the rows added since the last call (a whole panel, or the
  // last rows) into out, element (m,h) at m + h p, the sums then zero.
  void take_sums(double* out) {
    if (blocks_ > 0) fold();
    std::copy(total_.begin() + begin_ * p_, total_.begin() + end_ * p_, out + begin_ * p_);
    std::fill(total_.begin(), total_.end(), 0.0);
  }

  // The sums so far: element (m,h) at m + h p for the columns of the range.
  const double* sums() {
    fold();
    return total_.data();
  }

 private:
  // A block's column into xk, and with kWeighted c times it into yk, in
  // one walk, asking for a line of the next block's `ahead` rows every two
  // steps; rows .. padded-1 zero.
  template <bool kWeighted>
  TOLVANE_INLINE void pack_column(const double* from, index_t rows, index_t padded,
                                  index_t ahead, const double* c, double* xk, double* yk) {
    simd::groups_up<4>(rows, [&](index_t r, auto width) TOLVANE_INLINE_BODY {
      using L = simd::Lanes<width>;
      if (r % 8 == 0 && r < ahead) __builtin_prefetch(from + rows_ + r, 0, 3);
      const simd::f64x4 v = L::load(from + r);
      L::store(xk + r, v);
      if constexpr (kWeighted) L::store(yk + r, L::load(c + r) * v);
    });
    for (index_t r = rows; r < padded; ++r) {
      xk[r] = 0.0;
      if constexpr (kWeighted) yk[r] = 0.0;
    }
  }

  // A tile on the diagonal (m0 == h0) leaves out its elements m > h: a
  // third of its products, and a sixth of all at p = 20.
  TOLVANE_INLINE void add_tile(int tm, int th, index_t rows, index_t m0, index_t h0) {
    if (m0 == h0) {
      switch (th) {
        case 1: return tile<1, 1, true>(rows, m0, h0);
        case 2: return tile<2, 2, true>(rows, m0, h0);
        default: return tile<3, 3, true>(rows, m0, h0);
      }
    }
    switch (kTile * (th - 1) + tm - 1) {
      case 0: return tile<1, 1>(rows, m0, h0);
      case 1: return tile<2, 1>(rows, m0, h0);
      case 2: return tile<3, 1>(rows, m0, h0);
      case 3: return tile<1, 2>(rows, m0, h0);
      case 4: return tile<2, 2>(rows, m0, h0);
      case 5: return tile<3, 2>(rows, m0, h0);
      case 6: return tile<1, 3>(rows, m0, h0);
      case 7: return tile<2, 3>(rows, m0, h0);
      default: return tile<3, 3>(rows, m0, h0);
    }
  }

  // Elements (m0 .. m0+TM-1) x (h0 .. h0+TH-1) over the block's rows (a
  // multiple of 4), in registers, then into the panel's lanes; on the
  // diagonal (kDiagonal) those with m <= h only.
  template <int TM, int TH, bool kDiagonal = false>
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
        simd::unrolled<TM>([&](auto a) {
          if constexpr (!kDiagonal || a <= b) acc[a][b] = acc[a][b] + xm[a] * yh;
        });
      });
    }
    simd::unrolled<TM>([&](auto a) {
      simd::unrolled<TH>([&](auto b) {
        if constexpr (!kDiagonal || a <= b) {
          double* const e = lanes_.data() + 4 * ((m0 + a) + (h0 + b) * p_);
          Wide::store(e, Wide::load(e) + acc[a][b]);
        }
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
  std::vector<double> x_, y_;       // the block's columns, rows_ apart
  index_t blocks_ = 0;              // blocks in the panel
};

}  // namespace tolvane

#endif
