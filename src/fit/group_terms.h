// The terms of a group of tied times, by Breslow's or Efron's method, in one
// place for the fit's pass and for the martingale residuals.
//
// A group of rows of one time in one stratum has d events (status != 0) of
// total event weight W and total risk weight T (the sum of their w_i
// exp(eta_i)); S0 is the risk-set sum once all the group's rows are in it.
// Its events share the risk set in L layers of mean weight M:
//   Breslow: L = 1, M = W       (every event sees the whole group);
//   Efron:   L = d, M = W / d   (the j-th event sees the group with j/d of
//                                 its events' risk taken away).
// Layer j has the denominator D_j = S0 - (j/L) T, the j = 0 layer S0 itself
// (so that T is never read there). The pass adds -log(D_j) M to the
// log-likelihood and the means of the layer's sums to the score and the
// information; the residuals take the steps of the cumulative hazard:
//   dH       = sum_j M / D_j                 (a row censored at the group's time)
//   dH_event = sum_j (1 - j/L) M / D_j       (an event: at risk in layer j with weight 1 - j/L)
// both 0 when W is 0.
#ifndef TOLVANE_FIT_GROUP_TERMS_H
#define TOLVANE_FIT_GROUP_TERMS_H

#include "../kernels/simd.h"
#include "../kernels/sorted_rows.h"

namespace tolvane {

enum class Ties { breslow, efron };

// The events of one group, added as the sweep meets them.
struct GroupEvents {
  index_t count = 0;   // d
  double weight = 0.0;  // W
  double risk = 0.0;    // T

  void add(double dw, double r) {
    ++count;
    weight = weight + dw;
    risk = risk + r;
  }
};

// S - f T, a layer's sum of S (S0, S1 or S2) less f of the events' T.
template <class V>
TOLVANE_INLINE V layer_sum(const V& s, const V& f, const V& t) {
  return s - f * t;
}

// How the events of a group share its risk set.
struct GroupLayers {
  index_t count;       // L
  double mean_weight;  // M

  GroupLayers(const GroupEvents& e, Ties ties)
      : count(ties == Ties::efron && e.count >= 2 ? e.count : 1),
        mean_weight(count > 1 ? e.weight / static_cast<double>(e.count) : e.weight) {}

  // j/L, the share of the events' risk taken away in layer j >= 1.
  double fraction(index_t j) const { return static_cast<double>(j) / static_cast<double>(count); }
};

// The steps of the cumulative hazard at a group's time.
struct HazardStep {
  double censored;  // dH
  double event;     // dH_event
};

// layer(f, den) for the layers j = 0 .. L-1 in turn, f = j/L and den = D_j
// (S0 itself for j = 0).
template <class Layer>
TOLVANE_INLINE void for_each_layer(double s0, const GroupEvents& e, const GroupLayers& layers,
                                   Layer&& layer) {
  for (index_t j = 0; j < layers.count; ++j) {
    const double f = j == 0 ? 0.0 : layers.fraction(j);
    layer(f, j == 0 ? s0 : layer_sum(s0, f, e.risk));
  }
}

inline HazardStep hazard_step(double s0, const GroupEvents& e, Ties ties) {
  if (e.weight == 0.0) return {0.0, 0.0};
  const GroupLayers layers(e, ties);
  HazardStep step{0.0, 0.0};
  for_each_layer(s0, e, layers, [&](double f, double den) {
    const double term = layers.mean_weight / den;
    step.censored += term;
    step.event += term * (1.0 - f);
  });
  return step;
}

}  // namespace tolvane

#endif
