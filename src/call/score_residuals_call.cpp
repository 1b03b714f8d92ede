// .Call bindings of the score residuals (src/fit/score_residuals.cpp):
//
//   score_residuals(rows, eta, times)
//     -> n x p matrix, NaN in the rows not among the fit's: the score
//        residuals times `times` (p x p doubles; NULL: the score residuals
//        themselves)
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

tolvane::RiskSetTerms risk_set_terms(const tolvane::FittedRows& rows) {
  tolvane::RiskSetTerms terms;
  terms.groups = rows.rows.group_count();
  terms.censored = scratch<double>(terms.groups);
  terms.event = scratch<double>(terms.groups);
  terms.slot = scratch<index_t>(terms.groups);
  terms.split = scratch<bool>(terms.groups);
  terms.pool = scratch<double>(tolvane::risk_set_layout(rows, terms.slot, terms.split));
  terms.risk = scratch<double>(rows.m());
  return terms;
}

}  // namespace

SEXP tolvane_score_residuals(SEXP rows, SEXP eta, SEXP times) {
  const tolvane::FittedRows fitted = tolvane_call::fitted_rows(rows, eta);
  const index_t p = fitted.rows.p;
  const double* v = Rf_isNull(times) ? nullptr : tolvane_call::doubles(times, "times", p * p);
  const tolvane::RiskSetTerms terms = risk_set_terms(fitted);
  SEXP out = PROTECT(tolvane_call::double_matrix(XLENGTH(eta), p));
  tolvane::score_residuals(fitted, tolvane_call::rows_of(rows), terms, v,
                           scratch<double>(fitted.m()), REAL(out));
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
  const tolvane::RiskSetTerms terms = risk_set_terms(fitted);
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
  const tolvane::RiskSetTerms terms = risk_set_terms(fitted);
  SEXP out = PROTECT(tolvane_call::double_matrix(events, fitted.rows.p));
  tolvane::schoenfeld_residuals(fitted, terms, events, REAL(out));
  UNPROTECT(1);
  return out;
}
