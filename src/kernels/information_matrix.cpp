// Observed information matrix (minus the Hessian), added into info (p x p,
// column-major, element (m,h) at m + h*p):
//   info[m,h] <- info[m,h] + sum_i status_i * (S2_i[m,h] / S0_i - xbar_i[m] * xbar_i[h]),
//   S1_i[k] = sum_{j>=i} x(j,k) w_j,  xbar_i[k] = S1_i[k] / S0_i,
//   S2_i[m,h] = sum_{j>=i} (x(j,m) x(j,h)) w_j.
// The backward pass updates S1, then xbar (all p before any is read), then
// every element's S2 and info, four rows m of a column h at a time (below
// p = 4 element by element, in loops unrolled for each p).
//
// From p = 4 on, rows are taken two at a time: each element is loaded once,
// gets row i's update of S2 and then of info, then row i-1's, in that order,
// and is stored back. An element's updates read only that element, the rows' own
// values and their xbar (both computed first), so this is the order of the
// plain loop for every element; the loads and stores are halved, and the
// divisions of one row overlap the other row's work.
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

constexpr index_t kRowBuffer = 1024;  // doubles per buffered row: 8 KiB
constexpr index_t kSkipFromCovariates = 8;
constexpr index_t kPairFromCovariates = 4;
static_assert(kSkipFromCovariates >= kPairFromCovariates, "rows below pairing are never left out");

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
    simd::for_each_lane(p, [&](index_t k, auto lane) {
      using L = decltype(lane);
      auto s1k = L::load(s1 + k);
      simd::unrolled<N>([&](auto r) {
        add_weighted(rows[r].x.get(lane, k), L::splat(rows[r].w), s1k);
        if constexpr (!skip[r]) L::store(rows[r].xbar + k, s1k / L::splat(rows[r].s0));
      });
      L::store(s1 + k, s1k);
    });
    simd::Splat w[N], s0[N], d[N];
    simd::unrolled<N>([&](auto r) {
      w[r] = simd::Splat(rows[r].w);
      s0[r] = simd::Splat(rows[r].s0);
      d[r] = simd::Splat(rows[r].d);
    });
    for (index_t h = 0; h < p; ++h) {
      const index_t len = upper_only ? std::min((h + 4) / 4 * 4, p) : p;
      simd::Splat xih[N], xbar_h[N];
      simd::unrolled<N>([&](auto r) {
        xih[r] = simd::Splat(rows[r].x.get(simd::Narrow{}, h));
        if constexpr (!skip[r]) xbar_h[r] = simd::Splat(rows[r].xbar[h]);
      });
      double* const s2h = s2 + h * p;
      double* const infoh = info + h * p;
      simd::for_each_lane(len, [&](index_t m, auto lane) {
        using L = decltype(lane);
        auto s2e = L::load(s2h + m);
        auto ie = s2e;
        if constexpr (any_term) ie = L::load(infoh + m);
        simd::unrolled<N>([&](auto r) {
          add_cross_product(rows[r].x.get(lane, m), xih[r].in(lane), w[r].in(lane), s2e);
          if constexpr (!skip[r])
            add_information_term(s2e, s0[r].in(lane), L::load(rows[r].xbar + m),
                                 xbar_h[r].in(lane), d[r].in(lane), ie);
        });
        L::store(s2h + m, s2e);
        if constexpr (any_term) L::store(infoh + m, ie);
      });
    }
  }

  // One row, element by element: below four covariates the vector loops cost
  // more than their arithmetic. Every element is computed (the mirror at the
  // end overwrites the lower ones with the same values); no row is left out
  // at so few covariates.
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

  void add_small(const InfoRow<StridedRow>& row) const {
    switch (p) {
      case 1: return add_small<1>(row);
      case 2: return add_small<2>(row);
      default: return add_small<3>(row);
    }
  }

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
};

}  // namespace

void information_matrix(const SurvivalBlock& d, const double* beta, double* s1, double* xbar,
                        double* s2, double* info) {
  const index_t p = d.p;
  for (index_t m = 0; m < p; ++m) {
    s1[m] = 0.0;
    for (index_t h = 0; h < p; ++h) s2[m + h * p] = 0.0;
  }
  const InformationSums sums{p, bitwise_symmetric(info, p), s1, s2, info};
  run_best([&] {
    CensoredRows censored(info, p > 0 ? p * p : 0);
    // Leaving a row out saves about p^2 / 8 vector divisions and costs a
    // branch on the random pattern of censoring: worth it from p = 8 on.
    // Pairing rows pays from p = 4 on.
    const bool may_skip = p >= kSkipFromCovariates;
    // A row waiting for the next one, with its covariates copied; the second
    // row of a pair has its means in a buffer of its own.
    double x_buffer[2][kRowBuffer], xbar_buffer[kRowBuffer];
    InfoRow<CopiedRow> pending[2];
    bool pending_skip[2];
    int pending_rows = 0;
    risk_set_pass<1, kBoundCovariates>(d, {beta}, [&](index_t i, const RiskSetRow<1>& row) {
      if (p <= 0) return;
      const double w = row.w[0], s0 = row.s0[0], di = d.status[i];
      const bool skip = may_skip && censored.skips(di, brackets_finite(row.x_bounded, s0));
      // A few covariates go element by element; rows are paired where the
      // matrix work outweighs the pairing, and read in place where they do
      // not fit the buffers.
      if (p < kPairFromCovariates)
        return sums.add_small({w, s0, di, StridedRow{d.x + i, d.n}, xbar});
      if (p > kRowBuffer) {
        const InfoRow<StridedRow> alone[1] = {{w, s0, di, StridedRow{d.x + i, d.n}, xbar}};
        return sums.add_one(skip, alone);
      }
      double* x = x_buffer[pending_rows];
      for (index_t k = 0; k < p; ++k) x[k] = d.cov(i, k);
      pending[pending_rows] = {w, s0, di, CopiedRow{x}, pending_rows ? xbar_buffer : xbar};
      pending_skip[pending_rows] = skip;
      if (++pending_rows < 2) return;
      sums.add_two(pending_skip[0], pending_skip[1], pending);
      pending_rows = 0;
    });
    if (pending_rows == 1) {
      const InfoRow<CopiedRow> last[1] = {pending[0]};
      sums.add_one(pending_skip[0], last);
    }
  });
  if (sums.upper_only) mirror_upper_triangle(info, p);
}

}  // namespace tolvane
