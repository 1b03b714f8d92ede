// .Call bindings of the score residuals (src/fit/score_residuals.cpp):
//
//   score_residuals(rows, x, eta, times, scale, weighted)
//     -> n x p matrix, NaN in the rows not among the fit's: the score
//        residuals times `times` (p x p doubles; NULL: none), each column
//        then times its `scale` (p doubles; NULL: none), each row then
//        times its case weight where `weighted` (TRUE or FALSE); x: the
//        covariates of the data's rows (an n x p double matrix, or a list of
//        p double columns)
//   cluster_crossproduct(rows, eta, cluster, clusters)
//     -> list(crossproduct = p x p, sums = p) of C, the case-weighted score
//        residuals summed by cluster: C'C and the column sums of C
//   schoenfeld_residuals(rows, eta)
//     -> events x p matrix, the events in the order of the fit
//
// rows: the fit's prepared rows (a handle, its covariates column-major);
// eta: the linear predictors of the n rows of the data (residual_rows_call.h);
// cluster: n integers, each row of the fit's in 1 .. clusters, or NULL
// (every row a cluster of its own). The results are long vectors where they
// pass 2^31 - 1 elements.
#include "score_residuals_call.h"

#include "../fit/score_residuals.h"
#include "arguments.h"
#include "residual_rows_call.h"
#include "rows_handle.h"

namespace {

using tolvane::index_t;
using tolvane_call::scratch;

// For p covariates (those of the prepared rows, unless given).
tolvane::RiskSetTerms risk_set_terms(const tolvane::FittedRows& rows, index_t p) {
  tolvane::RiskSetTerms terms;
  terms.groups = rows.rows.group_count();
  terms.censored = scratch<double>(terms.groups);
  terms.event = scratch<double>(terms.groups);
  terms.slot = scratch<index_t>(terms.groups);
  terms.split = scratch<bool>(terms.groups);
  terms.pool_size = tolvane::risk_set_layout(rows, p, terms.slot, terms.split);
  terms.pool = scratch<double>(terms.pool_size);
  terms.risk = scratch<double>(rows.m());
  return terms;
}

// x as the covariates of the data's n rows: a double matrix or a list of
// double columns, of n rows.
tolvane::DataCovariates data_covariates(SEXP x, index_t n) {
  R_xlen_t p = 0, rows = n;
  const double* const* columns = tolvane_call::column_starts(x, &p, &rows);
  if (rows != n) Rf_error("'x' has %.0f rows, the data %.0f", double(rows), double(n));
  return tolvane::DataCovariates{n, p, columns};
}

}  // namespace

SEXP tolvane_score_residuals(SEXP rows, SEXP x, SEXP eta, SEXP times, SEXP scale,
                             SEXP weighted) {
  const tolvane::FittedRows fitted = tolvane_call::fitted_rows(rows, eta);
  const tolvane::PreparedRows& prepared = tolvane_call::rows_of(rows);
  const index_t n = prepared.positions ? prepared.data_rows : fitted.m();
  const tolvane::DataCovariates covariates = data_covariates(x, n);
  const index_t p = covariates.p;
  tolvane::ScoreProduct asked;
  asked.times = Rf_isNull(times) ? nullptr : tolvane_call::doubles(times, "times", p * p);
  asked.scale = tolvane_call::doubles_or_null(scale, "scale", p);
  asked.weighted = tolvane_call::flag(weighted, "weighted");
  tolvane::RiskSetTerms terms = risk_set_terms(fitted, p);
  auto* at = scratch<tolvane::DataRow>(n);
  tolvane::rows_in_data_order(fitted, prepared, at);
  tolvane::ScoreRoom room;
  room.own0 = scratch<double>(terms.groups);
  room.own = scratch<double>(terms.groups * p);
  room.events = scratch<tolvane::GroupEvents>(terms.groups);
  room.center = scratch<double>(p);
  SEXP out = PROTECT(tolvane_call::double_matrix(n, p));
  tolvane::score_residuals(fitted, covariates, at, terms, asked, room, REAL(out));
  UNPROTECT(1);
  return out;
}

SEXP tolvane_cluster_crossproduct(SEXP rows, SEXP eta, SEXP cluster, SEXP clusters) {
  const tolvane::FittedRows fitted = tolvane_call::fitted_rows(rows, eta);
  const index_t p = fitted.rows.p;
  index_t count = 0;
  const int* codes = Rf_isNull(cluster) ? nullptr
                                        : tolvane_call::cluster_codes(cluster, clusters,
                                                                      tolvane_call::rows_of(rows),
                                                                      &count);
  const tolvane::RiskSetTerms terms = risk_set_terms(fitted, p);
  double* by_cluster = codes ? scratch<double>(count * p) : nullptr;
  if (codes) tolvane_call::prefer_huge_pages(by_cluster, sizeof(double) * count * p);
  const char* names[] = {"crossproduct", "sums", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP crossproduct = SET_VECTOR_ELT(out, 0, Rf_allocMatrix(REALSXP, static_cast<int>(p),
                                                            static_cast<int>(p)));
  SEXP sums = SET_VECTOR_ELT(out, 1, Rf_allocVector(REALSXP, p));
  tolvane::cluster_crossproduct(fitted, terms, codes, count, by_cluster, REAL(crossproduct),
                                REAL(sums));
  UNPROTECT(1);
  return out;
}

SEXP tolvane_schoenfeld_residuals(SEXP rows, SEXP eta) {
  const tolvane::FittedRows fitted = tolvane_call::fitted_rows(rows, eta);
  const index_t events = tolvane::event_count(fitted);
  const tolvane::RiskSetTerms terms = risk_set_terms(fitted, fitted.rows.p);
  SEXP out = PROTECT(tolvane_call::double_matrix(events, fitted.rows.p));
  tolvane::schoenfeld_residuals(fitted, terms, events, REAL(out));
  UNPROTECT(1);
  return out;
}
