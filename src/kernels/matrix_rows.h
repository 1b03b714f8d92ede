// One or two rows into the p x p running sums S2 and the information, the
// update shared by the information kernel and the fit's pass: for each row,
// in the order of the pass, and each element (m,h) of the columns computed,
//   S2[m,h]   <- (x(i,m) * x(i,h)) * w_i + S2[m,h]
//   info[m,h] <- (S2[m,h] / S0_i - xbar_i[m] * xbar_i[h]) * d_i + info[m,h]   (rows with a term)
// with the S2 just updated (row_terms.h writes both once). An element's
// updates read only that element and the rows' own values, so taking two
// rows per load and store of an element keeps the order of the plain loop;
// the loads and stores are halved, and one row's divisions overlap the
// other's work. Four elements of a column at a time, the last (length % 4)
// in the lanes of one partial vector (simd.h).
//
// A column h is computed in full, or down to its diagonal rounded up to
// whole vectors when only the upper triangle is kept (symmetric_matrix.h):
// column_length(h) elements.
#ifndef TOLVANE_KERNELS_MATRIX_ROWS_H
#define TOLVANE_KERNELS_MATRIX_ROWS_H

#include <algorithm>

#include "row_terms.h"
#include "simd.h"
#include "sorted_rows.h"

namespace tolvane {

// Elements of column h computed: all p, or those down to the diagonal
// rounded up to whole vectors of four, (h | 3) + 1 = 4 ceil((h+1)/4) for
// h >= 0 (asked at every column, in a few instructions).
inline index_t column_cost(index_t h, index_t p, bool upper_only) {
  return upper_only ? std::min((h | 3) + 1, p) : p;
}

// Covariates of one row copied in row order: x(i,k) at x[k].
struct CopiedRow {
  const double* x;
  template <class L>
  TOLVANE_INLINE auto get(L, index_t k) const {
    return L::load(x + k);
  }
};

// Covariates of one row read in place: x(i,k) at x[k * stride].
struct StridedRow {
  const double* x;
  index_t stride;
  template <class L>
  TOLVANE_INLINE auto get(L, index_t k) const {
    return L::load(x + k * stride, stride);
  }
};

// One row of the matrix update: its risk weight, risk-set sum and event
// weight, its covariates and its means (read only if the row adds a term).
template <class Covariates>
struct MatrixRow {
  double w, s0, d;
  Covariates x;
  double* xbar;
};

// The columns [begin, end) of S2 and info that a pass computes.
struct MatrixColumns {
  index_t p;
  bool upper_only;
  index_t begin, end;
  double* s2;
  double* info;

  index_t length(index_t h) const { return column_cost(h, p, upper_only); }
};

// The rows in the order of the pass; kTerm[r]: row r adds its information term.
template <bool... kTerm, class Covariates>
TOLVANE_INLINE void add_matrix_rows(const MatrixColumns& c,
                                    const MatrixRow<Covariates> (&rows)[sizeof...(kTerm)]) {
  using simd::f64x4;
  constexpr int N = sizeof...(kTerm);
  constexpr bool term[N] = {kTerm...};
  constexpr bool any_term = (kTerm || ...);
  f64x4 w[N], s0[N], d[N];
  simd::unrolled<N>([&](auto r) {
    w[r] = simd::Wide::splat(rows[r].w);
    s0[r] = simd::Wide::splat(rows[r].s0);
    d[r] = simd::Wide::splat(rows[r].d);
  });
  for (index_t h = c.begin; h < c.end; ++h) {
    f64x4 xh[N], xbar_h[N];
    simd::unrolled<N>([&](auto r) {
      xh[r] = simd::Wide::splat(rows[r].x.get(simd::Narrow{}, h));
      if constexpr (term[r]) xbar_h[r] = simd::Wide::splat(rows[r].xbar[h]);
    });
    double* const s2h = c.s2 + h * c.p;
    double* const infoh = c.info + h * c.p;
    simd::groups_up<4>(c.length(h), [&](index_t m, auto width) TOLVANE_INLINE_BODY {
      using L = simd::Lanes<width>;
      f64x4 s2 = L::load(s2h + m);
      f64x4 info = s2;
      if constexpr (any_term) info = L::load(infoh + m);
      simd::unrolled<N>([&](auto r) {
        add_cross_product(rows[r].x.get(L{}, m), xh[r], w[r], s2);
        if constexpr (term[r])
          add_information_term(s2, s0[r], L::load(rows[r].xbar + m), xbar_h[r], d[r], info);
      });
      L::store(s2h + m, s2);
      if constexpr (any_term) L::store(infoh + m, info);
    });
  }
}

// The same with the terms known at run time.
template <class Covariates>
TOLVANE_INLINE void add_matrix_rows(const MatrixColumns& c, bool term,
                                    const MatrixRow<Covariates> (&row)[1]) {
  if (term)
    add_matrix_rows<true>(c, row);
  else
    add_matrix_rows<false>(c, row);
}

template <class Covariates>
TOLVANE_INLINE void add_matrix_rows(const MatrixColumns& c, bool term0, bool term1,
                                    const MatrixRow<Covariates> (&rows)[2]) {
  switch (2 * term0 + term1) {
    case 3: return add_matrix_rows<true, true>(c, rows);
    case 2: return add_matrix_rows<true, false>(c, rows);
    case 1: return add_matrix_rows<false, true>(c, rows);
    default: return add_matrix_rows<false, false>(c, rows);
  }
}

}  // namespace tolvane

#endif
