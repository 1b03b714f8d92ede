// The baseline hazard curve of a Cox fit, in one backward sweep over its
// rows and one pass over its tie groups.
//
// At each group of a stratum (a distinct time), with r_i = exp(eta_i), S0
// the risk set's sum of w_i r_i, S1 its sum of w_i r_i x_i, and the group's
// d events of weight W, risk weight T and T1 = sum of w_i r_i x_i over
// them, the events share the risk set in L layers of mean weight M with
// denominators D_j = S0 - (j/L) T (group_terms.h). The steps are
//   dH    = sum_j M / D_j                       (Breslow: W / S0)
//   dV    = sum_j M / D_j^2                     (Breslow: W / S0^2)
//   dX(c) = sum_j M (S1(c) - (j/L) T1(c)) / D_j^2
// and the curve holds their sums over the stratum's times up to each one,
// the pieces of survival's curve and its standard error:
//   var H(t; z) = e^{2 z'b} (V(t) + d(t)' Var(b) d(t)),  d(t) = H(t) z - X(t).
// The covariates are the fit's, centred: d(t) is unchanged by a shift of
// both z and x, as X moves by H times the shift.
//
// The backward sweep accumulates S0, the weight at risk and S1 from the end
// of each stratum and writes each group's counts and steps; the forward pass
// over the groups turns the steps into their running sums.
#include "hazard_curve.h"

#include <cmath>

namespace tolvane {

namespace {

// What the backward sweep carries from one group to the one before it.
struct RiskSet {
  double sum = 0.0;     // S0
  double weight = 0.0;  // the case weight at risk
  double* s1;           // p
};

// The steps at group g from the risk set and the group's events.
void group_steps(const RiskSet& risk, const GroupEvents& events, const double* t1, index_t p,
                 Ties ties, index_t g, const HazardCurve& curve) {
  double dh = 0.0, dv = 0.0;
  double* dx = curve.xbar + g;
  for (index_t c = 0; c < p; ++c) dx[c * curve.groups] = 0.0;
  if (events.weight != 0.0) {
    const GroupLayers layers(events, ties);
    for_each_layer(risk.sum, events, layers, [&](double f, double den) {
      const double term = layers.mean_weight / den;
      dh += term;
      dv += term / den;
      for (index_t c = 0; c < p; ++c) {
        dx[c * curve.groups] += term * layer_sum(risk.s1[c], f, t1[c]) / den;
      }
    });
  }
  curve.cumhaz[g] = dh;
  curve.variance[g] = dv;
}

void backward_sweep(const FittedRows& f, Ties ties, const HazardCurve& curve) {
  const index_t p = f.rows.p;
  RiskSet risk;
  risk.s1 = curve.sums;
  double* t1 = curve.sums + p;
  for (index_t c = 0; c < p; ++c) risk.s1[c] = 0.0;
  groups_backward(f.rows, [&](index_t g, index_t first, index_t end, bool opens) {
    GroupEvents events;
    double censored = 0.0;
    for (index_t c = 0; c < p; ++c) t1[c] = 0.0;
    for (index_t k = end - 1; k >= first; --k) {
      const double w = f.weight(k), status = f.rows.status[k];
      const double r = w * std::exp(f.eta[k]);
      risk.sum += r;
      risk.weight += w;
      for (index_t c = 0; c < p; ++c) risk.s1[c] += r * f.rows.cov(k, c);
      if (status != 0.0) {
        events.add(w, r);
        for (index_t c = 0; c < p; ++c) t1[c] += r * f.rows.cov(k, c);
      } else {
        censored += w;
      }
    }
    curve.at_risk[g] = risk.weight;
    curve.events[g] = events.weight;
    curve.censored[g] = censored;
    group_steps(risk, events, t1, p, ties, g, curve);
    if (opens) {
      risk.sum = risk.weight = 0.0;
      for (index_t c = 0; c < p; ++c) risk.s1[c] = 0.0;
    }
  });
}

// Running sums of the steps from the first time of each stratum.
void running_sums(const SortedRows& rows, index_t p, const HazardCurve& curve) {
  groups_forward(rows, [&](index_t g, index_t, index_t, bool opens) {
    if (opens) return;
    curve.cumhaz[g] += curve.cumhaz[g - 1];
    curve.variance[g] += curve.variance[g - 1];
    double* x = curve.xbar + g;
    for (index_t c = 0; c < p; ++c) x[c * curve.groups] += x[c * curve.groups - 1];
  });
}

}  // namespace

void hazard_curve(const FittedRows& rows, Ties ties, const HazardCurve& curve) {
  backward_sweep(rows, ties, curve);
  running_sums(rows.rows, rows.rows.p, curve);
}

}  // namespace tolvane
