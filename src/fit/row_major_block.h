// One block of the sweep's rows (at most kBlockRows, risk_set_pass.h) in row
// order: x(i,k) at rows[(i - first) * stride + k], stride = p rounded up to
// whole vectors, so that a row's covariates are read as vectors.
//
// How: four rows by four columns of the column-major matrix at a time, four
// vector loads transposed in registers (simd::transpose) and stored as four
// vector rows; the columns past p come as zeros into the padding, and the
// block's last rows % 4 one element at a time. Copying a row element by
// element just before reading it as vectors stalled each vector load on the
// scalar stores it spans (measured at 1e6 x 20: a fifth of the pass).
// Copies only: every value is the matrix's own.
#ifndef TOLVANE_FIT_ROW_MAJOR_BLOCK_H
#define TOLVANE_FIT_ROW_MAJOR_BLOCK_H

#include <algorithm>
#include <vector>

#include "../kernels/risk_set_pass.h"
#include "../kernels/simd.h"
#include "../kernels/sorted_rows.h"

namespace tolvane {

class RowMajorBlock {
 public:
  explicit RowMajorBlock(const SortedRows& d)
      : d_(d),
        p_(std::max<index_t>(d.p, 0)),
        stride_((p_ + 3) / 4 * 4),
        rows_(static_cast<std::size_t>(kBlockRows * stride_)) {}

  // Rows first .. end-1 (end - first <= kBlockRows).
  TOLVANE_INLINE void fill(index_t first, index_t end) {
    first_ = first;
    const index_t len = end - first, whole = len / 4 * 4;
    for (index_t k = 0; k < stride_; k += 4) {
      const double* col[4];
      simd::unrolled<4>([&](auto j) { col[j] = k + j < p_ ? d_.x + (k + j) * d_.n + first : nullptr; });
      for (index_t r = 0; r < whole; r += 4) {
        simd::f64x4 c[4], t[4];
        simd::unrolled<4>([&](auto j) {
          c[j] = col[j] ? simd::Wide::load(col[j] + r) : simd::Wide::splat(0.0);
        });
        simd::transpose(c[0], c[1], c[2], c[3], t[0], t[1], t[2], t[3]);
        simd::unrolled<4>([&](auto q) { simd::Wide::store(row_at(r + q) + k, t[q]); });
      }
    }
    for (index_t r = whole; r < len; ++r)
      for (index_t k = 0; k < p_; ++k) row_at(r)[k] = d_.cov(first + r, k);
  }

  // Row i of the block.
  const double* row(index_t i) const { return rows_.data() + (i - first_) * stride_; }

 private:
  double* row_at(index_t r) { return rows_.data() + r * stride_; }

  const SortedRows& d_;
  const index_t p_, stride_;
  std::vector<double> rows_;
  index_t first_ = 0;
};

}  // namespace tolvane

#endif
