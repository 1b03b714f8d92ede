// .Call binding of the time-trend test's information (src/fit/zph_test.cpp):
//
//   zph_information(time, status, eta, weights, strata, order, ties, x, trend, strata_count)
//     -> list(imat = 2p x 2p information, used = strata_count x p integers)
//
// The first seven arguments are the fit's rows (residual_rows_call.h); x the
// m x p double matrix of the covariates of the rows along the order,
// centred (sorted_covariates()); trend: n doubles, g(t) of each row;
// strata_count: the number of strata, every stratum code of the order's rows
// in 1 .. strata_count (1 without strata).
#include "zph_test_call.h"

#include "../fit/zph_test.h"
#include "arguments.h"
#include "residual_rows_call.h"

namespace {

using tolvane::index_t;

tolvane::Covariates sorted_covariates(SEXP x, index_t m) {
  SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  if (TYPEOF(x) != REALSXP || TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2 || INTEGER(dim)[0] != m)
    Rf_error("'x' must be a double matrix with a row per row of 'order' (%.0f)", double(m));
  tolvane::Covariates covariates;
  covariates.p = INTEGER(dim)[1];
  covariates.m = m;
  covariates.x = REAL(x);
  return covariates;
}

index_t strata_of(SEXP strata_count, const tolvane::ResidualRows& rows) {
  if (TYPEOF(strata_count) != INTSXP || XLENGTH(strata_count) != 1 ||
      INTEGER(strata_count)[0] < 1)
    Rf_error("'strata_count' must be a single positive count");
  const index_t count = INTEGER(strata_count)[0];
  if (!rows.stratum && count != 1) Rf_error("'strata_count' must be 1 without strata");
  for (index_t k = 0; rows.stratum && k < rows.m; ++k) {
    const int s = rows.stratum[rows.order[k]];
    if (s == NA_INTEGER || s < 1 || s > count)
      Rf_error("'strata' element %.0f is not a stratum code from 1 to %.0f",
               double(rows.order[k] + 1), double(count));
  }
  return count;
}

}  // namespace

SEXP tolvane_zph_information(SEXP time, SEXP status, SEXP eta, SEXP weights, SEXP strata,
                             SEXP order, SEXP ties, SEXP x, SEXP trend, SEXP strata_count) {
  const tolvane::ResidualRows data =
      tolvane_call::residual_rows(time, status, eta, weights, strata, order, ties);
  const index_t count = strata_of(strata_count, data);
  const double* g = tolvane_call::doubles(trend, "trend", data.n);
  const tolvane::ResidualRows rows = tolvane_call::gathered_rows(data);
  const tolvane::Covariates covariates = sorted_covariates(x, rows.m);
  const index_t p = covariates.p;
  double* along = tolvane_call::scratch<double>(rows.m);
  for (index_t k = 0; k < rows.m; ++k) along[k] = g[data.order[k]];
  SEXP imat = PROTECT(Rf_allocMatrix(REALSXP, 2 * p, 2 * p));
  SEXP used = PROTECT(Rf_allocMatrix(INTSXP, count, p));
  tolvane::zph_information(rows, covariates, tolvane::TrendRows{along, count}, REAL(imat),
                           INTEGER(used));
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_VECTOR_ELT(out, 0, imat);
  SET_VECTOR_ELT(out, 1, used);
  SET_STRING_ELT(names, 0, Rf_mkChar("imat"));
  SET_STRING_ELT(names, 1, Rf_mkChar("used"));
  Rf_setAttrib(out, R_NamesSymbol, names);
  UNPROTECT(4);
  return out;
}
