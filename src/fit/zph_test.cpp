// The information of the time-trend test of proportional hazards, in one
// backward sweep over the rows in the fit's order (by stratum, then time).
//
// The test adds to the model the covariates x g(t), g a function of time
// (centred over the events), and takes the score test of their
// coefficients at 0 with the others at the fit's. At the time of group h,
// every row at risk has the added covariates x g_h, so the information of
// the larger model is built from that of the fit: with G_h the group's
// share of the fit's information,
//   I = [ sum G_h       sum g_h G_h   ]
//       [ sum g_h G_h   sum g_h^2 G_h ].
// With S0, S1, S2 the sums of w r, w r x, w r x x' over the rows at risk (w
// the case weight, r = exp(eta)), T0, T1, T2 the same over the group's d
// events of total case weight W, and Efron's parts k = 0 .. d-1 (one part
// for Breslow's method or a single event) leaving out the share f_k = k/d
// of the events' sums,
//   G_h = sum_k M [ (S2 - f_k T2) / D_k - xbar_k xbar_k' ],
//   D_k = S0 - f_k T0,  xbar_k = (S1 - f_k T1) / D_k,  M = W/d (W for one part),
// the fit's own information term by term (group_terms.h), formed as
//   M [ S2 sum_k 1/D_k - T2 sum_k f_k/D_k - sum_k xbar_k xbar_k' ]
// (T only summed for Efron's method). The score of the
// added covariates, sum over events of w g (x - mbar), is the weighted sum
// of the Schoenfeld residuals, formed by the caller from them.
//
// The rows, their tie groups and strata are the fit's prepared rows, walked
// from the last group of the last stratum. The sums run over the upper
// triangle of each p x p matrix, a row's
// covariates copied once so that its products read them in sequence; the
// centred covariates keep S2 / D - xbar xbar' free of cancellation. O(n p^2)
// for the sums, O(d p^2) for the groups' terms.
#include "zph_test.h"

#include "../kernels/simd.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tolvane {

namespace {

// Element (c, j), j <= c, of a packed upper triangle stored by columns,
// and the triangle's size for p columns.
inline index_t packed(index_t c, index_t j) { return c * (c + 1) / 2 + j; }
inline index_t triangle(index_t p) { return packed(p, 0); }

// to[j] += a v[j] for j < count, four elements at a time.
inline void add_scaled(double a, const double* v, index_t count, double* to) {
  simd::groups_up<4>(count, [&](index_t j, auto width) TOLVANE_INLINE_BODY {
    using L = simd::Lanes<width>;
    L::store(to + j, L::load(to + j) + L::splat(a) * L::load(v + j));
  });
}

// The risk-set sums of the sweep and those of the group being walked.
struct TrendSums {
  index_t p;
  double s0 = 0.0;
  std::vector<double> s1, s2;
  GroupEvents events;
  std::vector<double> t1, t2;

  explicit TrendSums(index_t p)
      : p(p), s1(p, 0.0), s2(triangle(p), 0.0), t1(p, 0.0), t2(triangle(p), 0.0) {}

  // A row of risk `risk` and covariates `row` into S (and T for an event,
  // which only Efron's parts read: `split`).
  void add(double risk, const double* row, bool event, double case_weight, bool split) {
    s0 += risk;
    add_row(risk, row, s1.data(), s2.data());
    if (!event) return;
    events.add(case_weight, risk);
    if (split) add_row(risk, row, t1.data(), t2.data());
  }

  // first += risk row, second += risk row row' (upper triangle).
  void add_row(double risk, const double* row, double* first, double* second) const {
    for (index_t c = 0; c < p; ++c) {
      const double rc = risk * row[c];
      first[c] += rc;
      add_scaled(rc, row, c + 1, second + packed(c, 0));
    }
  }

  void clear_group() {
    events = GroupEvents();
    std::fill(t1.begin(), t1.end(), 0.0);
    std::fill(t2.begin(), t2.end(), 0.0);
  }

  void clear_stratum() {
    s0 = 0.0;
    std::fill(s1.begin(), s1.end(), 0.0);
    std::fill(s2.begin(), s2.end(), 0.0);
  }
};

// G_h of the group just walked, into `share` (packed upper triangle), as
//   M [ S2 sum_k 1/D_k - T2 sum_k f_k/D_k - sum_k xbar_k xbar_k' ]
// (`outer` is scratch for the last sum).
void group_information(const TrendSums& sums, Ties ties, double* xbar, double* outer,
                       double* share) {
  const index_t p = sums.p, size = triangle(p);
  const GroupLayers layers(sums.events, ties);
  double inverse = 0.0, left_out = 0.0;
  for (index_t e = 0; e < size; ++e) outer[e] = 0.0;
  for (index_t k = 0; k < layers.count; ++k) {
    const double f = k == 0 ? 0.0 : layers.fraction(k);
    const double den = k == 0 ? sums.s0 : layer_sum(sums.s0, f, sums.events.risk);
    inverse += 1.0 / den;
    left_out += f / den;
    for (index_t c = 0; c < p; ++c) {
      xbar[c] = (k == 0 ? sums.s1[c] : layer_sum(sums.s1[c], f, sums.t1[c])) / den;
    }
    for (index_t c = 0; c < p; ++c) add_scaled(xbar[c], xbar, c + 1, outer + packed(c, 0));
  }
  for (index_t e = 0; e < size; ++e) {
    const double second = sums.s2[e] * inverse - (layers.count > 1 ? sums.t2[e] * left_out : 0.0);
    share[e] = layers.mean_weight * (second - outer[e]);
  }
}

// Adds g^0, g^1 and g^2 times G_h to the three blocks.
void add_blocks(const double* share, double g, index_t p, std::vector<double>* blocks) {
  const index_t size = triangle(p);
  for (index_t e = 0; e < size; ++e) {
    blocks[0][e] += share[e];
    blocks[1][e] += g * share[e];
    blocks[2][e] += g * g * share[e];
  }
}

// Whether each covariate of a stratum takes more than one value: its first
// row's values, and a flag per covariate.
struct Constancy {
  std::vector<double> first;
  std::vector<bool> varies;
  bool empty = true;

  explicit Constancy(index_t p) : first(p), varies(p, false) {}

  void add(const double* row) {
    const index_t p = static_cast<index_t>(first.size());
    if (empty) {
      for (index_t c = 0; c < p; ++c) first[c] = row[c];
      empty = false;
      return;
    }
    for (index_t c = 0; c < p; ++c) varies[c] = varies[c] || row[c] != first[c];
  }

  void store(index_t stratum, index_t strata, int events, int* used) {
    const index_t p = static_cast<index_t>(first.size());
    for (index_t c = 0; c < p; ++c) used[stratum + c * strata] = varies[c] ? events : 0;
    std::fill(varies.begin(), varies.end(), false);
    empty = true;
  }
};

// The three packed blocks as the full 2p x 2p symmetric matrix: each block
// is symmetric, G_h being so.
void unpack(const std::vector<double>* blocks, index_t p, double* information) {
  const index_t q = 2 * p;
  auto set = [&](index_t r, index_t s, double v) {
    information[r + s * q] = v;
    information[s + r * q] = v;
  };
  for (index_t c = 0; c < p; ++c) {
    for (index_t j = 0; j <= c; ++j) {
      const index_t e = packed(c, j);
      set(j, c, blocks[0][e]);
      set(j, c + p, blocks[1][e]);
      set(c, j + p, blocks[1][e]);
      set(j + p, c + p, blocks[2][e]);
    }
  }
}

}  // namespace

void zph_information(const FittedRows& rows, const TrendRows& trend, double* information,
                     int* used) {
  const SortedRows& x = rows.rows;
  const index_t p = x.p;
  const double shift = eta_shift(rows);
  const Covariates covariates{p, x.n, x.x};
  TrendSums sums(p);
  Constancy constancy(p);
  std::vector<double> row(p), xbar(p), outer(triangle(p)), share(triangle(p));
  const bool split = rows.ties == Ties::efron;
  std::vector<double> blocks[3] = {std::vector<double>(triangle(p), 0.0),
                                   std::vector<double>(triangle(p), 0.0),
                                   std::vector<double>(triangle(p), 0.0)};
  int stratum_events = 0;
  index_t stratum = x.stratum_count();
  groups_backward(x, [&](index_t, index_t first, index_t end, bool opens) {
    for (index_t k = end - 1; k >= first; --k) {
      covariates.prefetch_row(k - kCovariatesAhead);
      for (index_t c = 0; c < p; ++c) row[c] = x.cov(k, c);
      const bool event = rows.is_event(k);
      const double w = rows.weight(k);
      sums.add(w * std::exp(rows.eta[k] + shift), row.data(), event, w, split);
      constancy.add(row.data());
      stratum_events += event;
    }
    if (sums.events.count > 0) {
      group_information(sums, rows.ties, xbar.data(), outer.data(), share.data());
      add_blocks(share.data(), trend.trend[first], p, blocks);
    }
    sums.clear_group();
    if (!opens) return;
    --stratum;
    constancy.store(trend.stratum ? trend.stratum[stratum] : 0, trend.strata, stratum_events,
                    used);
    stratum_events = 0;
    sums.clear_stratum();
  });
  unpack(blocks, p, information);
}

}  // namespace tolvane
