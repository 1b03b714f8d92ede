// The baseline hazard curve of a Cox fit, from one backward sweep over its
// rows, one pass over each covariate in the data's order and two passes
// over its tie groups.
//
// At each group of a stratum (a distinct time), with r_i = w_i exp(eta_i),
// S0 and S1 the risk set's sums of r_i and r_i x_i, and the group's d
// events of weight W and sums T and T1 of r_i and r_i x_i, the events share
// the risk set in L layers of mean weight M with denominators
// D_j = S0 - (j/L) T (group_terms.h). The steps are
//   dH    = sum_j M / D_j                        (Breslow: W / S0)
//   dV    = sum_j M / D_j^2                      (Breslow: W / S0^2)
//   dX(c) = sum_j M (S1(c) - (j/L) T1(c)) / D_j^2
// and the curve holds their sums over the stratum's times up to each one,
// the pieces of a survival curve and its standard error:
//   var H(t; z) = e^{2 z'b} (V(t) + d(t)' Var(b) d(t)),  d(t) = H(t) z - X(t).
//
// The row sweep, backward over the rows in their order, gives each group's
// counts, S0, T and d, and leaves r_i and the group of each row at the row's
// place in the data. Each covariate is then read once in the data's order
// (no gathered copy of x), its r_i x_i added to the sums of the row's group
// as survival's rowsum() adds them, and those summed from the last group of
// each stratum into the risk sets' S1. A pass over the groups forms the
// steps, the last one turns them into their running sums.
#include "hazard_curve.h"

#include <cmath>

namespace tolvane {

namespace {

// What the row sweep leaves of each group and row.
struct GroupSums {
  double* s0;     // groups: S0 once the group is in the risk set
  double* risk;   // groups: T
  double* count;  // groups: d
  double* r;      // data_rows: r_i at row i of the data
  index_t* code;  // data_rows: 2 g for a row of group g censored, 2 g + 1 for an
                  //   event, -1 for a row not the fit's
};

// The data's row of the k-th row of the order.
index_t data_row(const PreparedRows& prepared, index_t k) {
  return prepared.positions ? prepared.positions[k] : k;
}

void row_sweep(const FittedRows& f, const PreparedRows& prepared, const HazardCurve& curve,
               const GroupSums& sums) {
  for (index_t i = 0; i < prepared.data_rows; ++i) sums.code[i] = -1;
  double at_risk = 0.0, weight = 0.0;
  groups_backward(f.rows, [&](index_t g, index_t first, index_t end, bool opens) {
    GroupEvents events;
    double censored = 0.0;
    for (index_t k = end - 1; k >= first; --k) {
      const double w = f.weight(k);
      const double r = w * std::exp(f.eta[k]);
      const bool event = f.rows.status[k] != 0.0;
      at_risk += r;
      weight += w;
      if (event) {
        events.add(w, r);
      } else {
        censored += w;
      }
      const index_t i = data_row(prepared, k);
      sums.r[i] = r;
      sums.code[i] = 2 * g + event;
    }
    curve.at_risk[g] = weight;
    curve.events[g] = events.weight;
    curve.censored[g] = censored;
    sums.s0[g] = at_risk;
    sums.risk[g] = events.risk;
    sums.count[g] = static_cast<double>(events.count);
    if (opens) at_risk = weight = 0.0;
  });
}

// Columns c .. c + kBlock - 1 (those below p) of r_i x_i summed over each
// group's rows (s1) and its events (t1), the rows read in the data's order:
// a block of columns at a time, so that the rows' r and codes are read once
// for each block.
constexpr index_t kBlock = 4;

void covariate_sums(const CurveCovariates& covariates, index_t c, const GroupSums& sums, index_t n,
                    double* s1, double* t1, index_t groups) {
  const index_t width = covariates.p - c < kBlock ? covariates.p - c : kBlock;
  const double* x[kBlock];
  for (index_t b = 0; b < width; ++b) x[b] = covariates.columns[c + b];
  for (index_t g = 0; g < groups * width; ++g) s1[c * groups + g] = t1[c * groups + g] = 0.0;
  for (index_t i = 0; i < n; ++i) {
    const index_t code = sums.code[i];
    if (code < 0) continue;
    const index_t g = (code >> 1) + c * groups;
    for (index_t b = 0; b < width; ++b) {
      const double v = sums.r[i] * x[b][i];
      s1[g + b * groups] += v;
      if (code & 1) t1[g + b * groups] += v;
    }
  }
}

// The groups' own sums of a column turned into the risk set's, summed from
// the last group of each stratum.
void risk_set_sums(const SortedRows& rows, double* s1) {
  bool next_opens = true;  // no group after the last
  groups_backward(rows, [&](index_t g, index_t, index_t, bool opens) {
    if (!next_opens) s1[g] += s1[g + 1];
    next_opens = opens;
  });
}

// The steps of group g from its sums and the risk set's S1 (s1, t1:
// groups x p).
void group_steps(index_t g, Ties ties, const GroupSums& sums, index_t p, const double* s1,
                 const double* t1, double* xbar, const HazardCurve& curve) {
  const index_t groups = curve.groups;
  GroupEvents events;
  events.count = static_cast<index_t>(sums.count[g]);
  events.weight = curve.events[g];
  events.risk = sums.risk[g];
  double dh = 0.0, dv = 0.0;
  double* dx = xbar + g;
  for (index_t c = 0; c < p; ++c) dx[c * groups] = 0.0;
  if (events.weight != 0.0) {
    const GroupLayers layers(events, ties);
    for_each_layer(sums.s0[g], events, layers, [&](double f, double den) {
      const double term = layers.mean_weight / den;
      dh += term;
      dv += term / den;
      for (index_t c = 0; c < p; ++c) {
        dx[c * groups] += term * layer_sum(s1[g + c * groups], f, t1[g + c * groups]) / den;
      }
    });
  }
  curve.cumhaz[g] = dh;
  curve.variance[g] = dv;
}

// Running sums of the steps from the first time of each stratum.
void running_sums(const SortedRows& rows, index_t p, double* xbar, const HazardCurve& curve) {
  groups_forward(rows, [&](index_t g, index_t, index_t, bool opens) {
    if (opens) return;
    curve.cumhaz[g] += curve.cumhaz[g - 1];
    curve.variance[g] += curve.variance[g - 1];
    for (index_t c = 0; c < p; ++c) xbar[g + c * curve.groups] += xbar[g - 1 + c * curve.groups];
  });
}

}  // namespace

index_t hazard_curve_scratch(index_t data_rows, index_t groups, index_t p) {
  return 3 * groups + data_rows + 2 * groups * p;
}

void hazard_curve(const FittedRows& rows, const PreparedRows& prepared, Ties ties,
                  const CurveCovariates& covariates, const HazardCurve& curve, double* scratch,
                  index_t* codes) {
  const index_t groups = curve.groups, n = prepared.data_rows, p = covariates.p;
  const GroupSums sums{scratch, scratch + groups, scratch + 2 * groups, scratch + 3 * groups, codes};
  double* s1 = sums.r + n;
  double* t1 = s1 + groups * p;
  row_sweep(rows, prepared, curve, sums);
  for (index_t c = 0; c < p; c += kBlock) covariate_sums(covariates, c, sums, n, s1, t1, groups);
  for (index_t c = 0; c < p; ++c) risk_set_sums(rows.rows, s1 + c * groups);
  for (index_t g = 0; g < groups; ++g) group_steps(g, ties, sums, p, s1, t1, covariates.xbar, curve);
  running_sums(rows.rows, p, covariates.xbar, curve);
}

}  // namespace tolvane
