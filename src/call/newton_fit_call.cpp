// .Call binding of the Newton fit (src/fit/newton_fit.h): from the initial
// values to the variance in one call, each point tried one Newton pass over
// the rows read in place, so that a small fit costs R no work per
// iteration.
//
//   newton_fit(rows, threads, init, constant, spread, control, counting)
//     -> list(end, at_zero, roles, coefficients, loglik, score, iter, var,
//             wald.test, infinite, first, halvings)
//
// rows: the fit's prepared rows (rows_handle.h), with their tie method;
// threads as for newton_pass; init: p doubles; constant:
// p logicals; spread: p doubles; control: a list with eps, iter.max,
// toler.chol and toler.inf (cox_control()); counting: NULL, or for
// counting-process rows list(start, stop, leave_order) as counting_pass
// takes them (each point is then a counting pass, on one thread). end: "converged", "iterations",
// "singular", "none" (no estimable coefficient) or "not finite" (the
// log-likelihood or information at the start, which at_zero tells had every
// coefficient 0, is not finite: the rest is then NULL); roles: integer codes
// of column_roles.h; coefficients: the end point, every one (those not
// estimable at 0, or, with iter.max 0, at their start); loglik: at the
// start and the end; score: the score test; var: the inverse information
// over the estimable block at the end, NA elsewhere, and NA everywhere
// (wald.test too) when that block is not positive definite; infinite: the
// coefficients that run to infinity; first: the score (p) at the end point;
// halvings: the trials halved.
//
// The evaluation checks for a user interrupt after every pass and, when
// there is one, unwinds the C++ frames first: R's error is raised only
// after every C++ object is gone.
#include "newton_fit_call.h"

#include <R_ext/Utils.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "../fit/column_threads.h"
#include "../fit/newton_fit.h"
#include "../fit/newton_pass.h"
#include "arguments.h"
#include "counting_pass_call.h"
#include "rows_handle.h"

namespace {

using tolvane::index_t;

struct Interrupted {};

void check_interrupt(void*) { R_CheckUserInterrupt(); }

// True when the user has asked to interrupt (R_CheckUserInterrupt would
// have jumped out; R_ToplevelExec stops the jump there).
bool interrupt_pending() { return !R_ToplevelExec(check_interrupt, nullptr); }

SEXP element(SEXP list, const char* name) {
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  if (TYPEOF(list) == VECSXP && TYPEOF(names) == STRSXP) {
    for (R_xlen_t k = 0; k < XLENGTH(list); ++k)
      if (std::strcmp(CHAR(STRING_ELT(names, k)), name) == 0) return VECTOR_ELT(list, k);
  }
  Rf_error("'control' has no element '%s'", name);
}

double control_number(SEXP control, const char* name) {
  SEXP v = element(control, name);
  if (!Rf_isReal(v) || XLENGTH(v) != 1) Rf_error("'control$%s' must be one double", name);
  return REAL(v)[0];
}

const char* const kEndNames[] = {"converged", "iterations", "singular", "none", "not finite"};

int end_code(const tolvane::NewtonFit& fit) {
  if (!fit.start_finite) return 4;
  if (!fit.iterated) return 3;
  return static_cast<int>(fit.end.end);
}

enum Field {
  kEnd, kAtZero, kRoles, kCoefficients, kLoglik, kScore, kIter, kVar, kWald, kInfinite, kFirst,
  kHalvings
};

// The list of the fit's values, allocated before the fit so that filling
// it needs no allocation; `end` is filled after (as a string).
SEXP fit_value(index_t p) {
  const char* names[] = {"end", "at_zero", "roles", "coefficients", "loglik", "score", "iter",
                         "var", "wald.test", "infinite", "first", "halvings", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, kAtZero, Rf_allocVector(LGLSXP, 1));
  SET_VECTOR_ELT(out, kRoles, Rf_allocVector(INTSXP, p));
  SET_VECTOR_ELT(out, kCoefficients, Rf_allocVector(REALSXP, p));
  SET_VECTOR_ELT(out, kLoglik, Rf_allocVector(REALSXP, 2));
  SET_VECTOR_ELT(out, kScore, Rf_allocVector(REALSXP, 1));
  SET_VECTOR_ELT(out, kIter, Rf_allocVector(INTSXP, 1));
  SET_VECTOR_ELT(out, kVar, Rf_allocMatrix(REALSXP, static_cast<int>(p), static_cast<int>(p)));
  SET_VECTOR_ELT(out, kWald, Rf_allocVector(REALSXP, 1));
  SET_VECTOR_ELT(out, kInfinite, Rf_allocVector(LGLSXP, p));
  SET_VECTOR_ELT(out, kFirst, Rf_allocVector(REALSXP, p));
  SET_VECTOR_ELT(out, kHalvings, Rf_allocVector(INTSXP, 1));
  UNPROTECT(1);
  return out;
}

double* real(SEXP out, Field f) { return REAL(VECTOR_ELT(out, f)); }

// The fit's values into `out`.
void fill_value(const tolvane::NewtonFit& fit, index_t p, SEXP out) {
  LOGICAL(VECTOR_ELT(out, kAtZero))[0] = fit.start_at_zero;
  if (!fit.start_finite) return;
  int* const roles = INTEGER(VECTOR_ELT(out, kRoles));
  double* const coef = real(out, kCoefficients);
  int* const infinite = LOGICAL(VECTOR_ELT(out, kInfinite));
  for (index_t k = 0; k < p; ++k) {
    roles[k] = static_cast<int>(fit.roles[k]);
    coef[k] = fit.end.point.gamma[k];
    infinite[k] = fit.infinite[k];
  }
  double* const var = real(out, kVar);
  for (index_t k = 0; k < p * p; ++k) var[k] = NA_REAL;
  const index_t q = static_cast<index_t>(fit.active.size());
  if (fit.variance_known) {
    for (index_t h = 0; h < q; ++h)
      for (index_t m = 0; m < q; ++m)
        var[fit.active[m] + fit.active[h] * p] = fit.variance[m + h * q];
  }
  real(out, kLoglik)[0] = fit.loglik0;
  real(out, kLoglik)[1] = fit.end.point.loglik;
  real(out, kScore)[0] = fit.score_test;
  INTEGER(VECTOR_ELT(out, kIter))[0] = fit.end.iter;
  std::copy(fit.end.point.score.begin(), fit.end.point.score.end(), real(out, kFirst));
  INTEGER(VECTOR_ELT(out, kHalvings))[0] = fit.end.halvings;
  real(out, kWald)[0] = !fit.active.empty() && !fit.variance_known ? NA_REAL : fit.wald;
}

}  // namespace

namespace tolvane_call {

tolvane::FitSettings fit_settings(SEXP control) {
  SEXP iter_max = element(control, "iter.max");
  if (TYPEOF(iter_max) != INTSXP || XLENGTH(iter_max) != 1 || INTEGER(iter_max)[0] < 0)
    Rf_error("'control$iter.max' must be one integer, not negative");
  return tolvane::FitSettings{
      tolvane::NewtonSettings{control_number(control, "eps"), INTEGER(iter_max)[0]},
      control_number(control, "toler.chol"), control_number(control, "toler.inf")};
}

FitStop run_newton_fit(const tolvane::PreparedRows& prepared, int threads, const double* init,
                       const int* constant, const double* spread,
                       const tolvane::FitSettings& settings, SEXP counting,
                       const std::function<void(const tolvane::NewtonFit&)>& take) {
  const tolvane::SortedRows& d = prepared.rows;
  const tolvane::Ties ties = prepared.ties;
  const index_t p = d.p;
  const int count = tolvane::column_threads(d.n, p, threads);
  const bool intervals = !Rf_isNull(counting);
  if (intervals && (TYPEOF(counting) != VECSXP || XLENGTH(counting) != 3))
    Rf_error("'counting' must be NULL or list(start, stop, leave_order)");
  const tolvane::CountingRows intervals_rows =
      intervals ? counting_rows(d, ties, VECTOR_ELT(counting, 0), VECTOR_ELT(counting, 1),
                                VECTOR_ELT(counting, 2))
                : tolvane::CountingRows{d, ties, nullptr, nullptr, nullptr};
  const CountingScratch interval_sums =
      intervals ? counting_scratch(intervals_rows) : CountingScratch{nullptr, nullptr};
  double* const sums = intervals ? nullptr : scratch(tolvane::newton_scratch_doubles(d.n, p, ties, count));
  // No C++ exception may cross R's frames: each ends the fit here.
  try {
    const tolvane::Evaluate evaluate = [&](tolvane::NewtonPoint& at) {
      at.loglik = 0.0;
      std::fill(at.score.begin(), at.score.end(), 0.0);
      std::fill(at.info.begin(), at.info.end(), 0.0);
      if (intervals)
        tolvane::counting_pass(intervals_rows, at.gamma.data(), interval_sums.doubles,
                               interval_sums.bytes, &at.loglik, at.score.data(), at.info.data());
      else
        tolvane::newton_pass(d, ties, at.gamma.data(), sums, count, &at.loglik, at.score.data(),
                             at.info.data());
      if (interrupt_pending()) throw Interrupted{};
    };
    take(tolvane::newton_fit(evaluate, init, p, constant, spread, settings));
  } catch (const std::bad_alloc&) {
    return FitStop::out_of_memory;
  } catch (const Interrupted&) {
    return FitStop::interrupted;
  }
  return FitStop::none;
}

void raise_fit_stop(FitStop stop) {
  if (stop == FitStop::out_of_memory) Rf_error("the Newton fit ran out of memory");
  if (stop == FitStop::interrupted) Rf_error("the Newton fit was interrupted");
}

}  // namespace tolvane_call

SEXP tolvane_newton_fit(SEXP rows, SEXP threads, SEXP init, SEXP constant, SEXP spread,
                        SEXP control, SEXP counting) {
  // the counting pass reads the covariates by rows, the Newton pass by columns
  const tolvane::PreparedRows& prepared = tolvane_call::rows_of(
      rows, Rf_isNull(counting) ? tolvane::CovariateLayout::by_columns
                                : tolvane::CovariateLayout::by_rows);
  const int asked = tolvane_call::thread_count(threads);
  const index_t p = prepared.rows.p;
  tolvane_call::doubles(init, "init", p);
  if (TYPEOF(constant) != LGLSXP || XLENGTH(constant) != p)
    Rf_error("'constant' must be a logical vector of length %.0f", double(p));
  const double* const column_spread = tolvane_call::doubles(spread, "spread", p);
  const tolvane::FitSettings settings = tolvane_call::fit_settings(control);
  SEXP out = PROTECT(fit_value(p));
  int end = -1;
  const tolvane_call::FitStop stop = tolvane_call::run_newton_fit(
      prepared, asked, REAL(init), LOGICAL(constant), column_spread, settings, counting,
      [&](const tolvane::NewtonFit& fit) {
        fill_value(fit, p, out);
        end = end_code(fit);
      });
  tolvane_call::raise_fit_stop(stop);
  SET_VECTOR_ELT(out, kEnd, Rf_mkString(kEndNames[end]));
  if (end == 4)
    for (int f = kRoles; f <= kHalvings; ++f) SET_VECTOR_ELT(out, f, R_NilValue);
  UNPROTECT(1);
  return out;
}
