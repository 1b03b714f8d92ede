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
//     -> for each vector of linear predictors in the list `eta` (or single
//        number, the same for every row), in one
//        sweep for all: list(crossproduct = p x p, sums = p) of C, the
//        case-weighted score residuals summed by cluster: C'C and the
//        column sums of C
//   schoenfeld_residuals(rows, eta)
//     -> events x p matrix, the events in the order of the fit
//
// rows: the fit's prepared rows (a handle, its covariates column-major);
// eta: the linear predictors of the n rows of the data (residual_rows_call.h);
// cluster: n integers, each row of the fit's in 1 .. clusters, or NULL
// (every row a cluster of its own). The results are long vectors where they
// pass 2^31 - 1 elements.
#include "score_residuals_call.h"

#include <algorithm>
#include <new>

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

// The prepared rows with eta along their order: `eta` the data's rows'
// linear predictors, or a single number that every row shares (nothing to
// gather).
tolvane::FittedRows fitted_at(SEXP rows, SEXP eta) {
  if (TYPEOF(eta) != REALSXP || XLENGTH(eta) != 1) return tolvane_call::fitted_rows(rows, eta);
  const tolvane::PreparedRows& prepared = tolvane_call::rows_of(rows);
  double* shared = scratch<double>(prepared.rows.n);
  std::fill_n(shared, prepared.rows.n, REAL(eta)[0]);
  return tolvane::FittedRows{prepared.rows, prepared.ties, shared};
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
  if (TYPEOF(eta) != VECSXP || XLENGTH(eta) < 1)
    Rf_error("'eta' must be a list of one or more vectors of linear predictors");
  const index_t count = XLENGTH(eta);
  // R_alloc'd, not std::vector: an R error on the way (a bad argument)
  // leaves no destructor unrun
  auto* fits = scratch<tolvane::FittedRows>(count);
  auto* terms = scratch<tolvane::RiskSetTerms>(count);
  for (index_t j = 0; j < count; ++j) {
    new (fits + j) tolvane::FittedRows(fitted_at(rows, VECTOR_ELT(eta, j)));
    terms[j] = risk_set_terms(fits[j], fits[j].rows.p);
  }
  const index_t p = fits[0].rows.p;
  index_t clustered = 0;
  const int* codes = Rf_isNull(cluster) ? nullptr
                                        : tolvane_call::clusters_by_first_row(
                                              cluster, clusters, tolvane_call::rows_of(rows),
                                              &clustered);
  double* by_cluster = codes ? scratch<double>(clustered * count * p) : nullptr;
  if (codes) tolvane_call::prefer_huge_pages(by_cluster, sizeof(double) * clustered * count * p);
  double* crossproducts = scratch<double>(count * p * p);
  double* sums = scratch<double>(count * p);
  tolvane::cluster_crossproduct(fits, terms, count, codes, clustered, by_cluster, crossproducts,
                                sums);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, count));
  const char* names[] = {"crossproduct", "sums", ""};
  for (index_t j = 0; j < count; ++j) {
    SEXP set = SET_VECTOR_ELT(out, j, Rf_mkNamed(VECSXP, names));
    SEXP crossproduct = SET_VECTOR_ELT(set, 0, Rf_allocMatrix(REALSXP, static_cast<int>(p),
                                                              static_cast<int>(p)));
    std::copy_n(crossproducts + j * p * p, p * p, REAL(crossproduct));
    SEXP sum = SET_VECTOR_ELT(set, 1, Rf_allocVector(REALSXP, p));
    std::copy_n(sums + j * p, p, REAL(sum));
  }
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
