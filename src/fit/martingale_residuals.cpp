// Martingale residuals M_i = delta_i - r_i H(t_i) of a Cox fit, with
// r_i = exp(eta_i) and H the baseline cumulative hazard of row i's stratum
// by Breslow's or Efron's method, in two sweeps over the fit's rows.
//
// H(t_i) is the sum of the steps dH of Breslow's or Efron's method
// (group_terms.h) over the stratum's times up to t_i, with dH_event in
// place of dH at its own time when row i is an event.
//
// The rows are the fit's prepared rows, in their order (by stratum, then
// time) with their tie groups and stratum ends, so both sweeps read every
// vector in sequence. The backward sweep accumulates S0 from the last row
// of each stratum and turns each group's S0, W, T and d into its two steps;
// the forward sweep accumulates H over the groups of each stratum and forms
// the residuals. Scratch is two doubles per group.
#include "martingale_residuals.h"

#include <cmath>

namespace tolvane {

namespace {

// Backward sweep: S0 from the end of each stratum, the steps of each group.
// It leaves r_i in row i's residual, which the forward sweep reads and
// replaces: one exp() per row.
void hazard_steps(const FittedRows& f, double shift, const HazardSteps& steps, double* residuals) {
  double at_risk = 0.0;
  groups_backward(f.rows, [&](index_t g, index_t first, index_t end, bool opens) {
    GroupEvents events;
    for (index_t k = end - 1; k >= first; --k) {
      const double w = f.weight(k), status = f.rows.status[k];
      residuals[k] = std::exp(f.eta[k] + shift);
      const double risk = w * residuals[k];
      at_risk += risk;
      events.count += f.is_event(k);
      events.weight += w * status;
      events.risk += risk * status;
    }
    const HazardStep step = hazard_step(at_risk, events, f.ties);
    steps.censored[g] = step.censored;
    steps.event[g] = step.event;
    if (opens) at_risk = 0.0;
  });
}

// Forward sweep: H before each group of a stratum, and the residuals.
void residuals_from_steps(const FittedRows& f, const HazardSteps& steps, double* residuals) {
  double before = 0.0;
  groups_forward(f.rows, [&](index_t g, index_t first, index_t end, bool opens) {
    if (opens) before = 0.0;
    for (index_t k = first; k < end; ++k) {
      const double status = f.rows.status[k];
      const double h = before + (status != 0.0 ? steps.event[g] : steps.censored[g]);
      residuals[k] = status - residuals[k] * h;
    }
    before += steps.censored[g];
  });
}

}  // namespace

void martingale_residuals(const FittedRows& rows, const HazardSteps& steps, double* residuals) {
  hazard_steps(rows, eta_shift(rows), steps, residuals);
  residuals_from_steps(rows, steps, residuals);
}

}  // namespace tolvane
