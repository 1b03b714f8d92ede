// Observed information matrix (minus the Hessian), added into info (p x p,
// column-major, element (m,h) at m + h*p):
//   info[m,h] <- info[m,h] + sum_i status_i * (S2_i[m,h] / S0_i - xbar_i[m] * xbar_i[h]),
//   S1_i[k] = sum_{j>=i} x(j,k) w_j,  xbar_i[k] = S1_i[k] / S0_i,
//   S2_i[m,h] = sum_{j>=i} (x(j,m) x(j,h)) w_j.
// The backward pass updates S1, then xbar (all p before any is read), then
// every element's S2 and info (matrix_rows.h, four rows m of a column h at a
// time).
//
// How the rows are taken is chosen once per call, by p:
//  - below 4 covariates one row at a time, element by element, in loops
//    unrolled for each p (the vector loops would cost more than their
//    arithmetic);
//  - up to kRowBuffer covariates two rows at a time (RowPairs): each element
//    is loaded once, gets row i's update of S2 and then of info, then row
//    i-1's, in that order, and is stored back (matrix_rows.h);
//  - beyond, one row at a time, its covariates read in place.
//
// (m,h) and (h,m) receive identical increments (the products commute), so S2
// is symmetric and, when info is bitwise symmetric on entry, so is the result:
// then only the upper triangle m <= h is computed (each column rounded up to
// whole vectors, which computes a few lower elements exactly as well) and
// copied to the lower triangle at the end (symmetric_matrix.h). Otherwise
// every element is computed. A censored row updates S1 and S2 only where its
// terms provably add nothing (censored_rows.h).
#include "censored_rows.h"
#include "isa_dispatch.h"
#include "kernels.h"
#include "matrix_rows.h"
#include "risk_set_pass.h"
#include "row_terms.h"
#include "symmetric_matrix.h"

namespace tolvane {

namespace {

using simd::f64x4;

constexpr index_t kPairFromCovariates = 4;
static_assert(kSkipFromCovariates >= kPairFromCovariates, "rows below pairing are never left out");
// Rows are paired up to this many covariates. The pair's copied covariates
// and the second row's means are three buffers of kRowBuffer doubles on the
// stack (24 KiB), which keeps the largest stack frame of a call below 50 KiB;
// wider rows, whose p^2 element updates dwarf reading their p covariates in
// place, are taken one at a time.
constexpr index_t kRowBuffer = 1024;

// The running sums and the matrix, updated by one or two rows.
struct InformationSums {
  index_t p;
  double* s1;
  MatrixColumns matrix;

  // S1, then the means of the rows with a term, then the matrix; the rows
  // in the order of the pass.
  template <bool... kTerm, class Covariates>
  TOLVANE_INLINE void add(const MatrixRow<Covariates> (&rows)[sizeof...(kTerm)]) const {
    constexpr int N = sizeof...(kTerm);
    constexpr bool term[N] = {kTerm...};
    simd::groups_up<4>(p, [&](index_t k, auto width) TOLVANE_INLINE_BODY {
      using L = simd::Lanes<width>;
      f64x4 s1k = L::load(s1 + k);
      simd::unrolled<N>([&](auto r) {
        add_weighted(rows[r].x.get(L{}, k), L::splat(rows[r].w), s1k);
        if constexpr (term[r])
          L::store(rows[r].xbar + k, s1k / L::splat(rows[r].s0));
      });
      L::store(s1 + k, s1k);
    });
    add_matrix_rows<kTerm...>(matrix, rows);
  }

  template <class Covariates>
  void add_one(bool term, const MatrixRow<Covariates> (&row)[1]) const {
    if (term)
      add<true>(row);
    else
      add<false>(row);
  }

  template <class Covariates>
  void add_two(bool term0, bool term1, const MatrixRow<Covariates> (&rows)[2]) const {
    switch (2 * term0 + term1) {
      case 3: return add<true, true>(rows);
      case 2: return add<true, false>(rows);
      case 1: return add<false, true>(rows);
      default: return add<false, false>(rows);
    }
  }

  // One row of P < 4 covariates, element by element. Every element is
  // computed (the mirror at the end overwrites the lower ones with the same
  // values); no row is left out at so few covariates.
  template <index_t P>
  void add_small(double w, double s0, double d, StridedRow x, double* xbar) const {
    for (index_t k = 0; k < P; ++k) {
      add_weighted(x.get(simd::Narrow{}, k), w, s1[k]);
      xbar[k] = s1[k] / s0;
    }
    for (index_t h = 0; h < P; ++h) {
      const double xih = x.get(simd::Narrow{}, h);
      for (index_t m = 0; m < P; ++m) {
        double& s2e = matrix.s2[m + h * P];
        add_cross_product(x.get(simd::Narrow{}, m), xih, w, s2e);
        add_information_term(s2e, s0, xbar[m], xbar[h], d, matrix.info[m + h * P]);
      }
    }
  }
};

// Rows two at a time: a row waits, its covariates copied, for the next one,
// and the pair is added in one sweep over the matrix; the first row of a pair
// keeps its means in xbar, the second in a buffer of its own.
class RowPairs {
 public:
  RowPairs(const InformationSums& sums, double* xbar) : sums_(sums), xbar_(xbar) {}

  void add(const SortedRows& d, index_t i, double w, double s0, bool term) {
    double* const x = x_[waiting_];
    for (index_t k = 0; k < d.p; ++k) x[k] = d.cov(i, k);
    rows_[waiting_] = {w, s0, d.status[i], CopiedRow{x}, waiting_ ? second_xbar_ : xbar_};
    term_[waiting_] = term;
    if (++waiting_ < 2) return;
    sums_.add_two(term_[0], term_[1], rows_);
    waiting_ = 0;
  }

  // The last row, if it waits for a partner that never came.
  void finish() {
    if (waiting_ == 0) return;
    const MatrixRow<CopiedRow> last[1] = {rows_[0]};
    sums_.add_one(term_[0], last);
  }

 private:
  const InformationSums& sums_;
  double* xbar_;
  // On cache lines, so that no load of four of their elements is split.
  alignas(64) double x_[2][kRowBuffer];
  alignas(64) double second_xbar_[kRowBuffer];
  MatrixRow<CopiedRow> rows_[2];
  bool term_[2];
  int waiting_ = 0;
};

template <index_t P>
void add_small_rows(const SortedRows& d, const double* beta, const InformationSums& sums,
                    double* xbar) {
  risk_set_pass<1>(d, {beta}, [&](index_t i, const RiskSetRow<1>& row) {
    sums.add_small<P>(row.w[0], row.s0[0], d.status[i], StridedRow{d.x + i, d.n}, xbar);
  });
}

void add_paired_rows(const SortedRows& d, const double* beta, const InformationSums& sums,
                     double* xbar) {
  CensoredRows censored(sums.matrix.info, d.p * d.p);
  const bool may_skip = d.p >= kSkipFromCovariates;
  RowPairs pairs(sums, xbar);
  risk_set_pass<1, true>(d, {beta}, [&](index_t i, const RiskSetRow<1>& row) {
    const double s0 = row.s0[0];
    const bool skip = may_skip && censored.skips(d.status[i], brackets_finite(row.x_bounded, s0));
    pairs.add(d, i, row.w[0], s0, !skip);
  });
  pairs.finish();
}

void add_wide_rows(const SortedRows& d, const double* beta, const InformationSums& sums,
                   double* xbar) {
  CensoredRows censored(sums.matrix.info, d.p * d.p);
  risk_set_pass<1, true>(d, {beta}, [&](index_t i, const RiskSetRow<1>& row) {
    const double s0 = row.s0[0], di = d.status[i];
    const bool skip = censored.skips(di, brackets_finite(row.x_bounded, s0));
    const MatrixRow<StridedRow> alone[1] = {{row.w[0], s0, di, StridedRow{d.x + i, d.n}, xbar}};
    sums.add_one(!skip, alone);
  });
}

}  // namespace

void information_matrix(const SortedRows& d, const double* beta, double* s1, double* xbar,
                        double* s2, double* info) {
  const index_t p = d.p;
  if (p <= 0) return;
  for (index_t m = 0; m < p; ++m) {
    s1[m] = 0.0;
    for (index_t h = 0; h < p; ++h) s2[m + h * p] = 0.0;
  }
  const InformationSums sums{p, s1, MatrixColumns{p, bitwise_symmetric(info, p), 0, p, s2, info}};
  static_assert(kPairFromCovariates == 4, "the small steps are unrolled for p = 1, 2 and 3");
  run_best([&] {
    if (p == 1) return add_small_rows<1>(d, beta, sums, xbar);
    if (p == 2) return add_small_rows<2>(d, beta, sums, xbar);
    if (p == 3) return add_small_rows<3>(d, beta, sums, xbar);
    if (p <= kRowBuffer) return add_paired_rows(d, beta, sums, xbar);
    add_wide_rows(d, beta, sums, xbar);
  });
  if (sums.matrix.upper_only) mirror_upper_triangle(info, p);
}

}  // namespace tolvane
