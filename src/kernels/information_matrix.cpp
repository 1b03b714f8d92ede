// Observed information matrix (minus the Hessian), added into info (p x p,
// column-major, element (m,h) at m + h*p):
//   info[m,h] <- info[m,h] + sum_i status_i * (S2_i[m,h] / S0_i - xbar_i[m] * xbar_i[h]),
//   S1_i[k] = sum_{j>=i} x(j,k) w_j,  xbar_i[k] = S1_i[k] / S0_i,
//   S2_i[m,h] = sum_{j>=i} (x(j,m) x(j,h)) w_j.
// The backward pass updates S1, then xbar (all p before any is read), then
// every element's S2 and info, four rows m of a column h at a time.
//
// How the rows are taken is chosen once per call, by p:
//  - below 4 covariates one row at a time, element by element, in loops
//    unrolled for each p (the vector loops would cost more than their
//    arithmetic);
//  - up to kRowBuffer covariates two rows at a time (RowPairs): each element
//    is loaded once, gets row i's update of S2 and then of info, then row
//    i-1's, in that order, and is stored back. An element's updates read only
//    that element, the rows' own values and their xbar (both computed first),
//    so this is the order of the plain loop for every element; the loads and
//    stores are halved, and the divisions of one row overlap the other row's
//    work;
//  - beyond, one row at a time, its covariates read in place.
//
// (m,h) and (h,m) receive identical increments (the products commute), so S2
// is symmetric and, when info is bitwise symmetric on entry, so is the result:
// then only the upper triangle m <= h is computed (each column rounded up to
// whole vectors, which computes a few lower elements exactly as well) and
// copied to the lower triangle at the end. Otherwise every element is
// computed. A censored row updates S1 and S2 only where its terms provably
// add nothing (censored_rows.h).
#include <algorithm>
#include <cstring>

#include "censored_rows.h"
#include "isa_dispatch.h"
#include "kernels.h"
#include "risk_set_pass.h"
#include "row_terms.h"

namespace tolvane {

namespace {

using simd::f64x4;

constexpr index_t kPairFromCovariates = 4;
// Leaving a row out saves about p^2 / 8 vector divisions and costs a branch
// on the random pattern of censoring: worth it from p = 8 on.
constexpr index_t kSkipFromCovariates = 8;
static_assert(kSkipFromCovariates >= kPairFromCovariates, "rows below pairing are never left out");
// Rows are paired up to this many covariates. The pair's copied covariates
// and the second row's means are three buffers of kRowBuffer doubles on the
// stack (24 KiB), which keeps the largest stack frame of a call below 50 KiB;
// wider rows, whose p^2 element updates dwarf reading their p covariates in
// place, are taken one at a time.
constexpr index_t kRowBuffer = 1024;

bool bitwise_symmetric(const double* info, index_t p) {
  for (index_t h = 0; h < p; ++h)
    for (index_t m = 0; m < h; ++m)
      if (std::memcmp(info + m + h * p, info + h + m * p, sizeof(double)) != 0) return false;
  return true;
}

void mirror_upper_triangle(double* info, index_t p) {
  for (index_t h = 0; h < p; ++h)
    for (index_t m = h + 1; m < p; ++m) info[m + h * p] = info[h + m * p];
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

// One visited row: its weight, risk-set sum and status, and where its
// covariates and means are.
template <class Covariates>
struct InfoRow {
  double w, s0, d;
  Covariates x;
  double* xbar;
};

// The sums and the matrix, updated by one or two rows.
struct InformationSums {
  index_t p;
  bool upper_only;
  double *s1, *s2, *info;

  // The rows in the order of the pass; Skip[r]: row r adds nothing to info.
  template <bool... Skip, class Covariates>
  void add(const InfoRow<Covariates> (&rows)[sizeof...(Skip)]) const {
    constexpr int N = sizeof...(Skip);
    constexpr bool skip[N] = {Skip...};
    constexpr bool any_term = !(Skip && ...);
    // Four elements at a time; the last p % 4 (or len % 4) in the lanes of
    // one partial vector.
    simd::groups_up<4>(p, [&](index_t k, auto width) TOLVANE_INLINE_BODY {
      using L = simd::Lanes<width>;
      f64x4 s1k = L::load(s1 + k);
      simd::unrolled<N>([&](auto r) {
        add_weighted(rows[r].x.get(L{}, k), L::splat(rows[r].w), s1k);
        if constexpr (!skip[r]) L::store(rows[r].xbar + k, s1k / L::splat(rows[r].s0));
      });
      L::store(s1 + k, s1k);
    });
    f64x4 w[N], s0[N], d[N];
    simd::unrolled<N>([&](auto r) {
      w[r] = simd::Wide::splat(rows[r].w);
      s0[r] = simd::Wide::splat(rows[r].s0);
      d[r] = simd::Wide::splat(rows[r].d);
    });
    for (index_t h = 0; h < p; ++h) {
      const index_t len = upper_only ? std::min((h + 4) / 4 * 4, p) : p;
      f64x4 xih[N], xbar_h[N];
      simd::unrolled<N>([&](auto r) {
        xih[r] = simd::Wide::splat(rows[r].x.get(simd::Narrow{}, h));
        if constexpr (!skip[r]) xbar_h[r] = simd::Wide::splat(rows[r].xbar[h]);
      });
      double* const s2h = s2 + h * p;
      double* const infoh = info + h * p;
      simd::groups_up<4>(len, [&](index_t m, auto width) TOLVANE_INLINE_BODY {
        using L = simd::Lanes<width>;
        f64x4 s2e = L::load(s2h + m);
        f64x4 ie = s2e;
        if constexpr (any_term) ie = L::load(infoh + m);
        simd::unrolled<N>([&](auto r) {
          add_cross_product(rows[r].x.get(L{}, m), xih[r], w[r], s2e);
          if constexpr (!skip[r])
            add_information_term(s2e, s0[r], L::load(rows[r].xbar + m), xbar_h[r], d[r], ie);
        });
        L::store(s2h + m, s2e);
        if constexpr (any_term) L::store(infoh + m, ie);
      });
    }
  }

  // Run-time skip flags to the matching add.
  template <class Covariates>
  void add_one(bool skip, const InfoRow<Covariates> (&row)[1]) const {
    if (skip)
      add<true>(row);
    else
      add<false>(row);
  }

  template <class Covariates>
  void add_two(bool skip0, bool skip1, const InfoRow<Covariates> (&rows)[2]) const {
    switch (2 * skip0 + skip1) {
      case 0: return add<false, false>(rows);
      case 1: return add<false, true>(rows);
      case 2: return add<true, false>(rows);
      default: return add<true, true>(rows);
    }
  }

  // One row of P < 4 covariates, element by element. Every element is
  // computed (the mirror at the end overwrites the lower ones with the same
  // values); no row is left out at so few covariates.
  template <index_t P>
  void add_small(const InfoRow<StridedRow>& row) const {
    for (index_t k = 0; k < P; ++k) {
      add_weighted(row.x.get(simd::Narrow{}, k), row.w, s1[k]);
      row.xbar[k] = s1[k] / row.s0;
    }
    for (index_t h = 0; h < P; ++h) {
      const double xih = row.x.get(simd::Narrow{}, h);
      for (index_t m = 0; m < P; ++m) {
        double& s2e = s2[m + h * P];
        add_cross_product(row.x.get(simd::Narrow{}, m), xih, row.w, s2e);
        add_information_term(s2e, row.s0, row.xbar[m], row.xbar[h], row.d, info[m + h * P]);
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

  void add(const SurvivalData& d, index_t i, double w, double s0, bool skip) {
    double* const x = x_[waiting_];
    for (index_t k = 0; k < d.p; ++k) x[k] = d.cov(i, k);
    rows_[waiting_] = {w, s0, d.status[i], CopiedRow{x}, waiting_ ? second_xbar_ : xbar_};
    skip_[waiting_] = skip;
    if (++waiting_ < 2) return;
    sums_.add_two(skip_[0], skip_[1], rows_);
    waiting_ = 0;
  }

  // The last row, if it waits for a partner that never came.
  void finish() {
    if (waiting_ == 0) return;
    const InfoRow<CopiedRow> last[1] = {rows_[0]};
    sums_.add_one(skip_[0], last);
  }

 private:
  const InformationSums& sums_;
  double* xbar_;
  // On cache lines, so that no load of four of their elements is split.
  alignas(64) double x_[2][kRowBuffer];
  alignas(64) double second_xbar_[kRowBuffer];
  InfoRow<CopiedRow> rows_[2];
  bool skip_[2];
  int waiting_ = 0;
};

template <index_t P>
void add_small_rows(const SurvivalData& d, const double* beta, const InformationSums& sums,
                    double* xbar) {
  risk_set_pass<1>(d, {beta}, [&](index_t i, const RiskSetRow<1>& row) {
    sums.add_small<P>({row.w[0], row.s0[0], d.status[i], StridedRow{d.x + i, d.n}, xbar});
  });
}

void add_paired_rows(const SurvivalData& d, const double* beta, const InformationSums& sums,
                     double* xbar) {
  CensoredRows censored(sums.info, d.p * d.p);
  const bool may_skip = d.p >= kSkipFromCovariates;
  RowPairs pairs(sums, xbar);
  risk_set_pass<1, true>(d, {beta}, [&](index_t i, const RiskSetRow<1>& row) {
    const double s0 = row.s0[0];
    const bool skip = may_skip && censored.skips(d.status[i], brackets_finite(row.x_bounded, s0));
    pairs.add(d, i, row.w[0], s0, skip);
  });
  pairs.finish();
}

void add_wide_rows(const SurvivalData& d, const double* beta, const InformationSums& sums,
                   double* xbar) {
  CensoredRows censored(sums.info, d.p * d.p);
  risk_set_pass<1, true>(d, {beta}, [&](index_t i, const RiskSetRow<1>& row) {
    const double s0 = row.s0[0], di = d.status[i];
    const bool skip = censored.skips(di, brackets_finite(row.x_bounded, s0));
    const InfoRow<StridedRow> alone[1] = {{row.w[0], s0, di, StridedRow{d.x + i, d.n}, xbar}};
    sums.add_one(skip, alone);
  });
}

}  // namespace

void information_matrix(const SurvivalData& d, const double* beta, double* s1, double* xbar,
                        double* s2, double* info) {
  const index_t p = d.p;
  if (p <= 0) return;
  for (index_t m = 0; m < p; ++m) {
    s1[m] = 0.0;
    for (index_t h = 0; h < p; ++h) s2[m + h * p] = 0.0;
  }
  const InformationSums sums{p, bitwise_symmetric(info, p), s1, s2, info};
  static_assert(kPairFromCovariates == 4, "the small steps are unrolled for p = 1, 2 and 3");
  run_best([&] {
    if (p == 1) return add_small_rows<1>(d, beta, sums, xbar);
    if (p == 2) return add_small_rows<2>(d, beta, sums, xbar);
    if (p == 3) return add_small_rows<3>(d, beta, sums, xbar);
    if (p <= kRowBuffer) return add_paired_rows(d, beta, sums, xbar);
    add_wide_rows(d, beta, sums, xbar);
  });
  if (sums.upper_only) mirror_upper_triangle(info, p);
}

}  // namespace tolvane
