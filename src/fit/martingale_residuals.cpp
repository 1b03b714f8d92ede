// Martingale residuals M_i = delta_i - r_i H(t_i) of a Cox fit, with
// r_i = exp(eta_i) and H the baseline cumulative hazard of row i's stratum
// by Breslow's or Efron's method, in two sweeps over the rows in order.
//
// Within a stratum let S0(t) = sum of w_j r_j over the rows with t_j >= t
// (w the case weights). At a time with d events of positive case weight (a
// row of weight 0 has no part in the fit) of total case weight W and
// weighted risk T = sum of w_j r_j over the events:
//   Breslow: dH = W / S0;
//   Efron:   the events leave the risk set in d equal parts, so
//            dH = sum_{k=0}^{d-1} (W/d) / (S0 - (k/d) T) for the rows censored
//            there, and an event, at risk in part k with weight (1 - k/d),
//            gets dH_event = sum_k (1 - k/d) (W/d) / (S0 - (k/d) T).
// A time without events (or none of positive weight) has dH = 0, even where
// nothing is at risk. A row's H(t_i) is the sum of dH over its stratum's
// times up to its own, with dH_event in place of dH at its own time when it
// is an event.
//
// r_i is taken up to one factor shared by all rows, which cancels in every
// ratio: when the risk sums could overflow, every eta is shifted down by the
// largest, so that the largest r_i is 1 (eta_shift()).
//
// The rows are walked in the fit's order (by stratum, then time), which
// reads them at scattered positions. The backward sweep accumulates S0 from
// the last row of each stratum and turns each group's S0, W, T and d into
// its two steps; the forward sweep accumulates H over the groups of each
// stratum and forms the residuals. Scratch is two doubles per group.
#include "martingale_residuals.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "group_terms.h"

namespace tolvane {

namespace {

bool starts_stratum(const ResidualRows& rows, index_t k) {
  return k == 0 || (rows.stratum && rows.stratum[rows.order[k]] != rows.stratum[rows.order[k - 1]]);
}

bool starts_group(const ResidualRows& rows, index_t k) {
  return starts_stratum(rows, k) || rows.time[rows.order[k]] != rows.time[rows.order[k - 1]];
}

double weight_of(const ResidualRows& rows, index_t i) { return rows.weight ? rows.weight[i] : 1.0; }

// Rows read at scattered positions would each wait on memory in turn: the
// sweeps ask for the row kAhead positions on ahead of its use, which keeps
// many reads in flight (about 1.7 times as fast at 1e7 rows in random
// order). Both sweeps read a row's time, stratum, status and residual, the
// backward one its eta and weight too. Always inlined: GCC drops an
// out-of-line call of a function whose only statements are prefetches.
constexpr index_t kAhead = 16;

#if defined(__GNUC__)
inline __attribute__((always_inline)) void prefetch_row(const ResidualRows& rows, index_t i,
                                                        const double* residuals, bool backward) {
  __builtin_prefetch(rows.time + i);
  __builtin_prefetch(rows.status + i);
  __builtin_prefetch(residuals + i);
  if (rows.stratum) __builtin_prefetch(rows.stratum + i);
  if (backward) {
    __builtin_prefetch(rows.eta + i);
    if (rows.weight) __builtin_prefetch(rows.weight + i);
  }
}
#else
void prefetch_row(const ResidualRows&, index_t, const double*, bool) {}
#endif

double largest_eta(const double* eta, const int* order, index_t count) {
  double largest = -std::numeric_limits<double>::infinity();
  for (index_t k = 0; k < count; ++k) {
    const double e = eta[order ? order[k] : k];
    if (e > largest) largest = e;
  }
  return largest;
}

// The shift added to every eta. A risk sum is at most the total case weight
// times the largest risk, so without a shift the sums stay finite when the
// largest eta plus log(total weight) is at most log(DBL_MAX): all n rows, read
// in memory order, settle that usual case. Otherwise every eta is shifted
// down by the largest of the fit's rows, whose risk becomes 1.
double eta_shift(const ResidualRows& rows) {
  double total_weight = rows.weight ? 0.0 : static_cast<double>(rows.n);
  if (rows.weight) {
    for (index_t i = 0; i < rows.n; ++i) total_weight += rows.weight[i];
  }
  if (largest_eta(rows.eta, nullptr, rows.n) + std::log(total_weight) <= std::log(DBL_MAX)) {
    return 0.0;
  }
  return -largest_eta(rows.eta, rows.order, rows.m);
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
    if (status != 0.0 && w > 0.0) events.add(w * status, risk * status);
    if (!starts_group(rows, k)) continue;
    --g;
    const HazardStep step = hazard_step(at_risk, events, rows.ties);
    steps.censored[g] = step.censored;
    steps.event[g] = step.event;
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

index_t residual_groups(const ResidualRows& rows) {
  index_t groups = 0;
  for (index_t k = 0; k < rows.m; ++k) groups += starts_group(rows, k);
  return groups;
}

void martingale_residuals(const ResidualRows& rows, const HazardSteps& steps, double* residuals) {
  for (index_t i = 0; i < rows.n; ++i) residuals[i] = std::numeric_limits<double>::quiet_NaN();
  hazard_steps(rows, eta_shift(rows), steps, residuals);
  residuals_from_steps(rows, steps, residuals);
}

}  // namespace tolvane
