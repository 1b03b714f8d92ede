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

// The covariates of the fit's rows along its order, centred, as the sweeps
// prefetch them: x(k, c) = x[k + c m] for the row at position k.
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
  index_t pool_size;  // doubles in pool
  double* risk;      // m: exp(eta + shift) of the rows (the sweeps in the rows' order)
};

// Fills slot and split of every group and returns the number of doubles
// the pool needs for p covariates.
index_t risk_set_layout(const FittedRows& rows, index_t p, index_t* slot, bool* split);

// A row of the data as the score residuals read it in the data's order:
// its tie group among the prepared rows (-1 for a row not among them), its
// status, case weight and risk r = exp(eta + shift), and whether it is an
// event of the fit.
struct DataRow {
  index_t group;
  double status;
  double weight;
  double risk;
  bool event;
};

// Each prepared row's DataRow in its place among the data's rows (n =
// data_rows, or m for rows laid out by the caller), written at scattered
// places once; the rows of the data not among the prepared get group -1.
void rows_in_data_order(const FittedRows& rows, const PreparedRows& prepared, DataRow* at);

// The covariates of the data's rows in their order, not centred: x(i, c) =
// columns[c][i].
struct DataCovariates {
  index_t n;
  index_t p;
  const double* const* columns;

  // As Covariates::prefetch_row(), for the rows in the data's order.
  void prefetch_row(index_t i) const {
    if ((i & 7) != 0 || i < 0 || i >= n) return;
    for (index_t c = 0; c < p; ++c) prefetch(columns[c] + i);
  }
};

// What the score residuals are multiplied by before they are stored: a p x
// p column-major matrix V (nullptr: none), then p factors, one per column
// (nullptr: none), then each row's case weight (`weighted`).
struct ScoreProduct {
  const double* times = nullptr;
  const double* scale = nullptr;
  bool weighted = false;
};

// Scratch of the score residuals, groups = rows.group_count(): own0 and
// events groups each, own groups x p, center p.
struct ScoreRoom {
  double* own0;
  double* own;
  GroupEvents* events;
  double* center;
};

// The score residuals U as an n x p column-major matrix (out[i + c n]) in
// the data's rows, `at` from rows_in_data_order(), U multiplied as `asked`
// says (with V the variance: the dfbeta residuals); the rows not among the
// prepared rows get NaN. terms.risk is not read.
void score_residuals(const FittedRows& rows, const DataCovariates& x, const DataRow* at,
                     const RiskSetTerms& terms, const ScoreProduct& asked, const ScoreRoom& room,
                     double* out);

// What the robust variance reads of the case-weighted score residuals
// w_i U_i summed within clusters (C, one row c_g per cluster), for `count`
// linear predictors of the same rows at once (fits[j] and terms[j], j <
// count; the rows' covariates read once for all): the p x p cross-products
// C'C (column-major, set j's at crossproduct + j p p) and the column sums
// of C (at sums + j p). `cluster` holds each row's cluster along the rows'
// order, 0 .. clusters-1, or is nullptr for every row a cluster of its own;
// `by_cluster` is scratch of clusters x count p doubles (unused without
// clusters).
void cluster_crossproduct(const FittedRows* fits, const RiskSetTerms* terms, index_t count,
                          const int* cluster, index_t clusters, double* by_cluster,
                          double* crossproduct, double* sums);

// The Schoenfeld residuals, unweighted, of the events in the order of the
// rows: an events x p column-major matrix, events = event_count(rows).
void schoenfeld_residuals(const FittedRows& rows, const RiskSetTerms& terms, index_t events,
                          double* out);

}  // namespace tolvane

#endif
