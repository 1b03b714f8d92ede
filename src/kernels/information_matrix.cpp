// Observed information matrix (minus the Hessian), added into info (p x p,
// column-major, element (m,h) at m + h*p):
//   info[m,h] <- info[m,h] + sum_i status_i * (S2_i[m,h] / S0_i - xbar_i[m] * xbar_i[h]),
//   S1_i[k] = sum_{j>=i} x(j,k) w_j,  xbar_i[k] = S1_i[k] / S0_i,
//   S2_i[m,h] = sum_{j>=i} (x(j,m) x(j,h)) w_j.
// The backward pass updates S1, then xbar (all p before any is read), then
// every element's S2 and info, four rows m of a column h at a time.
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

}  // namespace

void information_matrix(const SurvivalBlock& d, const double* beta, double* s1, double* xbar,
                        double* s2, double* info) {
  const index_t p = d.p;
  for (index_t m = 0; m < p; ++m) {
    s1[m] = 0.0;
    for (index_t h = 0; h < p; ++h) s2[m + h * p] = 0.0;
  }
  const bool upper_only = bitwise_symmetric(info, p);
  run_best([&] {
    CensoredRows censored(info, p > 0 ? p * p : 0);
    auto add_row = [&](index_t i, double w, double s0, bool skip, const auto& x) {
      const double di = d.status[i];
      simd::for_each_lane(p, [&](index_t k, auto lane) {
        using L = decltype(lane);
        auto s1k = L::load(s1 + k);
        add_weighted(x.get(lane, k), L::splat(w), s1k);
        L::store(s1 + k, s1k);
        if (!skip) L::store(xbar + k, s1k / L::splat(s0));
      });
      const simd::Splat w4(w), s04(s0), d4(di);
      for (index_t h = 0; h < p; ++h) {
        const index_t rows = upper_only ? std::min((h + 4) / 4 * 4, p) : p;
        const simd::Splat xih(x.get(simd::Narrow{}, h)), xbar_h(skip ? 0.0 : xbar[h]);
        double* s2h = s2 + h * p;
        double* infoh = info + h * p;
        auto add_cross_products = [&](index_t m, auto lane) {
          using L = decltype(lane);
          auto s2e = L::load(s2h + m);
          add_cross_product(x.get(lane, m), xih.in(lane), w4.in(lane), s2e);
          L::store(s2h + m, s2e);
          return s2e;
        };
        // Two loops rather than a test in one: a branch inside the loop slows
        // it down although it always goes the same way.
        if (skip) {
          simd::for_each_lane(rows, add_cross_products);
          continue;
        }
        simd::for_each_lane(rows, [&](index_t m, auto lane) {
          using L = decltype(lane);
          const auto s2e = add_cross_products(m, lane);
          auto ie = L::load(infoh + m);
          add_information_term(s2e, s04.in(lane), L::load(xbar + m), xbar_h.in(lane),
                               d4.in(lane), ie);
          L::store(infoh + m, ie);
        });
      }
    };
    risk_set_pass<1, kCovariateRows | kBoundCovariates>(
        d, {beta}, [&](index_t i, const RiskSetRow<1>& row, const auto& x) {
          if (p <= 0) return;
          const bool skip = censored.skips(d.status[i], brackets_finite(row.x_bounded, row.s0[0]));
          add_row(i, row.w[0], row.s0[0], skip, x);
        });
  });
  if (upper_only) mirror_upper_triangle(info, p);
}

}  // namespace tolvane
