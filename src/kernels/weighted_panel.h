// The rows of a laid-out data set a panel at a time, as the Newton pass
// reaches them from row n-1 down: their linear predictors (block_rows.h),
// risk weights r_i = exp(eta_i) * w_i and event weights dw_i = status_i * w_i
// (the statuses themselves, and exp(eta_i), without case weights), and
// whether the rows from the panel on keep the risk-set sums bounded.
#ifndef TOLVANE_KERNELS_WEIGHTED_PANEL_H
#define TOLVANE_KERNELS_WEIGHTED_PANEL_H

#include <algorithm>
#include <cmath>

#include "block_rows.h"
#include "newton_pass.h"

namespace tolvane {

class WeightedPanel {
 public:
  explicit WeightedPanel(const LaidOutRows& d)
      : d_(d), eta_(d.rows), rows_(panel_rows_for(d.rows.p, 1)), first_(d.rows.n) {}

  // Makes row i ready; rows are asked for from n-1 down.
  TOLVANE_INLINE void reach(const double* beta, index_t i) {
    if (i < first_) fill(beta, i + 1);
  }

  double eta(index_t i) const { return eta_.eta(0, i); }
  double risk(index_t i) const { return risk_[i - first_]; }
  double event(index_t i) const { return event_[i - first_]; }
  // Every covariate of the rows from the panel on lies within the bound and
  // no risk weight is negative (censored_rows.h: the sums then stay bounded).
  bool bounded() const { return bounded_; }

 private:
  void fill(const double* beta, index_t end) {
    first_ = std::max<index_t>(0, end - rows_);
    const double* const b[1] = {beta};
    bounded_ = eta_.fill(b, first_, end) && bounded_;
    const index_t len = end - first_;
    for (index_t r = 0; r < len; ++r) risk_[r] = std::exp(eta_.eta(0, first_ + r));
    const double* status = d_.rows.status + first_;
    event_ = status;  // the statuses themselves without weights
    if (!d_.weight) return;
    const double* w = d_.weight + first_;
    bool nonnegative = true;
    for (index_t r = 0; r < len; ++r) {
      risk_[r] = risk_[r] * w[r];
      weighted_event_[r] = status[r] * w[r];
      nonnegative = nonnegative & !(risk_[r] < 0.0);
    }
    bounded_ = bounded_ && nonnegative;
    event_ = weighted_event_;
  }

  const LaidOutRows& d_;
  PanelRows<1, true> eta_;
  const index_t rows_;
  index_t first_;
  bool bounded_ = true;
  double risk_[kPanelRows];
  const double* event_ = nullptr;  // the panel's event weights, row first_ at 0
  double weighted_event_[kPanelRows];
};

}  // namespace tolvane

#endif
