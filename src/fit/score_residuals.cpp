// Score and Schoenfeld residuals of a Cox fit, in two sweeps over its
// prepared rows (by stratum, then time, with their tie groups).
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
// The covariates are the prepared rows' sorted, centred copy (the centring
// cancels in U), read in sequence by both sweeps. The backward sweep
// accumulates S0 and S1 from the last row of each stratum, and T0, T1 over
// each group, and stores each group's steps and means (p doubles per group
// with events, 3p when Efron's parts are more than one); the forward sweep
// forms H and A once per group, for its censored rows and for its events,
// and from them each row's residual, which a sink stores, multiplies by the
// variance or adds to its cluster's sum. O((n + d) p) time for d events.
//
// The robust variance is V (C'C) V, C the clusters' sums of w_i U_i: the
// same as D'D for the clusters' dfbeta D = C V, without an n x p matrix.
#include "score_residuals.h"

#include <cmath>
#include <limits>
#include <vector>

#include "../kernels/isa_dispatch.h"
#include "../kernels/simd.h"

namespace tolvane {

namespace {

// The prepared rows' covariates, asked for ahead (Covariates::prefetch_row).
void prefetch_row(const SortedRows& x, index_t k) { Covariates{x.p, x.n, x.x}.prefetch_row(k); }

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
  const index_t parts = GroupLayers(sums.events, ties).count;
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

// The steps and means of group g once its rows are in `sums`; then the
// group's sums cleared, and the risk set's too where g opens its stratum.
void close_group(const RiskSetTerms& terms, index_t g, bool opens, Ties ties, RiskSums* sums) {
  const index_t p = static_cast<index_t>(sums->s1.size());
  const HazardStep step = hazard_step(sums->at_risk, sums->events, ties);
  terms.censored[g] = step.censored;
  terms.event[g] = step.event;
  if (terms.slot[g] >= 0) store_means(*sums, ties, p, terms.pool + terms.slot[g]);
  sums->events = GroupEvents();
  for (double& t : sums->t1) t = 0.0;
  if (opens) {
    sums->at_risk = 0.0;
    for (double& s : sums->s1) s = 0.0;
  }
}

// Backward sweep: the risk sums from the end of each stratum, and the steps
// and means of each group.
void risk_set_terms(const FittedRows& f, const RiskSetTerms& terms) {
  const SortedRows& x = f.rows;
  const double shift = eta_shift(f);
  RiskSums sums(x.p);
  groups_backward(x, [&](index_t g, index_t first, index_t end, bool opens) {
    for (index_t k = end - 1; k >= first; --k) {
      prefetch_row(x, k - kCovariatesAhead);
      const double w = f.weight(k), status = x.status[k];
      terms.risk[k] = std::exp(f.eta[k] + shift);
      const double risk = w * terms.risk[k];
      sums.at_risk += risk;
      for (index_t c = 0; c < x.p; ++c) sums.s1[c] += risk * x.cov(k, c);
      if (f.is_event(k)) {
        sums.events.count += 1;
        sums.events.weight += w * status;
        sums.events.risk += risk * status;
        for (index_t c = 0; c < x.p; ++c) sums.t1[c] += risk * status * x.cov(k, c);
      }
    }
    close_group(terms, g, opens, f.ties, &sums);
  });
}

// to = from + A of group g, column by column: A_ev when `own` (for an event
// of the group), else A (a row censored there, or any row after it).
void add_group_a(const RiskSetTerms& terms, index_t g, index_t p, bool own, const double* from,
                 double* to) {
  if (terms.slot[g] < 0) {
    for (index_t c = 0; c < p; ++c) to[c] = from[c];
    return;
  }
  const double* means = terms.pool + terms.slot[g];
  if (terms.split[g]) {
    const double* stored = means + (own ? p : 0);
    for (index_t c = 0; c < p; ++c) to[c] = from[c] + stored[c];
    return;
  }
  const double step = own ? terms.event[g] : terms.censored[g];
  for (index_t c = 0; c < p; ++c) to[c] = from[c] + step * means[c];
}

// mbar of group g (p doubles; only read for a group with events).
const double* group_mean(const RiskSetTerms& terms, index_t g, index_t p) {
  const double* means = terms.pool + terms.slot[g];
  return terms.split[g] ? means + 2 * p : means;
}

// The score residual of a row whose covariates are x(c), of risk r =
// exp(eta), with H = h and A = a of its group: status (x - mbar) - r (x H -
// A) for an event (mbar = mean), -r (x H - A) for a censored row.
template <typename X>
TOLVANE_INLINE void row_residual(X&& x, index_t p, bool event, double status, double r, double h,
                                 const double* a, const double* mean, double* u) {
  for (index_t c = 0; c < p; ++c) {
    const double xc = x(c);
    u[c] = event ? status * (xc - mean[c]) - r * (xc * h - a[c]) : 0.0 - r * (xc * h - a[c]);
  }
}

// The forward sweep: H and A of each group of a stratum, for its censored
// rows and its events, and each row's score residual, handed to sink(k, u):
// its position and the p values.
template <typename Sink>
void forward_sweep(const FittedRows& f, const RiskSetTerms& terms, Sink&& sink) {
  const SortedRows& x = f.rows;
  const index_t p = x.p;
  double before = 0.0;
  std::vector<double> cumulative(p, 0.0), censored_a(p), event_a(p), u(p);
  groups_forward(x, [&](index_t g, index_t first, index_t end, bool opens) {
    if (opens) {
      before = 0.0;
      for (double& a : cumulative) a = 0.0;
    }
    add_group_a(terms, g, p, false, cumulative.data(), censored_a.data());
    add_group_a(terms, g, p, true, cumulative.data(), event_a.data());
    const double censored_h = before + terms.censored[g], event_h = before + terms.event[g];
    const double* mean = terms.slot[g] >= 0 ? group_mean(terms, g, p) : nullptr;
    for (index_t k = first; k < end; ++k) {
      prefetch_row(x, k + kCovariatesAhead);
      const auto xk = [&](index_t c) TOLVANE_INLINE_BODY { return x.cov(k, c); };
      if (f.is_event(k)) {
        row_residual(xk, p, true, x.status[k], terms.risk[k], event_h, event_a.data(), mean,
                     u.data());
      } else {
        row_residual(xk, p, false, 0.0, terms.risk[k], censored_h, censored_a.data(), nullptr,
                     u.data());
      }
      sink(k, u.data());
    }
    before = censored_h;
    cumulative.swap(censored_a);
  });
}

// cross += v v' in its upper triangle (column-major, p x p), four elements
// of a column at a time, and sums += v.
TOLVANE_INLINE void add_outer(const double* v, index_t p, double* cross, double* sums) {
  for (index_t b = 0; b < p; ++b) {
    double* column = cross + b * p;
    simd::groups_up<4>(b + 1, [&](index_t a, auto width) TOLVANE_INLINE_BODY {
      using L = simd::Lanes<width>;
      L::store(column + a, L::load(column + a) + L::load(v + a) * L::splat(v[b]));
    });
    sums[b] += v[b];
  }
}

// The lower triangle of a p x p column-major matrix from its upper.
void mirror_upper(index_t p, double* cross) {
  for (index_t b = 0; b < p; ++b) {
    for (index_t a = b + 1; a < p; ++a) cross[a + b * p] = cross[b + a * p];
  }
}

}  // namespace

index_t risk_set_layout(const FittedRows& f, index_t p, index_t* slot, bool* split) {
  index_t used = 0;
  groups_forward(f.rows, [&](index_t g, index_t first, index_t end, bool) {
    GroupEvents events;
    for (index_t k = first; k < end; ++k) events.count += f.is_event(k);
    split[g] = GroupLayers(events, f.ties).count > 1;
    slot[g] = events.count > 0 ? used : -1;
    if (events.count > 0) used += split[g] ? 3 * p : p;
  });
  return used;
}

void rows_in_data_order(const FittedRows& f, const PreparedRows& prepared, DataRow* at) {
  const index_t n = prepared.positions ? prepared.data_rows : f.m();
  for (index_t i = 0; i < n; ++i) at[i] = DataRow{-1, 0.0, 0.0, 0.0, false};
  const double shift = eta_shift(f);
  groups_forward(f.rows, [&](index_t g, index_t first, index_t end, bool) {
    for (index_t k = first; k < end; ++k) {
      const index_t i = prepared.positions ? prepared.positions[k] : k;
      at[i] = DataRow{g, f.rows.status[k], f.weight(k), std::exp(f.eta[k] + shift),
                      f.is_event(k)};
    }
  });
}

namespace {

// The column means of x over the rows of the fit: the centre that keeps
// x H - A free of cancellation.
void fit_means(const DataCovariates& x, const DataRow* at, double* center) {
  index_t rows = 0;
  for (index_t i = 0; i < x.n; ++i) rows += at[i].group >= 0;
  for (index_t c = 0; c < x.p; ++c) {
    const double* column = x.columns[c];
    double sum = 0.0;
    for (index_t i = 0; i < x.n; ++i) {
      if (at[i].group >= 0) sum += column[i];
    }
    center[c] = rows > 0 ? sum / static_cast<double>(rows) : 0.0;
  }
}

// Each group's own sums, in one pass over the rows in the data's order:
// into own0[g] and own[g p + c] the sums of w r and w r x over its rows, into
// events[g] its events, and where Efron's parts split the group (the pool
// not yet holding its means) the events' sums of w r x into its pool slot.
void group_sums(const DataCovariates& x, const DataRow* at, const double* center,
                const RiskSetTerms& terms, double* own0, double* own, GroupEvents* events) {
  const index_t p = x.p;
  for (index_t i = 0; i < x.n; ++i) {
    x.prefetch_row(i + kCovariatesAhead);
    const DataRow& row = at[i];
    if (row.group < 0) continue;
    const index_t g = row.group;
    const double risk = row.weight * row.risk;
    double* sum = own + g * p;
    own0[g] += risk;
    for (index_t c = 0; c < p; ++c) sum[c] += risk * (x.columns[c][i] - center[c]);
    if (!row.event) continue;
    events[g].add(row.weight * row.status, risk * row.status);
    if (!terms.split[g]) continue;
    double* t1 = terms.pool + terms.slot[g];
    for (index_t c = 0; c < p; ++c) t1[c] += risk * row.status * (x.columns[c][i] - center[c]);
  }
}

// The backward sweep over the groups' own sums: the same steps and means as
// risk_set_terms() takes row by row.
void terms_from_group_sums(const FittedRows& f, index_t p, const double* own0, const double* own,
                           const GroupEvents* events, const RiskSetTerms& terms) {
  RiskSums sums(p);
  groups_backward(f.rows, [&](index_t g, index_t, index_t, bool opens) {
    sums.at_risk += own0[g];
    for (index_t c = 0; c < p; ++c) sums.s1[c] += own[g * p + c];
    sums.events = events[g];
    if (terms.split[g]) {
      const double* t1 = terms.pool + terms.slot[g];
      for (index_t c = 0; c < p; ++c) sums.t1[c] = t1[c];
    }
    close_group(terms, g, opens, f.ties, &sums);
  });
}

// The forward sweep over the groups: H and A of each stratum's groups
// before group g, into before_h[g] and before_a[g p + c].
void cumulative_before(const FittedRows& f, index_t p, const RiskSetTerms& terms,
                       double* before_h, double* before_a) {
  double before = 0.0;
  std::vector<double> cumulative(p, 0.0), next(p);
  groups_forward(f.rows, [&](index_t g, index_t, index_t, bool opens) {
    if (opens) {
      before = 0.0;
      for (double& a : cumulative) a = 0.0;
    }
    before_h[g] = before;
    for (index_t c = 0; c < p; ++c) before_a[g * p + c] = cumulative[c];
    add_group_a(terms, g, p, false, cumulative.data(), next.data());
    cumulative.swap(next);
    before += terms.censored[g];
  });
}

// What is made of a row's score residual u before it is stored: u V (each
// element summed over j in ascending order, as R's product does it), then
// times the column's scale and the row's case weight, where asked.
struct ResidualProduct {
  index_t p;
  const ScoreProduct& asked;
  std::vector<double> by_row, sum;

  ResidualProduct(index_t p, const ScoreProduct& asked) : p(p), asked(asked), sum(p) {
    if (!asked.times) return;
    // V by rows, so that the loop over the p elements (j fixed) runs on
    // contiguous memory and in vectors, every element still in its own order
    by_row.resize(p * p);
    for (index_t j = 0; j < p; ++j) {
      for (index_t c = 0; c < p; ++c) by_row[c + j * p] = asked.times[j + c * p];
    }
  }

  TOLVANE_INLINE const double* operator()(const double* u, double weight) {
    const double* v = u;
    if (asked.times) {
      for (index_t c = 0; c < p; ++c) sum[c] = 0.0;
      for (index_t j = 0; j < p; ++j) {
        const double* row = by_row.data() + j * p;
        simd::groups_up<4>(p, [&](index_t c, auto width) TOLVANE_INLINE_BODY {
          using L = simd::Lanes<width>;
          L::store(sum.data() + c, L::load(sum.data() + c) + L::splat(u[j]) * L::load(row + c));
        });
      }
      v = sum.data();
    }
    if (!asked.scale && !asked.weighted) return v;
    for (index_t c = 0; c < p; ++c) {
      double value = asked.scale ? v[c] * asked.scale[c] : v[c];
      sum[c] = asked.weighted ? value * weight : value;
    }
    return sum.data();
  }
};

}  // namespace

// Every sum over rows runs in the data's order, into the groups' sums: the
// covariates and the result are each read or written once, in sequence,
// with no sorted copy of either; only the groups' terms (p doubles or so
// each) are met at scattered places, and with tied times they are few.
void score_residuals(const FittedRows& f, const DataCovariates& x, const DataRow* at,
                     const RiskSetTerms& terms, const ScoreProduct& asked, const ScoreRoom& room,
                     double* out) {
  const index_t n = x.n, p = x.p, groups = terms.groups;
  for (index_t g = 0; g < groups; ++g) {
    room.own0[g] = 0.0;
    room.events[g] = GroupEvents();
  }
  for (index_t j = 0; j < groups * p; ++j) room.own[j] = 0.0;
  for (index_t j = 0; j < terms.pool_size; ++j) terms.pool[j] = 0.0;
  fit_means(x, at, room.center);
  group_sums(x, at, room.center, terms, room.own0, room.own, room.events);
  terms_from_group_sums(f, p, room.own0, room.own, room.events, terms);
  // the groups' own sums are spent: their room takes H and A before each group
  double* before_h = room.own0;
  double* before_a = room.own;
  cumulative_before(f, p, terms, before_h, before_a);
  run_best([&] {
    ResidualProduct product(p, asked);
    std::vector<double> a(p), u(p);
    for (index_t i = 0; i < n; ++i) {
      x.prefetch_row(i + kCovariatesAhead);
      const DataRow& row = at[i];
      if (row.group < 0) {
        for (index_t c = 0; c < p; ++c) out[i + c * n] = std::numeric_limits<double>::quiet_NaN();
        continue;
      }
      const index_t g = row.group;
      add_group_a(terms, g, p, row.event, before_a + g * p, a.data());
      const double h = before_h[g] + (row.event ? terms.event[g] : terms.censored[g]);
      const auto xi = [&](index_t c) TOLVANE_INLINE_BODY { return x.columns[c][i] - room.center[c]; };
      row_residual(xi, p, row.event, row.status, row.risk, h, a.data(),
                   row.event ? group_mean(terms, g, p) : nullptr, u.data());
      const double* value = product(u.data(), row.weight);
      for (index_t c = 0; c < p; ++c) out[i + c * n] = value[c];
    }
  });
}

// A cluster's p sums lie together while they are added to (one or two cache
// lines per row), and are then taken in ascending order of the clusters.
void cluster_crossproduct(const FittedRows& f, const RiskSetTerms& terms, const int* cluster,
                          index_t clusters, double* by_cluster, double* crossproduct,
                          double* sums) {
  const index_t m = f.m(), p = f.rows.p;
  for (index_t j = 0; j < p * p; ++j) crossproduct[j] = 0.0;
  for (index_t c = 0; c < p; ++c) sums[c] = 0.0;
  risk_set_terms(f, terms);
  // the products in vectors as wide as the machine has (isa_dispatch.h)
  run_best([&] {
    if (!cluster) {
      std::vector<double> weighted(p);
      forward_sweep(f, terms, [&](index_t k, const double* u) {
        const double w = f.weight(k);
        for (index_t c = 0; c < p; ++c) weighted[c] = w * u[c];
        add_outer(weighted.data(), p, crossproduct, sums);
      });
      return;
    }
    for (index_t j = 0; j < clusters * p; ++j) by_cluster[j] = 0.0;
    forward_sweep(f, terms, [&](index_t k, const double* u) {
      if (k + kAhead < m) {
        // the clusters' sums are met in no order: ask for them ahead
        const double* ahead = by_cluster + cluster[k + kAhead] * p;
        for (index_t c = 0; c < p; c += 8) prefetch(ahead + c);
        prefetch(ahead + p - 1);
      }
      const double w = f.weight(k);
      double* at = by_cluster + cluster[k] * p;
      for (index_t c = 0; c < p; ++c) at[c] += w * u[c];
    });
    for (index_t g = 0; g < clusters; ++g) add_outer(by_cluster + g * p, p, crossproduct, sums);
  });
  mirror_upper(p, crossproduct);
}

void schoenfeld_residuals(const FittedRows& f, const RiskSetTerms& terms, index_t events,
                          double* out) {
  const index_t p = f.rows.p;
  risk_set_terms(f, terms);
  index_t e = 0;
  groups_forward(f.rows, [&](index_t g, index_t first, index_t end, bool) {
    for (index_t k = first; k < end; ++k) {
      if (!f.is_event(k)) continue;
      const double* mean = group_mean(terms, g, p);
      for (index_t c = 0; c < p; ++c) out[e + c * events] = f.rows.cov(k, c) - mean[c];
      ++e;
    }
  });
}

}  // namespace tolvane
