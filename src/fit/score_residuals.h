// Score and Schoenfeld residuals of a Cox fit from its rows in the fit's
// order, for Breslow's or Efron's method, with case weights and strata
// (score_residuals.cpp gives the formulas). Plain C++: the binding checks
// the R arguments and allocates.
#ifndef TOLVANE_FIT_SCORE_RESIDUALS_H
#define TOLVANE_FIT_SCORE_RESIDUALS_H

#include "residual_rows.h"

namespace tolvane {

// The covariates of the fit's rows along its order, centred (as
// sort_and_centre() lays them out for the fit): x(k, c) = x[k + c m] for
// the row at position k. Read in sequence by both sweeps; the centring
// only keeps the sums free of cancellation.
struct Covariates {
  index_t p;
  index_t m;
  const double* x;

  double at(index_t k, index_t c) const { return x[k + c * m]; }

  // A sweep reads p columns at once, more streams than the hardware follows
  // on its own: it asks for every column's cache line of row k (a row a few
  // lines ahead) once per line.
  void prefetch_row(index_t k) const {
    if ((k & 7) != 0 || k < 0 || k >= m) return;
    for (index_t c = 0; c < p; ++c) prefetch(x + k + c * m);
  }
};

// How far ahead of its use a sweep asks for a row of the covariates.
constexpr index_t kCovariatesAhead = 64;

// What the backward sweep leaves of each group g for the residuals: its two
// hazard steps, and the offset in `pool` of its risk-set means (-1 for a
// group without events), p doubles, or 3p where Efron's method splits its
// events into parts (`split`). The caller allocates every array, groups =
// residual_groups(rows), `risk` with m doubles.
struct RiskSetTerms {
  index_t groups;
  double* censored;  // groups
  double* event;     // groups
  index_t* slot;     // groups
  bool* split;       // groups
  double* pool;      // risk_set_layout()
  double* risk;      // m: exp(eta + shift) of the rows along the order
};

// Fills slot and split of every group and returns the number of doubles
// the pool needs.
index_t risk_set_layout(const ResidualRows& rows, index_t p, index_t* slot, bool* split);

// Every routine takes `rows` as gather_rows() makes them (the sweeps read
// every vector in sequence).

// The score residuals U, unweighted, as an n x p column-major matrix (out[i
// + c n]) for the n rows of the data, `order` the data's rows along the
// fit's order (m of them); the rows not in the order get NaN. With `times`
// (a p x p column-major matrix V, or nullptr), U V instead: the dfbeta
// residuals for V the variance. `column` is scratch of m doubles.
void score_residuals(const ResidualRows& rows, const Covariates& x, const RiskSetTerms& terms,
                     const double* times, const int* order, index_t n, double* column,
                     double* out);

// The case-weighted score residuals summed within clusters, as a clusters x
// p column-major matrix (sums[g + c clusters] for cluster[k] = g in 0 ..
// clusters-1, k the row's position along the order). `by_cluster` is
// scratch of clusters x p doubles.
void cluster_scores(const ResidualRows& rows, const Covariates& x, const RiskSetTerms& terms,
                    const int* cluster, index_t clusters, double* by_cluster, double* sums);

// The Schoenfeld residuals, unweighted, of the events in the order of the
// fit: an events x p column-major matrix, `events` the rows of the order
// with a status other than 0.
void schoenfeld_residuals(const ResidualRows& rows, const Covariates& x,
                          const RiskSetTerms& terms, index_t events, double* out);

}  // namespace tolvane

#endif
