// The information in its cross-product form, for the fit's own pass. An
// event's (or an Efron layer's) term is M (S2/D - a a') with S2 the sum of
// w_j x_j x_j' over its risk set R, D its denominator, a = S1/D its means
// and M its weight (newton_pass.cpp). Summed over the events,
//   sum_k M_k S2_k / D_k = sum_j c_j x_j x_j',   c_j = w_j H_j,
// H_j = sum of M_k / D_k over the events whose risk set holds row j: the
// hazard's steps of the groups of row j's stratum up to and including row
// j's own. So
//   info <- (sum_j c_j x_j x_j' - sum_k M_k a_k a_k') + info
// two weighted cross-products (cross_products.h), with no S2 and one
// division per event or layer instead of p(p+1)/2. Efron's layer l of a
// group, with (S2 - f_l T2) / D_l, T2 the sum over the group's events, adds
// M / D_l to H for every row at risk and takes f_l M / D_l off again for
// the group's events: their c_j = w_j (H_j - E), E = sum_l f_l M / D_l.
//
// The sweep (newton_pass.cpp) leaves each row's risk weight w_j, each
// group's step dH = sum_l M / D_l at its first row and E at its second, and
// the means a_k with their weights, summed a block of events at a time.
// Then, forward over each stratum's groups, H is summed and c_j formed over
// w_j, and the rows' cross-products are summed in blocks, threads taking
// whole panels of rows (their sums added in the panels' order) or, with one
// panel, its columns: each element summed as by one thread.
//
// The log-likelihood and score are the direct form's, bit for bit (so
// score_lik's without ties, weights or strata): a censored row's score
// terms are left out only where censored_rows.h proves them zero (its bound
// on xbar holds for x - xbar too). Such a row adds nothing to the
// information either; any other row's means enter with its weight, so
// non-finite terms reach the information as NaN.
#ifndef TOLVANE_FIT_HAZARD_MOMENTS_H
#define TOLVANE_FIT_HAZARD_MOMENTS_H

#include <algorithm>
#include <vector>

#include "../kernels/censored_rows.h"
#include "../kernels/isa_dispatch.h"
#include "column_threads.h"
#include "cross_products.h"
#include "pass_rows.h"
#include "row_major_block.h"

namespace tolvane {

class HazardMoments {
 public:
  explicit HazardMoments(PassSums& sums)
      : sums_(sums),
        n_(std::max<index_t>(sums.d.n, 0)),
        c_(sums.s.risk),
        step_(sums.s.steps),
        means_(sums.p, 0, sums.p),
        mean_rows_(static_cast<std::size_t>(sums.p * means_.block_rows())),
        mean_weights_(static_cast<std::size_t>(means_.block_rows())),
        score_rows_(sums.score, sums.p),
        rows_(sums.d) {}

  void clear() {}
  // Every row's weights are written here first (the scratch holds anything
  // on entry); a group's steps are set when its terms are done.
  void row_weight(index_t i, double r) {
    c_[i] = r;
    step_[i] = 0.0;
  }

  // A censored row whose score terms are provably zero adds nothing.
  bool leaves_out(const PassRow& row) {
    finite_ = brackets_finite(row.bounded, row.s0);
    return score_rows_.skips(row.dw, finite_);
  }

  // The block's rows in row order, each row's covariates read in place.
  void block(index_t first, index_t end) { rows_.fill(first, end); }
  const double* single_x(index_t i) const { return rows_.row(i); }
  const double* tied_x(index_t i) const { return rows_.row(i); }
  double* xbar_slot() const { return sums_.s.xbar; }

  // A group of one row, its means in xbar.
  void single(const PassRow& row, const double*, const double* xbar) {
    if (row.dw == 0.0 && finite_) return;
    add_mean(xbar, row.dw);
    step_[row.i] = row.dw / row.s0;
  }
  void flush() {}

  template <bool kLayered>
  void tied_row(double) {}
  void clear_group(Ties) { hazard_ = shift_ = 0.0; }

  // One layer of a tied group, its means in s.xbar.
  template <bool kShifted>
  void layer(double f, double den, double mean_weight) {
    add_mean(sums_.s.xbar, mean_weight);
    const double term = mean_weight / den;
    hazard_ = hazard_ + term;
    if constexpr (kShifted) shift_ = f * term + shift_;
  }

  void group_done(index_t first, index_t end) {
    step_[first] = hazard_;
    if (end - first >= 2) step_[first + 1] = shift_;
    score_rows_.also(sums_.score, sums_.p);
  }

  void finish() {
    if (mean_count_ > 0) add_means();
  }

  // info <- (sum c x x' - sum M a a') + info on up to `parts` threads;
  // nothing when no row added a term (the difference is then zero).
  void add_information(int parts, double* info) {
    if (!any_mean_) return;
    const index_t p = sums_.p;
    hazard_weights();
    std::vector<double> rows(static_cast<std::size_t>(p * p));
    row_products(parts, rows.data());
    const double* const means = means_.sums();
    for (index_t h = 0; h < p; ++h)
      for (index_t m = 0; m <= h; ++m) {
        const double term = rows[m + h * p] - means[m + h * p];
        info[m + h * p] = info[m + h * p] + term;
        if (m < h) info[h + m * p] = info[h + m * p] + term;
      }
  }

 private:
  TOLVANE_INLINE void add_mean(const double* a, double weight) {
    const index_t rows = means_.block_rows();
    for (index_t k = 0; k < sums_.p; ++k) mean_rows_[mean_count_ + k * rows] = a[k];
    mean_weights_[mean_count_] = weight;
    any_mean_ = true;
    if (++mean_count_ == rows) add_means();
  }

  TOLVANE_INLINE void add_means() {
    means_.add_block(mean_rows_.data(), means_.block_rows(), mean_count_, mean_weights_.data());
    mean_count_ = 0;
  }

  // c_j = w_j H_j (events of Efron's groups: w_j (H_j - E)), forward over
  // each stratum's groups.
  void hazard_weights() {
    const SortedRows& d = sums_.d;
    const index_t groups = d.group_count();
    index_t g = 0;
    for (index_t s = 0; s < d.stratum_count(); ++s) {
      const index_t stratum_end = d.stratum_end(s);
      double hazard = 0.0;
      for (; g < groups && d.group_end(g) <= stratum_end; ++g) {
        const index_t first = d.group_first(g), end = d.group_end(g);
        hazard = hazard + step_[first];
        if (end - first == 1) {  // most groups, where rows need not be told apart
          c_[first] = c_[first] * hazard;
          continue;
        }
        const double event_hazard = hazard - step_[first + 1];
        for (index_t i = first; i < end; ++i)
          c_[i] = c_[i] * (d.status[i] != 0.0 ? event_hazard : hazard);
      }
    }
  }

  // sum c x x' into sums (zero before; the elements m <= h). Threads take
  // whole panels of rows, each reading its own rows from memory, and the
  // panels' sums are added in their order (the bits of one thread,
  // cross_products.h); with one panel they split its columns.
  void row_products(int parts, double* sums) {
    const index_t p = sums_.p;
    const index_t panel_rows = CrossProducts::panel_rows_for(p);
    const index_t panels = (n_ + panel_rows - 1) / panel_rows;
    if (parts <= 1 || panels <= 1) {
      const std::vector<index_t> bounds = column_ranges(p, parts, true);
      return run_parts(parts, [&](int t) {
        run_best([&] { column_products(bounds[t], bounds[t + 1], sums); });
      });
    }
    const int count = static_cast<int>(std::min<index_t>(parts, panels));
    std::vector<double> each(static_cast<std::size_t>(panels * p * p));
    run_parts(count, [&](int t) {
      run_best([&] {
        CrossProducts products(p, 0, p);
        for (index_t k = panels * t / count; k < panels * (t + 1) / count; ++k) {
          const index_t first = k * panel_rows;
          products.add_rows(sums_.d.x + first, n_, std::min(panel_rows, n_ - first),
                            c_ + first);
          products.take_sums(each.data() + k * p * p);
        }
      });
    });
    for (index_t k = 0; k < panels; ++k)
      for (index_t e = 0; e < p * p; ++e) sums[e] = sums[e] + each[k * p * p + e];
  }

  // Columns [begin, end) of sum c x x' over all the rows into sums.
  TOLVANE_INLINE void column_products(index_t begin, index_t end, double* sums) {
    const index_t p = sums_.p;
    CrossProducts products(p, begin, end);
    products.add_rows(sums_.d.x, n_, n_, c_);
    const double* const total = products.sums();
    std::copy(total + begin * p, total + end * p, sums + begin * p);
  }

  PassSums& sums_;
  const index_t n_;
  double* const c_;     // n: w_j, then c_j
  double* const step_;  // n: dH at a group's first row, E at its second
  CrossProducts means_;       // sum M a a'
  std::vector<double> mean_rows_, mean_weights_;  // a block of means, block_rows() apart
  index_t mean_count_ = 0;
  bool any_mean_ = false;
  CensoredRows score_rows_;
  bool finite_ = false;  // the last single row's brackets are finite
  double hazard_ = 0.0, shift_ = 0.0;  // a tied group's dH and E
  RowMajorBlock rows_;                 // the sweep's block of rows
};

}  // namespace tolvane

#endif
