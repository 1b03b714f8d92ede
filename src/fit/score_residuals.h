// Score and Schoenfeld residuals of a Cox fit from its prepared rows, for
// Breslow's or Efron's method, with case weights and strata, and the
// cross-product of the case-weighted score residuals summed within clusters
// that the robust variance is made of (score_residuals.cpp gives the
// formulas). Plain C++: the binding checks the R arguments and allocates.
#ifndef TOLVANE_FIT_SCORE_RESIDUALS_H
#define TOLVANE_FIT_SCORE_RESIDUALS_H

#include "residual_rows.h"

namespace tolvane {

// How far ahead of its use a sweep asks for a row of the covariates.
constexpr index_t kCovariatesAhead = 64;

// The covariates of the fit's rows along its order, centred, for the
// sweeps over ResidualRows (zph_test.cpp): x(k, c) = x[k + c m] for the row
// at position k.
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

// What the backward sweep leaves of each group g for the residuals: its two
// hazard steps, and the offset in `pool` of its risk-set means (-1 for a
// group without events), p doubles, or 3p where Efron's method splits its
// events into parts (`split`). The caller allocates every array, groups =
// rows.group_count(), `risk` with m doubles.
struct RiskSetTerms {
  index_t groups;
  double* censored;  // groups
  double* event;     // groups
  index_t* slot;     // groups
  bool* split;       // groups
  double* pool;      // risk_set_layout()
  double* risk;      // m: exp(eta + shift) of the rows
};

// Fills slot and split of every group and returns the number of doubles
// the pool needs.
index_t risk_set_layout(const FittedRows& rows, index_t* slot, bool* split);

// The score residuals U, unweighted, as an n x p column-major matrix (out[i
// + c n]) for the n = data_rows rows of the data; the rows not among the
// prepared rows get NaN. With `times` (a p x p column-major matrix V, or
// nullptr), U V instead: the dfbeta residuals for V the variance. `column`
// is scratch of m doubles.
void score_residuals(const FittedRows& rows, const PreparedRows& prepared,
                     const RiskSetTerms& terms, const double* times, double* column, double* out);

// What the robust variance reads of the case-weighted score residuals
// w_i U_i summed within clusters (C, one row c_g per cluster): the p x p
// cross-product C'C (column-major) and the column sums of C. `cluster`
// holds each row's cluster along the rows' order, 0 .. clusters-1, or is
// nullptr for every row a cluster of its own; `by_cluster` is scratch of
// clusters x p doubles (unused without clusters).
void cluster_crossproduct(const FittedRows& rows, const RiskSetTerms& terms, const int* cluster,
                          index_t clusters, double* by_cluster, double* crossproduct,
                          double* sums);

// The Schoenfeld residuals, unweighted, of the events in the order of the
// rows: an events x p column-major matrix, events = event_count(rows).
void schoenfeld_residuals(const FittedRows& rows, const RiskSetTerms& terms, index_t events,
                          double* out);

}  // namespace tolvane

#endif
