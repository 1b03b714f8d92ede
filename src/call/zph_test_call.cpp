// .Call binding of the time-trend test's information (src/fit/zph_test.cpp):
//
//   zph_information(rows, eta, trend, strata, strata_count)
//     -> list(imat = 2p x 2p information, used = strata_count x p integers)
//
// rows: the fit's prepared rows (a handle, its covariates centred); eta: the
// linear predictors of the data's rows (residual_rows_call.h); trend: g(t)
// of each of the data's rows (n doubles); strata: the data's stratum codes
// (n integers, those of the fit's rows in 1 .. strata_count) or NULL (one
// stratum, strata_count 1).
#include "zph_test_call.h"

#include "../fit/zph_test.h"
#include "arguments.h"
#include "residual_rows_call.h"
#include "rows_handle.h"

namespace {

using tolvane::index_t;

// The data's row of the prepared row k.
index_t data_row(const tolvane::PreparedRows& rows, index_t k) {
  return rows.positions ? rows.positions[k] : k;
}

// The code from 0 of each of the rows' strata in turn, from the data's
// codes from 1 (nullptr for NULL).
const int* stratum_codes(SEXP strata, SEXP strata_count, const tolvane::PreparedRows& rows,
                         index_t n) {
  if (TYPEOF(strata_count) != INTSXP || XLENGTH(strata_count) != 1 ||
      INTEGER(strata_count)[0] < 1)
    Rf_error("'strata_count' must be a single positive count");
  const index_t count = INTEGER(strata_count)[0];
  const int* given = tolvane_call::integers_or_null(strata, "strata", n);
  if (!given) {
    if (count != 1) Rf_error("'strata_count' must be 1 without strata");
    return nullptr;
  }
  const index_t strata_of_rows = rows.rows.stratum_count();
  int* codes = tolvane_call::scratch<int>(strata_of_rows);
  for (index_t s = 0; s < strata_of_rows; ++s) {
    const index_t i = data_row(rows, rows.rows.stratum_first(s));
    const int code = given[i];
    if (code == NA_INTEGER || code < 1 || code > count)
      Rf_error("'strata' element %.0f is not a stratum code from 1 to %.0f", double(i + 1),
               double(count));
    codes[s] = code - 1;
  }
  return codes;
}

}  // namespace

SEXP tolvane_zph_information(SEXP rows, SEXP eta, SEXP trend, SEXP strata, SEXP strata_count) {
  const tolvane::FittedRows fitted = tolvane_call::fitted_rows(rows, eta);
  const tolvane::PreparedRows& prepared = tolvane_call::rows_of(rows);
  const index_t n = XLENGTH(eta), m = fitted.m(), p = fitted.rows.p;
  const int* codes = stratum_codes(strata, strata_count, prepared, n);
  const double* g = tolvane_call::doubles(trend, "trend", n);
  double* along = tolvane_call::scratch<double>(m);
  for (index_t k = 0; k < m; ++k) along[k] = g[data_row(prepared, k)];
  const index_t count = INTEGER(strata_count)[0];
  SEXP imat = PROTECT(Rf_allocMatrix(REALSXP, 2 * p, 2 * p));
  SEXP used = PROTECT(Rf_allocMatrix(INTSXP, count, p));
  // a stratum code without rows keeps 0 in every column
  for (index_t e = 0; e < count * p; ++e) INTEGER(used)[e] = 0;
  tolvane::zph_information(fitted, tolvane::TrendRows{along, codes, count}, REAL(imat),
                           INTEGER(used));
  const char* names[] = {"imat", "used", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, imat);
  SET_VECTOR_ELT(out, 1, used);
  UNPROTECT(3);
  return out;
}
