// The rows of the backward pass, prepared before they are visited.
//
// Panels: for rows first .. end-1 of the data (at most kPanelRows of them),
//   eta_v(i) = start_i + x(i,0) b_v[0] + x(i,1) b_v[1] + ... + x(i,p-1) b_v[p-1]
// (start_i = offset[i], or 0.0 without offset; each product rounded, then
// added, k ascending), for each of V coefficient vectors b_v. The matrix is
// column-major, so a panel is read column by column, four columns at a time,
// each from the panel's last row down: long contiguous runs that the
// hardware streams from memory as fast as a plain sequential read, and four
// independent sums (one per row) in the lanes of one vector, each in its own
// order. On request the same loads tell whether every covariate lies within
// +-kCovariateBound (censored_rows.h). A panel holds at most kPanelDoubles
// covariates, so that it stays in the second-level cache while its rows are
// visited (the score kernels read them again, a block of rows at a time).
// Covariates held by rows (kByRows) are read a row at a time, the same sum
// in the same order (row_eta).
#ifndef TOLVANE_KERNELS_PANEL_ROWS_H
#define TOLVANE_KERNELS_PANEL_ROWS_H

#include <algorithm>

#include "censored_rows.h"
#include "simd.h"
#include "sorted_rows.h"

namespace tolvane {

constexpr index_t kPanelRows = 2048;     // rows of a panel at most
constexpr index_t kPanelDoubles = 16384;  // covariates of a panel at most: 128 KiB

// Rows of a panel of p covariates: a whole number of blocks of block_rows.
inline index_t panel_rows_for(index_t p, index_t block_rows) {
  const index_t rows = p > 0 ? kPanelDoubles / p : kPanelRows;
  const index_t most = kPanelRows / block_rows * block_rows;
  return std::clamp(rows / block_rows * block_rows, block_rows, most);
}

// eta of row i of covariates held by rows, for coefficients b:
// offset[i] + x(i,0) b[0] + ... + x(i,p-1) b[p-1], as the panels form it.
inline double row_eta(const SortedRows& d, index_t i, const double* b) {
  const double* const x = d.row(i);
  double e = d.offset ? d.offset[i] : 0.0;
  for (index_t k = 0; k < d.p; ++k) e = e + x[k] * b[k];
  return e;
}

template <int V, bool kCheck, bool kByRows = false>
class PanelRows {
  static_assert(!(kCheck && kByRows), "the bound is checked on columns only");

 public:
  explicit PanelRows(const SortedRows& d) : d_(d) {}

  // Prepares rows first .. end-1 (at most kPanelRows); returns whether all
  // their covariates lie within +-kCovariateBound (true when unchecked).
  bool fill(const double* const (&beta)[V], index_t first, index_t end) {
    first_ = first;
    const index_t len = end - first;
    if constexpr (kByRows) {
      for (int v = 0; v < V; ++v)
        for (index_t i = first; i < end; ++i) eta_[v][i - first] = row_eta(d_, i, beta[v]);
      return true;
    }
    for (int v = 0; v < V; ++v) {
      if (d_.offset)
        std::copy(d_.offset + first, d_.offset + end, eta_[v]);
      else
        std::fill(eta_[v], eta_[v] + len, 0.0);
    }
    bool within = true;
    simd::groups_up<4>(d_.p, [&](index_t k, auto columns) TOLVANE_INLINE_BODY {
      const bool columns_within = add_columns<columns>(beta, k, len);
      within = within && columns_within;
    });
    return within;
  }

  double eta(int v, index_t i) const { return eta_[v][i - first_]; }

 private:
  // Columns k .. k+Q-1 into eta, in column order; rows from the last down.
  template <int Q>
  TOLVANE_INLINE bool add_columns(const double* const (&beta)[V], index_t k, index_t len) {
    using simd::f64x4;
    using simd::unrolled;
    const double* col[Q];
    double coef[V][Q];
    f64x4 coef4[V][Q];
    unrolled<Q>([&](auto j) {
      col[j] = d_.x + first_ + (k + j) * d_.n;
      unrolled<V>([&](auto v) {
        coef[v][j] = beta[v][k + j];
        coef4[v][j] = simd::Wide::splat(coef[v][j]);
      });
    });
    simd::mask4 within = simd::all_lanes(true);
    bool scalars_within = true;
    // Rows from the last down, four at a time, then the first len % 4 one at
    // a time. (Walked by hand: through a lambda given to a walker like
    // simd::groups_up this loop measured 4 % slower for the score at p <= 5.)
    const index_t head = len % 4;
    for (index_t b = len - 4; b >= head; b -= 4) {
      f64x4 c[Q];
      unrolled<Q>([&](auto j) { c[j] = simd::Wide::load(col[j] + b); });
      unrolled<V>([&](auto v) {
        f64x4 e = simd::Wide::load(eta_[v] + b);
        unrolled<Q>([&](auto j) { e = e + c[j] * coef4[v][j]; });
        simd::Wide::store(eta_[v] + b, e);
      });
      if constexpr (kCheck)
        unrolled<Q>([&](auto j) { within = within & simd::in_bounds(c[j], kCovariateBound); });
    }
    for (index_t b = head - 1; b >= 0; --b) {
      unrolled<Q>([&](auto j) {
        const double xv = col[j][b];
        unrolled<V>([&](auto v) { eta_[v][b] = eta_[v][b] + xv * coef[v][j]; });
        if constexpr (kCheck)
          scalars_within = scalars_within && xv <= kCovariateBound && xv >= -kCovariateBound;
      });
    }
    return !kCheck || (scalars_within && simd::all_of(within));
  }

  const SortedRows& d_;
  index_t first_ = 0;
  double eta_[V][kPanelRows];
};

}  // namespace tolvane

#endif
