// The blocked weighted cross-products sum c x x' of the fit's information
// against the order its header fixes, written out as scalar loops: for each
// element, four lanes summed over a block's rows (row r in lane r % 4, the
// block padded with zero rows), each lane added to the panel's lane after
// the block, and the panel's lanes added as (l0 + l1) + (l2 + l3) to the
// total every kPanelBlocks blocks and at the end. The kernel must give these
// bits on every instruction set the machine has (the baseline path and, if
// the CPU has it, AVX2) and for every range of columns (a thread's share),
// across partial blocks, partial tiles and more rows than one panel.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bit_compare.h"
#include "fit/cross_products.h"
#include "kernels/isa_dispatch.h"

namespace {

using tolvane::index_t;
using Vec = std::vector<double>;

// The elements m <= h of columns [begin, end), at m + h p, in the fixed order.
Vec in_fixed_order(const Vec& x, index_t n, index_t p, const Vec& c, index_t begin, index_t end,
                   index_t block_rows) {
  Vec total(p * p, 0.0), lanes(4 * p * p, 0.0);
  auto fold = [&] {
    for (index_t e = 0; e < p * p; ++e) {
      double* const l = &lanes[4 * e];
      total[e] = total[e] + ((l[0] + l[1]) + (l[2] + l[3]));
      l[0] = l[1] = l[2] = l[3] = 0.0;
    }
  };
  index_t blocks = 0;
  for (index_t first = 0; first < n; first += block_rows) {
    const index_t rows = std::min(block_rows, n - first);
    for (index_t h = begin; h < end; ++h)
      for (index_t m = 0; m <= h; ++m) {
        double acc[4] = {0.0, 0.0, 0.0, 0.0};
        for (index_t r = 0; r < (rows + 3) / 4 * 4; ++r) {
          const index_t i = first + r;
          const double xm = r < rows ? x[i + m * n] : 0.0, yh = r < rows ? c[i] * x[i + h * n] : 0.0;
          acc[r % 4] = acc[r % 4] + xm * yh;
        }
        for (int l = 0; l < 4; ++l) lanes[4 * (m + h * p) + l] = lanes[4 * (m + h * p) + l] + acc[l];
      }
    if (++blocks == tolvane::kPanelBlocks) {
      fold();
      blocks = 0;
    }
  }
  fold();
  return total;
}

// The kernel's elements m <= h of columns [begin, end) through one path.
template <class Run>
Vec kernel_sums(Run run, const Vec& x, index_t n, index_t p, const Vec& c, index_t begin,
                index_t end) {
  Vec out(p * p, 0.0);
  run([&] {
    tolvane::CrossProducts products(p, begin, end);
    products.add_rows(x.data(), n, n, c.data());
    const double* const sums = products.sums();
    for (index_t h = begin; h < end; ++h)
      for (index_t m = 0; m <= h; ++m) out[m + h * p] = sums[m + h * p];
  });
  return out;
}

TEST(CrossProducts, EveryInstructionSetAndColumnRangeSumsInTheFixedOrder) {
  struct ProductCase {
    index_t n, p, begin, end;
  };
  const index_t one_panel_at_3 =
      tolvane::CrossProducts(3, 0, 3).block_rows() * tolvane::kPanelBlocks;
  const ProductCase cases[] = {
      {1, 1, 0, 1},    {7, 2, 0, 2},     {5, 4, 1, 3},      {1000, 5, 0, 5},  {1001, 8, 3, 8},
      {2500, 20, 0, 20}, {2500, 20, 7, 13}, {999, 50, 0, 50}, {333, 37, 36, 37},
      {one_panel_at_3 + 5, 3, 0, 3},
  };
  std::mt19937_64 rng(2212);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> weight(0.0, 2.0);
  for (const ProductCase& pc : cases) {
    SCOPED_TRACE("n=" + std::to_string(pc.n) + " p=" + std::to_string(pc.p) + " columns " +
                 std::to_string(pc.begin) + ".." + std::to_string(pc.end));
    Vec x(pc.n * pc.p), c(pc.n);
    // Spreads from 1e-3 to 1e3 so that rounding shows in every element.
    for (index_t k = 0; k < pc.p; ++k)
      for (index_t i = 0; i < pc.n; ++i) x[i + k * pc.n] = normal(rng) * std::pow(10.0, k % 7 - 3);
    for (double& w : c) w = weight(rng);
    const index_t block_rows = tolvane::CrossProducts(pc.p, pc.begin, pc.end).block_rows();
    const Vec want = in_fixed_order(x, pc.n, pc.p, c, pc.begin, pc.end, block_rows);
    auto baseline = [](auto&& body) { tolvane::run_baseline(body); };
    EXPECT_EQ(bits::first_difference(kernel_sums(baseline, x, pc.n, pc.p, c, pc.begin, pc.end),
                                     want, bits::identical),
              "");
#if defined(TOLVANE_AVX2_VARIANT)
    if (__builtin_cpu_supports("avx2")) {
      auto avx2 = [](auto&& body) { tolvane::run_avx2(body); };
      EXPECT_EQ(bits::first_difference(kernel_sums(avx2, x, pc.n, pc.p, c, pc.begin, pc.end),
                                       want, bits::identical),
                "");
    }
#endif
  }
}

}  // namespace
