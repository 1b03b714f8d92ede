// Martingale residuals M_i = delta_i - r_i H(t_i) of a Cox fit, with
// r_i = exp(eta_i) and H the baseline cumulative hazard of row i's stratum
// by Breslow's or Efron's method, in two sweeps over the fit's sorted rows.
//
// Within a stratum let S0(t) = sum of w_j r_j over the rows with t_j >= t
// (w the case weights). A tie group (the rows of one time) with d events of
// total case weight W and weighted risk T = sum of w_j r_j over the events
// has the steps dH (for its censored rows) and dH_event (for its events) of
// group_terms.h: W / S0 for both with Breslow's method, Efron's sums over the
// d parts in which its events leave the risk set otherwise. A time without
// events has dH = 0, even where nothing is at risk. A row's H(t_i) is the sum
// of dH over its stratum's times up to its own, with dH_event in place of dH
// at its own time when it is an event.
//
// r_i is taken up to one factor shared by all rows, which cancels in every
// ratio: when the risk sums could overflow, every eta is shifted down by the
// largest, so that the largest r_i is 1 (eta_shift()).
//
// The sorted rows' statuses and weights are read in order; their linear
// predictors and residuals sit at scattered positions of the data. The
// backward sweep accumulates S0 from the last row of each stratum and turns
// each group's S0, W, T and d into its two steps; the forward sweep
// accumulates H over the groups of each stratum and forms the residuals.
// Scratch is two doubles per group.
#include "martingale_residuals.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace tolvane {

namespace {

double weight_of(const SortedRows& rows, index_t k) { return rows.weight ? rows.weight[k] : 1.0; }

// Rows read at scattered positions would each wait on memory in turn: the
// sweeps ask for the row kAhead positions on ahead of its use, which keeps
// many reads in flight (about 1.7 times as fast at 1e7 rows in random
// order). Both sweeps read a row's residual, the backward one its eta too.
// Always inlined: GCC drops an out-of-line call of a function whose only
// statements are prefetches.
constexpr index_t kAhead = 16;

#if defined(__GNUC__)
inline __attribute__((always_inline)) void prefetch_row(const ResidualRows& d, index_t k,
                                                        const double* residuals, bool backward) {
  const index_t i = d.positions[k];
  __builtin_prefetch(residuals + i);
  if (backward) __builtin_prefetch(d.eta + i);
}
#else
void prefetch_row(const ResidualRows&, index_t, const double*, bool) {}
#endif

double largest_eta(const double* eta, const int* positions, index_t count) {
  double largest = -std::numeric_limits<double>::infinity();
  for (index_t k = 0; k < count; ++k) {
    const double e = eta[positions ? positions[k] : k];
    if (e > largest) largest = e;
  }
  return largest;
}

// The shift added to every eta. A risk sum is at most the total case weight
// times the largest risk, so without a shift the sums stay finite when the
// largest eta plus log(total weight) is at most log(DBL_MAX): all n rows, read
// in memory order, settle that usual case. Otherwise every eta is shifted
// down by the largest of the fit's rows, whose risk becomes 1.
double eta_shift(const ResidualRows& d) {
  const SortedRows& rows = d.rows;
  double total_weight = rows.weight ? 0.0 : static_cast<double>(rows.n);
  if (rows.weight) {
    for (index_t k = 0; k < rows.n; ++k) total_weight += rows.weight[k];
  }
  if (largest_eta(d.eta, nullptr, d.n) + std::log(total_weight) <= std::log(DBL_MAX)) return 0.0;
  return -largest_eta(d.eta, d.positions, rows.n);
}

// Backward sweep: S0 from the end of each stratum, the steps of each group
// (censored in steps[g], event in steps[groups + g]). It leaves r_i in row
// i's residual, which the forward sweep reads and replaces: one exp() per
// row, and one array fewer read at scattered rows.
void hazard_steps(const ResidualRows& d, double shift, double* steps, double* residuals) {
  const SortedRows& rows = d.rows;
  const index_t groups = rows.group_count();
  index_t stratum = rows.stratum_count() - 1;
  double at_risk = 0.0;
  for (index_t g = groups - 1; g >= 0; --g) {
    const index_t first = rows.group_first(g);
    GroupEvents events;
    for (index_t k = rows.group_end(g) - 1; k >= first; --k) {
      if (k >= kAhead) prefetch_row(d, k - kAhead, residuals, true);
      const index_t i = d.positions[k];
      const double w = weight_of(rows, k), status = rows.status[k];
      residuals[i] = std::exp(d.eta[i] + shift);
      const double risk = w * residuals[i];
      at_risk += risk;
      if (status != 0.0) events.add(w * status, risk * status);
    }
    const HazardStep step = hazard_step(at_risk, events, d.ties);
    steps[g] = step.censored;
    steps[groups + g] = step.event;
    if (first == rows.stratum_first(stratum)) {
      at_risk = 0.0;
      --stratum;
    }
  }
}

// Forward sweep: H before each group of a stratum, and the residuals.
void residuals_from_steps(const ResidualRows& d, const double* steps, double* residuals) {
  const SortedRows& rows = d.rows;
  const index_t groups = rows.group_count();
  index_t stratum = 0;
  double before = 0.0;
  for (index_t g = 0; g < groups; ++g) {
    const index_t first = rows.group_first(g), end = rows.group_end(g);
    if (first == rows.stratum_first(stratum)) {
      before = 0.0;
    } else {
      before = before + steps[g - 1];
    }
    if (end == rows.stratum_end(stratum)) ++stratum;
    for (index_t k = first; k < end; ++k) {
      if (k + kAhead < rows.n) prefetch_row(d, k + kAhead, residuals, false);
      const index_t i = d.positions[k];
      const double status = rows.status[k];
      const double h = before + (status != 0.0 ? steps[groups + g] : steps[g]);
      residuals[i] = status - residuals[i] * h;
    }
  }
}

}  // namespace

void martingale_residuals(const ResidualRows& d, double* scratch, double* residuals) {
  for (index_t i = 0; i < d.n; ++i) residuals[i] = std::numeric_limits<double>::quiet_NaN();
  hazard_steps(d, eta_shift(d), scratch, residuals);
  residuals_from_steps(d, scratch, residuals);
}

}  // namespace tolvane
