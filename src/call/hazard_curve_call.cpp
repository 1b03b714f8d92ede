// .Call binding of the baseline hazard curve (src/fit/hazard_curve.cpp):
//
//   hazard_curve(rows, eta, ties)
//     -> list(row, n.risk, n.event, n.censor, cumhaz, variance, xbar, strata, n)
//
// rows: the fit's prepared rows (a handle), with the centred covariates the
// variance reads (none: no xbar columns); eta: the linear predictors of the
// data's rows, r = exp(eta) unshifted, as the curve's scale depends on it;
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

SEXP tolvane_hazard_curve(SEXP rows, SEXP eta, SEXP ties) {
  const tolvane::Ties method = tolvane_call::tie_method(ties);
  const tolvane::FittedRows fitted = tolvane_call::fitted_rows(rows, eta);
  const tolvane::PreparedRows& prepared = tolvane_call::rows_of(rows);
  const index_t groups = fitted.rows.group_count(), p = fitted.rows.p > 0 ? fitted.rows.p : 0;
  SEXP out = PROTECT(Rf_allocVector(VECSXP, kSlots));
  tolvane::HazardCurve curve;
  curve.groups = groups;
  curve.at_risk = REAL(doubles_into(out, kAtRisk, groups));
  curve.events = REAL(doubles_into(out, kEvents, groups));
  curve.censored = REAL(doubles_into(out, kCensored, groups));
  curve.cumhaz = REAL(doubles_into(out, kCumhaz, groups));
  curve.variance = REAL(doubles_into(out, kVariance, groups));
  curve.xbar = REAL(SET_VECTOR_ELT(out, kXbar, tolvane_call::double_matrix(groups, p)));
  curve.sums = tolvane_call::scratch<double>(2 * p + 1);
  layout_into(out, prepared);
  tolvane::hazard_curve(fitted, method, curve);
  const char* names[] = {"row", "n.risk", "n.event", "n.censor", "cumhaz",
                         "variance", "xbar", "strata", "n"};
  SEXP labels = PROTECT(Rf_allocVector(STRSXP, kSlots));
  for (int k = 0; k < kSlots; ++k) SET_STRING_ELT(labels, k, Rf_mkChar(names[k]));
  Rf_setAttrib(out, R_NamesSymbol, labels);
  UNPROTECT(2);
  return out;
}
