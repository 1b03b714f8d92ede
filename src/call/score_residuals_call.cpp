// .Call bindings of the score residuals (src/fit/score_residuals.cpp):
//
//   score_residuals(time, status, eta, weights, strata, order, ties, x, times)
//     -> n x p matrix, NaN in the rows not in order: the score residuals
//        times `times` (p x p doubles; NULL: the score residuals themselves)
//   cluster_scores(..., x, cluster, clusters)
//     -> clusters x p matrix: the case-weighted score residuals summed by cluster
//   schoenfeld_residuals(..., x)
//     -> events x p matrix, the events in the order of the fit
//
// The first seven arguments are the fit's rows (residual_rows_call.h); x is
// the m x p double matrix of the covariates of the rows along the order,
// centred (sorted_covariates()); cluster: n integers, each row of the
// order's in 1 .. clusters. The results are long vectors where they pass
// 2^31 - 1 elements.
#include "score_residuals_call.h"

#include "../fit/score_residuals.h"
#include "arguments.h"
#include "residual_rows_call.h"

namespace {

using tolvane::index_t;

// x: the m x p sorted covariates.
tolvane::Covariates covariates(SEXP x, index_t m) {
  SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  if (TYPEOF(x) != REALSXP || TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2)
    Rf_error("'x' must be a double matrix");
  if (INTEGER(dim)[0] != m)
    Rf_error("'x' has %.0f rows, expected one per row of 'order' (%.0f)", double(INTEGER(dim)[0]),
             double(m));
  tolvane::Covariates covariates;
  covariates.p = INTEGER(dim)[1];
  covariates.m = m;
  covariates.x = REAL(x);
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

// What every routine here reads: the data's rows, the same gathered along
// the order, the sorted covariates and room for the backward sweep's terms.
struct Sweep {
  tolvane::ResidualRows data, rows;
  tolvane::Covariates x;
  tolvane::RiskSetTerms terms;
};

Sweep sweep(SEXP time, SEXP status, SEXP eta, SEXP weights, SEXP strata, SEXP order, SEXP ties,
            SEXP x) {
  Sweep s;
  s.data = tolvane_call::residual_rows(time, status, eta, weights, strata, order, ties);
  s.rows = tolvane_call::gathered_rows(s.data);
  s.x = covariates(x, s.rows.m);
  s.terms = risk_set_terms(s.rows, s.x.p);
  return s;
}

}  // namespace

SEXP tolvane_score_residuals(SEXP time, SEXP status, SEXP eta, SEXP weights, SEXP strata,
                             SEXP order, SEXP ties, SEXP x, SEXP times) {
  const Sweep s = sweep(time, status, eta, weights, strata, order, ties, x);
  const double* v =
      Rf_isNull(times) ? nullptr : tolvane_call::doubles(times, "times", s.x.p * s.x.p);
  SEXP out = PROTECT(double_matrix(s.data.n, s.x.p));
  tolvane::score_residuals(s.rows, s.x, s.terms, v, s.data.order, s.data.n,
                           tolvane_call::scratch<double>(s.rows.m), REAL(out));
  UNPROTECT(1);
  return out;
}

SEXP tolvane_cluster_scores(SEXP time, SEXP status, SEXP eta, SEXP weights, SEXP strata,
                            SEXP order, SEXP ties, SEXP x, SEXP cluster, SEXP clusters) {
  const Sweep s = sweep(time, status, eta, weights, strata, order, ties, x);
  if (Rf_isNull(cluster)) Rf_error("'cluster' must be an integer vector");
  index_t count = 0;
  const int* numbers = tolvane_call::cluster_numbers(cluster, clusters, s.data, &count);
  int* by_position = tolvane_call::scratch<int>(s.rows.m);
  for (index_t k = 0; k < s.rows.m; ++k) by_position[k] = numbers[s.data.order[k]];
  SEXP out = PROTECT(double_matrix(count, s.x.p));
  double* by_cluster = tolvane_call::scratch<double>(count * s.x.p);
  tolvane_call::prefer_huge_pages(by_cluster, sizeof(double) * count * s.x.p);
  tolvane::cluster_scores(s.rows, s.x, s.terms, by_position, count, by_cluster, REAL(out));
  UNPROTECT(1);
  return out;
}

SEXP tolvane_schoenfeld_residuals(SEXP time, SEXP status, SEXP eta, SEXP weights, SEXP strata,
                                  SEXP order, SEXP ties, SEXP x) {
  const Sweep s = sweep(time, status, eta, weights, strata, order, ties, x);
  const index_t events = tolvane::residual_events(s.rows);
  SEXP out = PROTECT(double_matrix(events, s.x.p));
  tolvane::schoenfeld_residuals(s.rows, s.x, s.terms, events, REAL(out));
  UNPROTECT(1);
  return out;
}
