// Score and Schoenfeld residuals of a Cox fit, in two sweeps over the rows
// in the fit's order (by stratum, then time).
//
// Within a stratum, at the time of group g, let S0 = sum of w_j r_j and S1 =
// sum of w_j r_j x_j over the rows at risk (w the case weights, r = exp(eta)),
// and T0, T1 the same sums over the group's d events, of total case weight
// W. Efron's method splits the events into d parts (Breslow's, or a single
// event, into one): part k has the risk sums S0 - (k/d) T0 and S1 - (k/d) T1,
// the mean xbar_k = (S1 - (k/d) T1) / (S0 - (k/d) T0) and the hazard step
// dL_k = (W/d) / (S0 - (k/d) T0). A row censored at g is at risk in every
// part, an event of g in part k with weight a_k = 1 - k/d. Then
//   dH      = sum_k dL_k,        A       = sum_k dL_k xbar_k,
//   dH_ev   = sum_k a_k dL_k,    A_ev    = sum_k a_k dL_k xbar_k,
//   mbar    = (1/d) sum_k xbar_k,
// which for one part are dH = dH_ev = W / S0, A = A_ev = dH xbar, mbar = xbar.
// The score residual of row i, in group g(i) of its stratum, is
//   U_i = delta_i (x_i - mbar_g(i)) - r_i (x_i H_i - A_i),
// H_i and A_i the sums of dH and A over the stratum's groups before g(i),
// plus dH_ev and A_ev of g(i) for an event, dH and A for a censored row
// (sum_i w_i U_i is the score; sum_i w_i r_i-weighted terms of one part add
// up to zero, which is why mbar, not xbar, stands beside delta_i). The
// Schoenfeld residual of an event is x_i - mbar_g(i).
//
// The rows come gathered along the order, and the covariates sorted the same
// way, so that both sweeps read everything in sequence. The backward sweep
// accumulates S0 and S1 from the last row of each
// stratum, and T0, T1 over each group, and stores each group's steps and
// means (p doubles per group with events, 3p when Efron's parts are more
// than one); the forward sweep accumulates H and A over the groups of each
// stratum and forms each row's residual, which a sink stores or adds to its
// cluster's sum. O((n + d) p) time for d events in all.
#include "score_residuals.h"

#include <cmath>
#include <limits>
#include <vector>

namespace tolvane {

namespace {

// The sums of the backward sweep: of the risk set, and of the events of the
// group being walked.
struct RiskSums {
  double at_risk = 0.0;
  std::vector<double> s1;  // p
  GroupEvents events;
  std::vector<double> t1;  // p

  explicit RiskSums(index_t p) : s1(p, 0.0), t1(p, 0.0) {}
};

// The means of group g from its sums: xbar for one part, else A, A_ev and
// mbar (the pool's layout, see risk_set_layout()).
void store_means(const RiskSums& sums, Ties ties, index_t p, double* means) {
  const index_t parts = tie_parts(sums.events, ties);
  if (parts == 1) {
    for (index_t k = 0; k < p; ++k) means[k] = sums.s1[k] / sums.at_risk;
    return;
  }
  double* all = means;
  double* own = means + p;
  double* mean = means + 2 * p;
  for (index_t k = 0; k < 3 * p; ++k) means[k] = 0.0;
  const double d = static_cast<double>(parts);
  const double share = sums.events.weight / d;
  for (index_t part = 0; part < parts; ++part) {
    const double left_out = static_cast<double>(part) / d;
    const double denominator = sums.at_risk - left_out * sums.events.risk;
    const double step = share / denominator;
    for (index_t k = 0; k < p; ++k) {
      const double xbar = (sums.s1[k] - left_out * sums.t1[k]) / denominator;
      all[k] += step * xbar;
      own[k] += step * (1.0 - left_out) * xbar;
      mean[k] += xbar;
    }
  }
  for (index_t k = 0; k < p; ++k) mean[k] /= d;
}

// Backward sweep: the risk sums from the end of each stratum, and the steps
// and means of each group.
void risk_set_terms(const ResidualRows& rows, const Covariates& x, const RiskSetTerms& terms) {
  const double shift = eta_shift(rows);
  RiskSums sums(x.p);
  index_t g = terms.groups;
  for (index_t k = rows.m - 1; k >= 0; --k) {
    x.prefetch_row(k - kCovariatesAhead);
    const index_t i = rows.order[k];
    const double w = weight_of(rows, i), status = rows.status[i];
    terms.risk[k] = std::exp(rows.eta[i] + shift);
    const double risk = w * terms.risk[k];
    sums.at_risk += risk;
    for (index_t c = 0; c < x.p; ++c) sums.s1[c] += risk * x.at(k, c);
    if (is_event(rows, i)) {
      sums.events.count += 1;
      sums.events.weight += w * status;
      sums.events.risk += risk * status;
      for (index_t c = 0; c < x.p; ++c) sums.t1[c] += risk * status * x.at(k, c);
    }
    if (!starts_group(rows, k)) continue;
    --g;
    group_steps(sums.at_risk, sums.events, rows.ties, &terms.censored[g], &terms.event[g]);
    if (terms.slot[g] >= 0) store_means(sums, rows.ties, x.p, terms.pool + terms.slot[g]);
    sums.events = GroupEvents();
    for (double& t : sums.t1) t = 0.0;
    if (starts_stratum(rows, k)) {
      sums.at_risk = 0.0;
      for (double& s : sums.s1) s = 0.0;
    }
  }
}

// Adds A of group g, column by column, to `a`: A_ev when `own` (an event of
// the group), else A (a row censored there, or any row after it).
void add_group_a(const RiskSetTerms& terms, index_t g, index_t p, bool own, double* a) {
  if (terms.slot[g] < 0) return;
  const double* means = terms.pool + terms.slot[g];
  if (terms.split[g]) {
    const double* stored = means + (own ? p : 0);
    for (index_t c = 0; c < p; ++c) a[c] += stored[c];
    return;
  }
  const double step = own ? terms.event[g] : terms.censored[g];
  for (index_t c = 0; c < p; ++c) a[c] += step * means[c];
}

// mbar of group g, column c (`means` its slot).
double group_mean(const RiskSetTerms& terms, index_t g, index_t p, const double* means,
                  index_t c) {
  return terms.split[g] ? means[c + 2 * p] : means[c];
}

// The forward sweep: H and A before each group of a stratum, and each row's
// score residual, handed to sink(k, u): its position and the p values.
template <typename Sink>
void forward_sweep(const ResidualRows& rows, const Covariates& x, const RiskSetTerms& terms,
                   Sink&& sink) {
  const index_t p = x.p;
  double before = 0.0;
  std::vector<double> cumulative(p, 0.0), own(p), u(p);
  index_t g = -1;
  const double* means = nullptr;
  for (index_t k = 0; k < rows.m; ++k) {
    if (starts_group(rows, k)) {
      if (starts_stratum(rows, k)) {
        before = 0.0;
        for (double& a : cumulative) a = 0.0;
      } else {
        before += terms.censored[g];
        add_group_a(terms, g, p, false, cumulative.data());
      }
      ++g;
      means = terms.slot[g] >= 0 ? terms.pool + terms.slot[g] : nullptr;
    }
    x.prefetch_row(k + kCovariatesAhead);
    const index_t i = rows.order[k];
    const bool event = is_event(rows, i);
    const double h = before + (event ? terms.event[g] : terms.censored[g]);
    for (index_t c = 0; c < p; ++c) own[c] = cumulative[c];
    add_group_a(terms, g, p, event, own.data());
    const double r = terms.risk[k];
    for (index_t c = 0; c < p; ++c) {
      const double xc = x.at(k, c);
      const double centred = event ? rows.status[i] * (xc - group_mean(terms, g, p, means, c)) : 0.0;
      u[c] = centred - r * (xc * h - own[c]);
    }
    sink(k, u.data());
  }
}

}  // namespace

index_t risk_set_layout(const ResidualRows& rows, index_t p, index_t* slot, bool* split) {
  index_t used = 0, g = -1;
  GroupEvents events;
  auto close = [&]() {
    if (g < 0) return;
    split[g] = tie_parts(events, rows.ties) > 1;
    slot[g] = events.count > 0 ? used : -1;
    if (events.count > 0) used += split[g] ? 3 * p : p;
  };
  for (index_t k = 0; k < rows.m; ++k) {
    if (starts_group(rows, k)) {
      close();
      ++g;
      events = GroupEvents();
    }
    events.count += is_event(rows, rows.order[k]);
  }
  close();
  return used;
}

// The residuals are written along the order, in sequence, and each column
// then put in the rows' places: written at scattered rows directly, the p
// columns of a row would each be a cache miss (and a TLB miss) of their own.
void score_residuals(const ResidualRows& rows, const Covariates& x, const RiskSetTerms& terms,
                     const double* times, const int* order, index_t n, double* column,
                     double* out) {
  const index_t m = rows.m, p = x.p;
  risk_set_terms(rows, x, terms);
  if (!times) {
    forward_sweep(rows, x, terms, [&](index_t k, const double* u) {
      for (index_t c = 0; c < p; ++c) out[k + c * n] = u[c];
    });
  } else {
    // u V, each element summed over j in ascending order; V by rows, so
    // that the loop over the p elements (j fixed) runs on contiguous
    // memory and in vectors, every element still in its own order
    std::vector<double> by_row(p * p), sum(p);
    for (index_t j = 0; j < p; ++j) {
      for (index_t c = 0; c < p; ++c) by_row[c + j * p] = times[j + c * p];
    }
    forward_sweep(rows, x, terms, [&](index_t k, const double* u) {
      for (index_t c = 0; c < p; ++c) sum[c] = 0.0;
      for (index_t j = 0; j < p; ++j) {
        const double uj = u[j];
        const double* v = by_row.data() + j * p;
        for (index_t c = 0; c < p; ++c) sum[c] += uj * v[c];
      }
      for (index_t c = 0; c < p; ++c) out[k + c * n] = sum[c];
    });
  }
  for (index_t c = 0; c < x.p; ++c) {
    double* to = out + c * n;
    for (index_t k = 0; k < m; ++k) column[k] = to[k];
    for (index_t i = 0; i < n; ++i) to[i] = std::numeric_limits<double>::quiet_NaN();
    for (index_t k = 0; k < m; ++k) to[order[k]] = column[k];
  }
}

// A cluster's p sums lie together while they are added to (one or two cache
// lines per row), and are laid out by column at the end.
void cluster_scores(const ResidualRows& rows, const Covariates& x, const RiskSetTerms& terms,
                    const int* cluster, index_t clusters, double* by_cluster, double* sums) {
  const index_t p = x.p;
  for (index_t j = 0; j < clusters * p; ++j) by_cluster[j] = 0.0;
  risk_set_terms(rows, x, terms);
  forward_sweep(rows, x, terms, [&](index_t k, const double* u) {
    if (k + kAhead < rows.m) {
      // the clusters' sums are met in no order: ask for them ahead
      const double* ahead = by_cluster + cluster[k + kAhead] * p;
      for (index_t c = 0; c < p; c += 8) prefetch(ahead + c);
      prefetch(ahead + p - 1);
    }
    const double w = weight_of(rows, k);
    double* at = by_cluster + cluster[k] * p;
    for (index_t c = 0; c < p; ++c) at[c] += w * u[c];
  });
  for (index_t g = 0; g < clusters; ++g) {
    for (index_t c = 0; c < p; ++c) sums[g + c * clusters] = by_cluster[g * p + c];
  }
}

void schoenfeld_residuals(const ResidualRows& rows, const Covariates& x,
                          const RiskSetTerms& terms, index_t events, double* out) {
  risk_set_terms(rows, x, terms);
  index_t g = -1, e = 0;
  for (index_t k = 0; k < rows.m; ++k) {
    g += starts_group(rows, k);
    const index_t i = rows.order[k];
    if (!is_event(rows, i)) continue;
    const double* means = terms.pool + terms.slot[g];
    for (index_t c = 0; c < x.p; ++c) {
      out[e + c * events] = x.at(k, c) - group_mean(terms, g, x.p, means, c);
    }
    ++e;
  }
}

}  // namespace tolvane
