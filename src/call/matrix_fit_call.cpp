// .Call binding of cox_fit_matrix() on plain arguments: the whole fit in one
// call, from the arguments to the value cox_fit_matrix() returns, so that a
// small fit costs R a handful of operations instead of some hundred:
//
//   matrix_fit(x, time, status, strata, offset, weights, ties, init, control, nocenter)
//     -> list(n, nevent, coefficients, var, loglik, score, wald.test, iter, converged,
//             means, linear.predictors, residuals, method), or NULL
//
// The steps are those of the fit in R (R/fit.R), each the same compiled
// routine: the rows prepared (prepare_rows, with the times merged when
// control$timefix), the columns' constancy and scale judged as fit_rows()
// judges them, the Newton fit (run_newton_fit), then coxph's means, the
// linear predictors centred on them and the martingale residuals, each by
// the routine the R code calls, so the value is the same, bit for bit.
//
// NULL, for cox_fit_matrix() to take the checks and the fit in R, which say
// what is wrong or warn, unless every argument is plain:
//   x: a double matrix (no class) of n rows and at least one column, finite;
//   time: n finite doubles; status: n >= 1 doubles or integers, each 0 or 1;
//   strata: NULL, or n integer codes (a factor's too), none NA;
//   offset: NULL or n finite doubles; weights: NULL or n finite doubles, none
//   negative; ties: "efron" or "breslow"; init: NULL or p finite doubles;
//   control: as cox_control() makes it, iter.max at least 1;
//   nocenter: NULL or doubles, none NA;
// (every vector without attributes, n below 2^31); and unless the fit ends
// plainly: events among the rows, every column estimable and in scale,
// convergence, no coefficient running to infinity and a positive definite
// information at the end. Anything else the R path meets again.
#include "matrix_fit_call.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "covariate_means_call.h"
#include "linear_predictors_call.h"
#include "martingale_residuals_call.h"
#include "newton_fit_call.h"
#include "prepared_rows_call.h"
#include "rows_handle.h"
#include "status_values_call.h"

namespace {

using tolvane::index_t;

bool no_attributes(SEXP v) { return ATTRIB(v) == R_NilValue; }

bool all_finite(const double* v, R_xlen_t n) {
  for (R_xlen_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// n plain doubles, finite (NULL too when `optional`).
bool plain_doubles(SEXP v, R_xlen_t n, bool optional = false) {
  if (optional && Rf_isNull(v)) return true;
  return TYPEOF(v) == REALSXP && no_attributes(v) && XLENGTH(v) == n && all_finite(REAL(v), n);
}

bool plain_covariates(SEXP x, R_xlen_t n) {
  if (TYPEOF(x) != REALSXP || OBJECT(x)) return false;
  SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  return TYPEOF(dim) == INTSXP && XLENGTH(dim) == 2 && INTEGER(dim)[0] == n &&
         INTEGER(dim)[1] >= 1 && all_finite(REAL(x), XLENGTH(x));
}

// A status vector of a type status_values() reads (its values are checked there).
bool plain_status_type(SEXP status) {
  return (TYPEOF(status) == REALSXP || TYPEOF(status) == INTSXP) && no_attributes(status) &&
         XLENGTH(status) > 0;
}

// The fit compares stratum codes only, so integer labels (a factor's codes
// among them) order the rows as as.integer(factor(strata)) does.
bool plain_strata(SEXP strata, R_xlen_t n) {
  if (Rf_isNull(strata)) return true;
  if (TYPEOF(strata) != INTSXP || XLENGTH(strata) != n) return false;
  if (!no_attributes(strata) && !Rf_isFactor(strata)) return false;
  const int* codes = INTEGER(strata);
  for (R_xlen_t i = 0; i < n; ++i)
    if (codes[i] == NA_INTEGER) return false;
  return true;
}

bool plain_weights(SEXP weights, R_xlen_t n) {
  if (Rf_isNull(weights)) return true;
  if (!plain_doubles(weights, n)) return false;
  for (R_xlen_t i = 0; i < n; ++i)
    if (REAL(weights)[i] < 0) return false;
  return true;
}

bool plain_ties(SEXP ties) {
  if (TYPEOF(ties) != STRSXP || XLENGTH(ties) != 1 || !no_attributes(ties)) return false;
  const char* name = CHAR(STRING_ELT(ties, 0));
  return std::strcmp(name, "efron") == 0 || std::strcmp(name, "breslow") == 0;
}

bool plain_nocenter(SEXP nocenter) {
  if (Rf_isNull(nocenter)) return true;
  if (TYPEOF(nocenter) != REALSXP || !no_attributes(nocenter)) return false;
  for (R_xlen_t i = 0; i < XLENGTH(nocenter); ++i)
    if (std::isnan(REAL(nocenter)[i])) return false;
  return true;
}

// One plain value of the type, in range.
bool single_double(SEXP v, double above, double below) {
  return TYPEOF(v) == REALSXP && XLENGTH(v) == 1 && no_attributes(v) && std::isfinite(REAL(v)[0]) &&
         REAL(v)[0] > above && REAL(v)[0] < below;
}
bool single_integer(SEXP v, int least) {
  return TYPEOF(v) == INTSXP && XLENGTH(v) == 1 && no_attributes(v) && INTEGER(v)[0] != NA_INTEGER &&
         INTEGER(v)[0] >= least;
}

// Settings as cox_control() returns them, which as_control() would take as
// they are.
const char* const kSettings[] = {"eps", "iter.max", "toler.chol", "toler.inf", "timefix",
                                 "threads"};
enum Setting { kEps, kIterMax, kTolerChol, kTolerInf, kTimefix, kThreads, kSettingsCount };

bool plain_control(SEXP control) {
  if (TYPEOF(control) != VECSXP || XLENGTH(control) != kSettingsCount) return false;
  SEXP names = Rf_getAttrib(control, R_NamesSymbol);
  if (TYPEOF(names) != STRSXP || ATTRIB(control) == R_NilValue || TAG(ATTRIB(control)) != R_NamesSymbol ||
      CDR(ATTRIB(control)) != R_NilValue)
    return false;
  for (int k = 0; k < kSettingsCount; ++k)
    if (std::strcmp(CHAR(STRING_ELT(names, k)), kSettings[k]) != 0) return false;
  SEXP timefix = VECTOR_ELT(control, kTimefix);
  return single_double(VECTOR_ELT(control, kEps), 0.0, INFINITY) &&
         single_integer(VECTOR_ELT(control, kIterMax), 1) &&
         single_double(VECTOR_ELT(control, kTolerChol), 0.0, 1.0) &&
         single_double(VECTOR_ELT(control, kTolerInf), 0.0, INFINITY) &&
         TYPEOF(timefix) == LGLSXP && XLENGTH(timefix) == 1 && no_attributes(timefix) &&
         LOGICAL(timefix)[0] != NA_LOGICAL && single_integer(VECTOR_ELT(control, kThreads), 1);
}

bool plain_arguments(SEXP x, SEXP time, SEXP status, SEXP strata, SEXP offset, SEXP weights,
                     SEXP ties, SEXP init, SEXP control, SEXP nocenter) {
  if (!plain_status_type(status)) return false;
  const R_xlen_t n = XLENGTH(status);
  return n <= INT_MAX && plain_covariates(x, n) && plain_doubles(time, n) &&
         plain_strata(strata, n) && plain_doubles(offset, n, true) && plain_weights(weights, n) &&
         plain_ties(ties) && plain_doubles(init, Rf_ncols(x), true) && plain_control(control) &&
         plain_nocenter(nocenter);
}

// The event weight of the fit, as sum(status[weights > 0]) in R.
double event_count(SEXP status, SEXP weights) {
  const double* w = Rf_isNull(weights) ? nullptr : REAL(weights);
  long double sum = 0.0;
  for (R_xlen_t i = 0; i < XLENGTH(status); ++i)
    if (!w || w[i] > 0) sum += REAL(status)[i];
  return static_cast<double>(sum);
}

// prepare_rows()'s list (prepared_rows_call.cpp) and what fit_rows() judges
// of its columns: constant columns (no spread, or none beside the mean's
// rounding), and whether every other one is in the scale check_scale()
// accepts (R/estimability.R).
enum Prepared { kCenter = 1, kLargest = 2, kSpread = 3, kAllEqual = 4, kRows = 10, kOrder = 11 };

bool judged_columns(SEXP prepared, int* constant) {
  const double* center = REAL(VECTOR_ELT(prepared, kCenter));
  const double* largest = REAL(VECTOR_ELT(prepared, kLargest));
  const double* spread = REAL(VECTOR_ELT(prepared, kSpread));
  const int* all_equal = LOGICAL(VECTOR_ELT(prepared, kAllEqual));
  const double m = static_cast<double>(XLENGTH(VECTOR_ELT(prepared, kOrder)));
  const double largest_limit = std::sqrt(DBL_MAX / m) / 16, least_spread = std::ldexp(1.0, -500);
  bool in_scale = true;
  for (R_xlen_t k = 0; k < XLENGTH(VECTOR_ELT(prepared, kSpread)); ++k) {
    constant[k] = spread[k] == 0 || (spread[k] <= 1e-10 * std::fabs(center[k]) && all_equal[k]);
    if (!constant[k] && !(largest[k] <= largest_limit && spread[k] >= least_spread))
      in_scale = false;
  }
  return in_scale;
}

// The components the Newton fit fills (allocated before it: the fit's
// C++ objects may not meet R's allocator).
enum Component {
  kN, kNevent, kCoefficients, kVar, kLoglik, kScore, kWald, kIter, kConverged, kMeans,
  kPredictors, kResiduals, kMethod, kComponents
};

SEXP components(index_t p) {
  const char* names[] = {"n", "nevent", "coefficients", "var", "loglik", "score", "wald.test",
                         "iter", "converged", "means", "linear.predictors", "residuals",
                         "method", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  const int q = static_cast<int>(p);
  SET_VECTOR_ELT(out, kCoefficients, Rf_allocVector(REALSXP, p));
  SET_VECTOR_ELT(out, kVar, Rf_allocMatrix(REALSXP, q, q));
  SET_VECTOR_ELT(out, kLoglik, Rf_allocVector(REALSXP, 2));
  SET_VECTOR_ELT(out, kScore, Rf_allocVector(REALSXP, 1));
  SET_VECTOR_ELT(out, kWald, Rf_allocVector(REALSXP, 1));
  SET_VECTOR_ELT(out, kIter, Rf_allocVector(INTSXP, 1));
  SET_VECTOR_ELT(out, kConverged, Rf_ScalarLogical(TRUE));
  UNPROTECT(1);
  return out;
}

double* real(SEXP out, Component c) { return REAL(VECTOR_ELT(out, c)); }

// Whether the fit ended as a fit without warnings ends.
bool plain_end(const tolvane::NewtonFit& fit, index_t p) {
  if (!fit.start_finite || !fit.iterated || fit.end.end != tolvane::NewtonEnd::converged ||
      !fit.variance_known || static_cast<index_t>(fit.active.size()) != p)
    return false;
  for (bool infinite : fit.infinite)
    if (infinite) return false;
  return true;
}

void fill_fit(const tolvane::NewtonFit& fit, SEXP out) {
  std::copy(fit.end.point.gamma.begin(), fit.end.point.gamma.end(), real(out, kCoefficients));
  std::copy(fit.variance.begin(), fit.variance.end(), real(out, kVar));
  real(out, kLoglik)[0] = fit.loglik0;
  real(out, kLoglik)[1] = fit.end.point.loglik;
  real(out, kScore)[0] = fit.score_test;
  real(out, kWald)[0] = fit.wald;
  INTEGER(VECTOR_ELT(out, kIter))[0] = fit.end.iter;
}

// sum(beta * means) as R's sum() forms it, in extended precision.
SEXP centre_of(SEXP beta, SEXP means) {
  long double sum = 0.0;
  for (R_xlen_t k = 0; k < XLENGTH(beta); ++k) sum += REAL(beta)[k] * REAL(means)[k];
  const double s = sum > DBL_MAX ? INFINITY : sum < -DBL_MAX ? -INFINITY : static_cast<double>(sum);
  return Rf_ScalarReal(s);
}

// The coefficients' names: the columns', or x1, x2, ... as lm.fit() names
// unnamed columns.
SEXP labels_of(SEXP x, index_t p) {
  SEXP dimnames = Rf_getAttrib(x, R_DimNamesSymbol);
  if (!Rf_isNull(dimnames) && !Rf_isNull(VECTOR_ELT(dimnames, 1))) return VECTOR_ELT(dimnames, 1);
  SEXP labels = PROTECT(Rf_allocVector(STRSXP, p));
  for (index_t k = 0; k < p; ++k) {
    char label[32];
    std::snprintf(label, sizeof label, "x%.0f", double(k + 1));
    SET_STRING_ELT(labels, k, Rf_mkChar(label));
  }
  UNPROTECT(1);
  return labels;
}

// Means, linear predictors and residuals after the fit, and the names;
// without weights the means are the prepared rows' centres where a column
// is centred, as cox_predictors() takes them.
void finish(SEXP out, SEXP x, SEXP offset, SEXP weights, SEXP nocenter, SEXP prepared) {
  const index_t p = Rf_ncols(x);
  SEXP beta = VECTOR_ELT(out, kCoefficients);
  SEXP known = Rf_isNull(weights) ? VECTOR_ELT(prepared, kCenter) : R_NilValue;
  SEXP means =
      SET_VECTOR_ELT(out, kMeans, tolvane_covariate_means(x, weights, nocenter, known));
  SEXP centre = PROTECT(centre_of(beta, means));
  SEXP eta = SET_VECTOR_ELT(out, kPredictors, tolvane_linear_predictors(x, beta, offset, centre));
  SEXP residuals = SET_VECTOR_ELT(
      out, kResiduals, tolvane_martingale_residuals(VECTOR_ELT(prepared, kRows), eta));
  SEXP labels = PROTECT(labels_of(x, p));
  Rf_setAttrib(beta, R_NamesSymbol, labels);
  Rf_setAttrib(means, R_NamesSymbol, labels);
  SEXP var_names = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(var_names, 0, labels);
  SET_VECTOR_ELT(var_names, 1, labels);
  Rf_setAttrib(VECTOR_ELT(out, kVar), R_DimNamesSymbol, var_names);
  SEXP dimnames = Rf_getAttrib(x, R_DimNamesSymbol);
  if (!Rf_isNull(dimnames) && !Rf_isNull(VECTOR_ELT(dimnames, 0)))
    Rf_setAttrib(residuals, R_NamesSymbol, VECTOR_ELT(dimnames, 0));
  UNPROTECT(3);
}

}  // namespace

SEXP tolvane_matrix_fit(SEXP x, SEXP time, SEXP status, SEXP strata, SEXP offset, SEXP weights,
                        SEXP ties, SEXP init, SEXP control, SEXP nocenter) {
  if (!plain_arguments(x, time, status, strata, offset, weights, ties, init, control, nocenter))
    return R_NilValue;
  // the statuses as doubles, or NULL when one is not 0 or 1
  SEXP statuses = PROTECT(tolvane_status_values(status));
  const double nevent = Rf_isNull(statuses) ? 0.0 : event_count(statuses, weights);
  if (nevent == 0) {
    UNPROTECT(1);
    return R_NilValue;
  }
  const index_t p = Rf_ncols(x);
  // near-equal times merged within merge_tolerance (R/times.R)
  const bool timefix = LOGICAL(VECTOR_ELT(control, kTimefix))[0];
  SEXP merge = PROTECT(timefix ? Rf_ScalarReal(std::sqrt(DBL_EPSILON)) : R_NilValue);
  SEXP by_rows = PROTECT(Rf_ScalarLogical(FALSE));
  SEXP prepared = PROTECT(tolvane_prepare_rows(x, R_NilValue, time, statuses, strata, offset,
                                               weights, ties, by_rows, merge));
  int* constant = reinterpret_cast<int*>(R_alloc(static_cast<std::size_t>(p), sizeof(int)));
  if (!judged_columns(prepared, constant)) {
    UNPROTECT(4);
    return R_NilValue;
  }
  double* start = reinterpret_cast<double*>(R_alloc(static_cast<std::size_t>(p), sizeof(double)));
  for (index_t k = 0; k < p; ++k) start[k] = Rf_isNull(init) ? 0.0 : REAL(init)[k];
  SEXP rows = VECTOR_ELT(prepared, kRows);
  SEXP out = PROTECT(components(p));
  bool plain = false;
  const tolvane::FitSettings settings = tolvane_call::fit_settings(control);
  const tolvane_call::FitStop stop = tolvane_call::run_newton_fit(
      tolvane_call::rows_of(rows), INTEGER(VECTOR_ELT(control, kThreads))[0], start, constant,
      REAL(VECTOR_ELT(prepared, kSpread)), settings, R_NilValue,
      [&](const tolvane::NewtonFit& fit) {
        plain = plain_end(fit, p);
        if (plain) fill_fit(fit, out);
      });
  tolvane_call::raise_fit_stop(stop);
  if (!plain) {
    UNPROTECT(5);
    return R_NilValue;
  }
  SET_VECTOR_ELT(out, kN, Rf_ScalarInteger(static_cast<int>(XLENGTH(status))));
  SET_VECTOR_ELT(out, kNevent, Rf_ScalarReal(nevent));
  SET_VECTOR_ELT(out, kMethod, ties);
  finish(out, x, offset, weights, nocenter, prepared);
  UNPROTECT(5);
  return out;
}
