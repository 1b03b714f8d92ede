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
#include <cstdint>
#include <cstring>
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

// Column c of the score residual of a row whose covariate c is xc, of risk
// r = exp(eta), with H = h and A = a of its group: status (xc - mbar_c) - r
// (xc H - A_c) for an event (mbar = mean), -r (xc H - A_c) for a censored
// row.
TOLVANE_INLINE double residual_term(double xc, bool event, double status, double r, double h,
                                    double a, double mean) {
  return event ? status * (xc - mean) - r * (xc * h - a) : 0.0 - r * (xc * h - a);
}

// `a` where `mask` is all ones, `b` where it is 0: a choice without a branch,
// for choices that no branch predictor foresees.
TOLVANE_INLINE double chosen(std::uint64_t mask, double a, double b) {
  std::uint64_t bits_a, bits_b;
  std::memcpy(&bits_a, &a, sizeof a);
  std::memcpy(&bits_b, &b, sizeof b);
  const std::uint64_t bits = (bits_a & mask) | (bits_b & ~mask);
  double out;
  std::memcpy(&out, &bits, sizeof out);
  return out;
}

// The score residual of a row whose covariates are x(c) (residual_term()).
template <typename X>
TOLVANE_INLINE void row_residual(X&& x, index_t p, bool event, double status, double r, double h,
                                 const double* a, const double* mean, double* u) {
  for (index_t c = 0; c < p; ++c) {
    u[c] = residual_term(x(c), event, status, r, h, a[c], event ? mean[c] : 0.0);
  }
}

// The forward walk over one set of terms: H and A of the stratum's groups
// before the group being walked, from which, for its censored rows and its
// events, each row's score residual.
class ForwardWalk {
 public:
  ForwardWalk(const FittedRows& f, const RiskSetTerms& terms)
      : f_(f), terms_(terms), p_(f.rows.p), cumulative_(p_, 0.0), censored_a_(p_), event_a_(p_) {}

  // Group g is walked next; `opens`: it is the first of its stratum.
  void enter(index_t g, bool opens) {
    if (opens) {
      before_ = 0.0;
      for (double& a : cumulative_) a = 0.0;
    }
    add_group_a(terms_, g, p_, false, cumulative_.data(), censored_a_.data());
    add_group_a(terms_, g, p_, true, cumulative_.data(), event_a_.data());
    censored_h_ = before_ + terms_.censored[g];
    event_h_ = before_ + terms_.event[g];
    mean_ = terms_.slot[g] >= 0 ? group_mean(terms_, g, p_) : nullptr;
  }

  // The score residuals of rows first .. end-1 of the group entered, row
  // k's p values at u + (k - first) stride, `event` telling each row's
  // kind (all ones for an event, chosen()): column by column, so that the covariates are read a column at a
  // time in sequence (row by row they would be p streams at once). Both
  // forms are taken and one kept, a choice without a branch: events and
  // censored rows alternate at random.
  void residuals(index_t first, index_t end, const std::uint64_t* event, double* u,
                 index_t stride) const {
    const SortedRows& x = f_.rows;
    for (index_t c = 0; c < p_; ++c) {
      const double* column = x.x + c * x.n;
      const double mean = mean_ ? mean_[c] : 0.0;
      for (index_t k = first; k < end; ++k) {
        const double xc = column[k], r = terms_.risk[k];
        const double as_event = residual_term(xc, true, x.status[k], r, event_h_, event_a_[c], mean);
        const double as_censored =
            residual_term(xc, false, 0.0, r, censored_h_, censored_a_[c], 0.0);
        u[(k - first) * stride + c] = chosen(event[k - first], as_event, as_censored);
      }
    }
  }

  // The group entered is walked: its steps join the sums before the next.
  void leave() {
    before_ = censored_h_;
    cumulative_.swap(censored_a_);
  }

 private:
  const FittedRows& f_;
  const RiskSetTerms& terms_;
  index_t p_;
  double before_ = 0.0, censored_h_ = 0.0, event_h_ = 0.0;
  std::vector<double> cumulative_, censored_a_, event_a_;
  const double* mean_ = nullptr;
};

// Rows a forward sweep takes at once, column by column: their residuals
// (count p doubles a row) stay in the first level of cache.
constexpr index_t kSweepBlock = 32;

// The forward sweep of `count` walks over the same rows (one per set of
// terms) in step, a block of a group's rows at a time: the rows'
// covariates are read once for all walks, and each row's score residuals
// handed to sink(k, u), u holding walk j's p values at u + j p.
template <typename Sink>
void forward_sweep(const FittedRows& f, std::vector<ForwardWalk>& walks, Sink&& sink) {
  const index_t p = f.rows.p, width = static_cast<index_t>(walks.size()) * p;
  std::vector<double> u(kSweepBlock * width);
  std::uint64_t event[kSweepBlock];
  groups_forward(f.rows, [&](index_t g, index_t first, index_t end, bool opens) {
    for (ForwardWalk& walk : walks) walk.enter(g, opens);
    for (index_t from = first; from < end; from += kSweepBlock) {
      const index_t to = from + kSweepBlock < end ? from + kSweepBlock : end;
      for (index_t k = from; k < to; ++k) event[k - from] = 0 - std::uint64_t{f.is_event(k)};
      for (std::size_t j = 0; j < walks.size(); ++j) {
        walks[j].residuals(from, to, event, u.data() + j * p, width);
      }
      for (index_t k = from; k < to; ++k) sink(k, u.data() + (k - from) * width);
    }
    for (ForwardWalk& walk : walks) walk.leave();
  });
}

// cross += the sum of v_r v_r' over the `count` vectors v_r = v + r stride
// (p doubles each), in its upper triangle (column-major, p x p), and sums +=
// the sum of the v_r: each element summed over r in ascending order (the
// bits of one vector at a time), four elements of a column at a time held
// in registers across all r, so that a block of vectors in cache costs
// one read and write of cross, not one a vector.
TOLVANE_INLINE void add_outers(const double* v, index_t count, index_t stride, index_t p,
                               double* cross, double* sums) {
  for (index_t b = 0; b < p; ++b) {
    double* column = cross + b * p;
    simd::groups_up<4>(b + 1, [&](index_t a, auto width) TOLVANE_INLINE_BODY {
      using L = simd::Lanes<width>;
      simd::f64x4 total = L::load(column + a);
      for (index_t r = 0; r < count; ++r) {
        const double* vr = v + r * stride;
        total = total + L::load(vr + a) * L::splat(vr[b]);
      }
      L::store(column + a, total);
    });
    double sum = sums[b];
    for (index_t r = 0; r < count; ++r) sum += v[r * stride + b];
    sums[b] = sum;
  }
}

// Clusters whose sums add_outers() takes at once: 64 x 2p doubles stay in
// the first level of cache.
constexpr index_t kOuterBlock = 64;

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

// The sums of the count sets of terms lie together, a cluster's count p
// sums side by side (a few cache lines per row, met once for all the sets),
// while they are added to, and are then taken in ascending order of the
// clusters.
void cluster_crossproduct(const FittedRows* fits, const RiskSetTerms* terms, index_t count,
                          const int* cluster, index_t clusters, double* by_cluster,
                          double* crossproduct, double* sums) {
  const FittedRows& f = fits[0];
  const index_t m = f.m(), p = f.rows.p, width = count * p;
  for (index_t j = 0; j < count * p * p; ++j) crossproduct[j] = 0.0;
  for (index_t c = 0; c < width; ++c) sums[c] = 0.0;
  std::vector<ForwardWalk> walks;
  for (index_t j = 0; j < count; ++j) {
    risk_set_terms(fits[j], terms[j]);
    walks.emplace_back(fits[j], terms[j]);
  }
  // set j's C'C and sums from `rows` vectors of all sets' values, set j's
  // p of each at v + j p
  const auto add_sets = [&](const double* v, index_t rows) TOLVANE_INLINE_BODY {
    for (index_t j = 0; j < count; ++j) {
      add_outers(v + j * p, rows, width, p, crossproduct + j * p * p, sums + j * p);
    }
  };
  // the products in vectors as wide as the machine has (isa_dispatch.h)
  run_best([&] {
    if (!cluster) {
      std::vector<double> weighted(width);
      forward_sweep(f, walks, [&](index_t k, const double* u) {
        const double w = f.weight(k);
        for (index_t c = 0; c < width; ++c) weighted[c] = w * u[c];
        add_sets(weighted.data(), 1);
      });
      return;
    }
    for (index_t j = 0; j < clusters * width; ++j) by_cluster[j] = 0.0;
    forward_sweep(f, walks, [&](index_t k, const double* u) {
      if (k + kAhead < m) {
        // the clusters' sums are met in no order: ask for them ahead
        const double* ahead = by_cluster + cluster[k + kAhead] * width;
        for (index_t c = 0; c < width; c += 8) prefetch(ahead + c);
        prefetch(ahead + width - 1);
      }
      const double w = f.weight(k);
      double* at = by_cluster + cluster[k] * width;
      for (index_t c = 0; c < width; ++c) at[c] += w * u[c];
    });
    for (index_t g = 0; g < clusters; g += kOuterBlock) {
      add_sets(by_cluster + g * width, clusters - g < kOuterBlock ? clusters - g : kOuterBlock);
    }
  });
  for (index_t j = 0; j < count; ++j) mirror_upper(p, crossproduct + j * p * p);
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
