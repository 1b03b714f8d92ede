// .Call bindings of the score residuals (src/fit/score_residuals.cpp):
//
//   score_residuals(time, status, eta, weights, strata, order, efron, x, center)
//     -> n x p matrix, NaN in the rows not in order
//   cluster_scores(..., x, center, cluster, clusters)
//     -> clusters x p matrix: the case-weighted score residuals summed by cluster
//   schoenfeld_residuals(..., x, center)
//     -> events x p matrix, the events in the order of the fit
//
// The first seven arguments are the fit's rows (residual_rows_call.h); x is
// an n x p double matrix or a list of p double vectors of length n, read in
// place; center: p doubles taken from x's columns; cluster: n integers, each
// row of the order's in 1 .. clusters. The results are long vectors where
// they pass 2^31 - 1 elements.
#include "score_residuals_call.h"

#include "../fit/score_residuals.h"
#include "arguments.h"
#include "residual_rows_call.h"

namespace {

using tolvane::index_t;

tolvane::Covariates covariates(SEXP x, SEXP center, index_t n) {
  R_xlen_t p = 0, rows = 0;
  tolvane::Covariates covariates;
  covariates.column = tolvane_call::column_starts(x, &p, &rows);
  if (rows != n && p > 0)
    Rf_error("'x' has %.0f rows, expected %.0f", double(rows), double(n));
  covariates.p = p;
  covariates.center = tolvane_call::doubles(center, "center", p);
  return covariates;
}

tolvane::RiskSetTerms risk_set_terms(const tolvane::ResidualRows& rows, index_t p) {
  using tolvane_call::scratch;
  tolvane::RiskSetTerms terms;
  terms.groups = tolvane::residual_groups(rows);
  terms.censored = scratch<double>(terms.groups);
  terms.event = scratch<double>(terms.groups);
  terms.slot = scratch<index_t>(terms.groups);
  terms.split = scratch<bool>(terms.groups);
  terms.pool = scratch<double>(tolvane::risk_set_layout(rows, p, terms.slot, terms.split));
  terms.risk = scratch<double>(rows.m);
  return terms;
}

// A rows x p double matrix, a long vector when it passes 2^31 - 1 elements
// (each dimension stays below).
SEXP double_matrix(R_xlen_t rows, R_xlen_t p) {
  if (rows > R_LEN_T_MAX || p > R_LEN_T_MAX)
    Rf_error("a residual matrix of %.0f x %.0f is too large", double(rows), double(p));
  SEXP matrix = PROTECT(Rf_allocVector(REALSXP, rows * p));
  SEXP dim = PROTECT(Rf_allocVector(INTSXP, 2));
  INTEGER(dim)[0] = static_cast<int>(rows);
  INTEGER(dim)[1] = static_cast<int>(p);
  Rf_setAttrib(matrix, R_DimSymbol, dim);
  UNPROTECT(2);
  return matrix;
}

}  // namespace

SEXP tolvane_score_residuals(SEXP time, SEXP status, SEXP eta, SEXP weights, SEXP strata,
                             SEXP order, SEXP efron, SEXP x, SEXP center) {
  const auto rows = tolvane_call::residual_rows(time, status, eta, weights, strata, order, efron);
  const auto covariates = ::covariates(x, center, rows.n);
  const auto terms = ::risk_set_terms(rows, covariates.p);
  SEXP out = PROTECT(double_matrix(rows.n, covariates.p));
  tolvane::score_residuals(rows, covariates, terms, REAL(out));
  UNPROTECT(1);
  return out;
}

SEXP tolvane_cluster_scores(SEXP time, SEXP status, SEXP eta, SEXP weights, SEXP strata,
                            SEXP order, SEXP efron, SEXP x, SEXP center, SEXP cluster,
                            SEXP clusters) {
  const auto rows = tolvane_call::residual_rows(time, status, eta, weights, strata, order, efron);
  const auto covariates = ::covariates(x, center, rows.n);
  if (Rf_isNull(cluster)) Rf_error("'cluster' must be an integer vector");
  index_t count = 0;
  const int* numbers = tolvane_call::cluster_numbers(cluster, clusters, rows, &count);
  const auto terms = ::risk_set_terms(rows, covariates.p);
  SEXP out = PROTECT(double_matrix(count, covariates.p));
  double* sums = REAL(out);
  for (R_xlen_t j = 0; j < XLENGTH(out); ++j) sums[j] = 0.0;
  tolvane::cluster_scores(rows, covariates, terms, numbers, count, sums);
  UNPROTECT(1);
  return out;
}

SEXP tolvane_schoenfeld_residuals(SEXP time, SEXP status, SEXP eta, SEXP weights, SEXP strata,
                                  SEXP order, SEXP efron, SEXP x, SEXP center) {
  const auto rows = tolvane_call::residual_rows(time, status, eta, weights, strata, order, efron);
  const auto covariates = ::covariates(x, center, rows.n);
  const auto terms = ::risk_set_terms(rows, covariates.p);
  const index_t events = tolvane::residual_events(rows);
  SEXP out = PROTECT(double_matrix(events, covariates.p));
  tolvane::schoenfeld_residuals(rows, covariates, terms, events, REAL(out));
  UNPROTECT(1);
  return out;
}
