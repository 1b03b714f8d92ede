// .Call binding of the baseline hazard curve (src/fit/hazard_curve.cpp):
//
//   hazard_curve(rows, eta, x, ties)
//     -> list(row, n.risk, n.event, n.censor, cumhaz, variance, xbar, strata, n)
//
// rows: the fit's prepared rows (a handle; their covariates are not read);
// eta: the linear predictors of the data's rows, r = exp(eta) unshifted, as
// the curve's scale depends on it; x: the covariates of the data's rows (a
// double matrix or a list of double columns, uncentred), or NULL for no
// xbar columns;
// ties: the hazard's method, "efron" or "breslow" (the curve's, which may
// differ from the fit's). One element per distinct time of each stratum, in
// the rows' order: `row` the data's row (1-based) of the time's first row,
// the counts and running sums of hazard_curve.h, xbar a groups x p matrix;
// `strata` the number of times of each stratum, `n` its rows.
#include "hazard_curve_call.h"

#include "../fit/hazard_curve.h"
#include "arguments.h"
#include "residual_rows_call.h"
#include "rows_handle.h"

namespace {

using tolvane::index_t;

enum Slot { kRow, kAtRisk, kEvents, kCensored, kCumhaz, kVariance, kXbar, kStrata, kRows, kSlots };

SEXP doubles_into(SEXP out, Slot slot, index_t count) {
  return SET_VECTOR_ELT(out, slot, Rf_allocVector(REALSXP, count));
}

// The data's row of each group's first row, and the times and rows of each
// stratum.
void layout_into(SEXP out, const tolvane::PreparedRows& prepared) {
  const tolvane::SortedRows& rows = prepared.rows;
  const index_t groups = rows.group_count(), strata = rows.stratum_count();
  int* first = INTEGER(SET_VECTOR_ELT(out, kRow, Rf_allocVector(INTSXP, groups)));
  for (index_t g = 0; g < groups; ++g) {
    const index_t k = rows.group_first(g);
    first[g] = (prepared.positions ? prepared.positions[k] : static_cast<int>(k)) + 1;
  }
  int* times = INTEGER(SET_VECTOR_ELT(out, kStrata, Rf_allocVector(INTSXP, strata)));
  int* count = INTEGER(SET_VECTOR_ELT(out, kRows, Rf_allocVector(INTSXP, strata)));
  index_t g = 0;
  for (index_t s = 0; s < strata; ++s) {
    const index_t from = g;
    while (g < groups && rows.group_end(g) <= rows.stratum_end(s)) ++g;
    times[s] = static_cast<int>(g - from);
    count[s] = static_cast<int>(rows.stratum_end(s) - rows.stratum_first(s));
  }
}

}  // namespace

SEXP tolvane_hazard_curve(SEXP rows, SEXP eta, SEXP x, SEXP ties) {
  const tolvane::Ties method = tolvane_call::tie_method(ties);
  const tolvane::FittedRows fitted = tolvane_call::fitted_rows(rows, eta);
  const tolvane::PreparedRows& prepared = tolvane_call::rows_of(rows);
  const index_t groups = fitted.rows.group_count();
  tolvane::CurveCovariates covariates{0, nullptr, nullptr};
  if (!Rf_isNull(x)) {
    R_xlen_t p = 0, n = 0;
    covariates.columns = tolvane_call::column_starts(x, &p, &n);
    if (n != prepared.data_rows)
      Rf_error("'x' has %.0f rows, but the fit's data %.0f", double(n), double(prepared.data_rows));
    covariates.p = p;
  }
  SEXP out = PROTECT(Rf_allocVector(VECSXP, kSlots));
  tolvane::HazardCurve curve;
  curve.groups = groups;
  curve.at_risk = REAL(doubles_into(out, kAtRisk, groups));
  curve.events = REAL(doubles_into(out, kEvents, groups));
  curve.censored = REAL(doubles_into(out, kCensored, groups));
  curve.cumhaz = REAL(doubles_into(out, kCumhaz, groups));
  curve.variance = REAL(doubles_into(out, kVariance, groups));
  covariates.xbar =
      REAL(SET_VECTOR_ELT(out, kXbar, tolvane_call::double_matrix(groups, covariates.p)));
  layout_into(out, prepared);
  double* scratch = tolvane_call::scratch<double>(
      tolvane::hazard_curve_scratch(prepared.data_rows, groups, covariates.p));
  index_t* codes = tolvane_call::scratch<index_t>(prepared.data_rows);
  tolvane::hazard_curve(fitted, prepared, method, covariates, curve, scratch, codes);
  const char* names[] = {"row", "n.risk", "n.event", "n.censor", "cumhaz",
                         "variance", "xbar", "strata", "n"};
  SEXP labels = PROTECT(Rf_allocVector(STRSXP, kSlots));
  for (int k = 0; k < kSlots; ++k) SET_STRING_ELT(labels, k, Rf_mkChar(names[k]));
  Rf_setAttrib(out, R_NamesSymbol, labels);
  UNPROTECT(2);
  return out;
}
