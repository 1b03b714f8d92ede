// Score and Schoenfeld residuals of a Cox fit from its rows in the fit's
// order, for Breslow's or Efron's method, with case weights and strata
// (score_residuals.cpp gives the formulas). Plain C++: the binding checks
// the R arguments and allocates.
#ifndef TOLVANE_FIT_SCORE_RESIDUALS_H
#define TOLVANE_FIT_SCORE_RESIDUALS_H

#include "residual_rows.h"

namespace tolvane {

// The covariates of the n rows, read in place: x(i, k) = column[k][i] -
// center[k] (the centring only keeps the sums free of cancellation).
struct Covariates {
  index_t p;
  const double* const* column;  // p columns of n
  const double* center;         // p

  double at(index_t i, index_t k) const { return column[k][i] - center[k]; }
};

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

// The score residuals, unweighted, as an n x p column-major matrix (out[i +
// k n]); the rows not in the order get NaN.
void score_residuals(const ResidualRows& rows, const Covariates& x, const RiskSetTerms& terms,
                     double* out);

// The case-weighted score residuals summed within clusters: sums[c + k
// clusters] for cluster[i] = c in 0 .. clusters-1 (every row of the order
// has one); sums starts at zero.
void cluster_scores(const ResidualRows& rows, const Covariates& x, const RiskSetTerms& terms,
                    const int* cluster, index_t clusters, double* sums);

// The Schoenfeld residuals, unweighted, of the events in the order of the
// fit: an events x p column-major matrix, `events` the rows of the order
// with a status other than 0.
void schoenfeld_residuals(const ResidualRows& rows, const Covariates& x,
                          const RiskSetTerms& terms, index_t events, double* out);

}  // namespace tolvane

#endif
