// Martingale residuals M_i = delta_i - r_i H(t_i) of a Cox fit, with
// r_i = exp(eta_i) and H the baseline cumulative hazard of row i's stratum
// by Breslow's or Efron's method, in two sweeps over the rows in order.
//
// H(t_i) is the sum of the steps dH of Breslow's or Efron's method
// (residual_rows.cpp) over the stratum's times up to t_i, with dH_event in
// place of dH at its own time when row i is an event.
//
// The rows are walked in the fit's order (by stratum, then time), which
// reads them at scattered positions. The backward sweep accumulates S0 from
// the last row of each stratum and turns each group's S0, W, T and d into
// its two steps; the forward sweep accumulates H over the groups of each
// stratum and forms the residuals. Scratch is two doubles per group.
#include "martingale_residuals.h"

#include <cmath>
#include <limits>

namespace tolvane {

namespace {

// Both sweeps read a row's time, stratum, status and residual ahead of its
// use (prefetch()), the backward one its eta and weight too.
TOLVANE_ALWAYS_INLINE void prefetch_row(const ResidualRows& rows, index_t i,
                                        const double* residuals, bool backward) {
  prefetch(rows.time + i);
  prefetch(rows.status + i);
  prefetch(residuals + i);
  if (rows.stratum) prefetch(rows.stratum + i);
  if (backward) {
    prefetch(rows.eta + i);
    if (rows.weight) prefetch(rows.weight + i);
  }
}

// Backward sweep: S0 from the end of each stratum, the steps of each group.
// It leaves r_i in row i's residual, which the forward sweep reads and
// replaces: one exp() per row, and one array fewer read at scattered rows.
void hazard_steps(const ResidualRows& rows, double shift, const HazardSteps& steps,
                  double* residuals) {
  double at_risk = 0.0;
  GroupEvents events;
  index_t g = steps.groups;
  for (index_t k = rows.m - 1; k >= 0; --k) {
    if (k >= kAhead) prefetch_row(rows, rows.order[k - kAhead], residuals, true);
    const index_t i = rows.order[k];
    const double w = weight_of(rows, i), status = rows.status[i];
    residuals[i] = std::exp(rows.eta[i] + shift);
    const double risk = w * residuals[i];
    at_risk += risk;
    events.count += status != 0.0 && w > 0.0;
    events.weight += w * status;
    events.risk += risk * status;
    if (!starts_group(rows, k)) continue;
    --g;
    group_steps(at_risk, events, rows.ties, &steps.censored[g], &steps.event[g]);
    events = GroupEvents();
    if (starts_stratum(rows, k)) at_risk = 0.0;
  }
}

// Forward sweep: H before each group of a stratum, and the residuals.
void residuals_from_steps(const ResidualRows& rows, const HazardSteps& steps, double* residuals) {
  double before = 0.0;
  index_t g = -1;
  for (index_t k = 0; k < rows.m; ++k) {
    if (k + kAhead < rows.m) prefetch_row(rows, rows.order[k + kAhead], residuals, false);
    if (starts_group(rows, k)) {
      before = starts_stratum(rows, k) ? 0.0 : before + steps.censored[g];
      ++g;
    }
    const index_t i = rows.order[k];
    const double status = rows.status[i];
    const double h = before + (status != 0.0 ? steps.event[g] : steps.censored[g]);
    residuals[i] = status - residuals[i] * h;
  }
}

}  // namespace

void martingale_residuals(const ResidualRows& rows, const HazardSteps& steps, double* residuals) {
  for (index_t i = 0; i < rows.n; ++i) residuals[i] = std::numeric_limits<double>::quiet_NaN();
  hazard_steps(rows, eta_shift(rows), steps, residuals);
  residuals_from_steps(rows, steps, residuals);
}

}  // namespace tolvane
