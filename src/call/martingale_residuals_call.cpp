// .Call binding of the martingale residuals (src/fit/martingale_residuals.cpp):
//
//   martingale_residuals(time, status, eta, weights, strata, order, efron)
//     -> n doubles, NaN in the rows not in order
//
// time, status (0/1), eta: n doubles, read in place; weights: n doubles or
// NULL (all 1); strata: n integer codes or NULL (one stratum); order: the
// m <= n distinct rows of the fit (1-based, as R's order() gives them),
// sorted by stratum, then time; efron: TRUE or FALSE. Every check that keeps
// the compiled code in bounds is made here, each failure an R error, before
// any of it runs: types, lengths and the indices in order.
#include "martingale_residuals_call.h"

#include <R_ext/Memory.h>
#include <Rinternals.h>

#include <cstddef>

#include "../fit/martingale_residuals.h"

namespace {

using tolvane::index_t;

const double* doubles(SEXP v, const char* name, R_xlen_t len) {
  if (TYPEOF(v) != REALSXP) Rf_error("'%s' must be a double vector", name);
  if (XLENGTH(v) != len)
    Rf_error("'%s' has length %.0f, expected %.0f", name, double(XLENGTH(v)), double(len));
  return REAL(v);
}

const int* integers_or_null(SEXP v, const char* name, R_xlen_t len) {
  if (Rf_isNull(v)) return nullptr;
  if (TYPEOF(v) != INTSXP) Rf_error("'%s' must be an integer vector or NULL", name);
  if (XLENGTH(v) != len)
    Rf_error("'%s' has length %.0f, expected %.0f", name, double(XLENGTH(v)), double(len));
  return INTEGER(v);
}

template <typename T>
T* scratch(index_t count) {
  return reinterpret_cast<T*>(
      R_alloc(static_cast<std::size_t>(count), static_cast<int>(sizeof(T))));
}

// The rows of order, 1-based from R, as 0-based positions below n.
const int* zero_based_rows(SEXP order, R_xlen_t n) {
  if (TYPEOF(order) != INTSXP) Rf_error("'order' must be an integer vector");
  const R_xlen_t m = XLENGTH(order);
  if (m > n)
    Rf_error("'order' has %.0f rows, more than the %.0f of the data", double(m), double(n));
  const int* given = INTEGER(order);
  int* rows = scratch<int>(m);
  for (R_xlen_t k = 0; k < m; ++k) {
    if (given[k] < 1 || given[k] > n)
      Rf_error("'order' element %.0f is not a row from 1 to %.0f", double(k + 1), double(n));
    rows[k] = given[k] - 1;
  }
  return rows;
}

bool efron_flag(SEXP efron) {
  if (TYPEOF(efron) != LGLSXP || XLENGTH(efron) != 1 || LOGICAL(efron)[0] == NA_LOGICAL)
    Rf_error("'efron' must be TRUE or FALSE");
  return LOGICAL(efron)[0];
}

}  // namespace

SEXP tolvane_martingale_residuals(SEXP time, SEXP status, SEXP eta, SEXP weights, SEXP strata,
                                  SEXP order, SEXP efron) {
  if (TYPEOF(time) != REALSXP) Rf_error("'time' must be a double vector");
  const R_xlen_t n = XLENGTH(time);
  tolvane::ResidualRows rows;
  rows.n = n;
  rows.time = REAL(time);
  rows.status = doubles(status, "status", n);
  rows.eta = doubles(eta, "eta", n);
  rows.weight = Rf_isNull(weights) ? nullptr : doubles(weights, "weights", n);
  rows.stratum = integers_or_null(strata, "strata", n);
  rows.efron = efron_flag(efron);
  rows.order = zero_based_rows(order, n);
  rows.m = XLENGTH(order);
  tolvane::HazardSteps steps;
  steps.groups = tolvane::residual_groups(rows);
  steps.censored = scratch<double>(steps.groups);
  steps.event = scratch<double>(steps.groups);
  SEXP residuals = PROTECT(Rf_allocVector(REALSXP, n));
  tolvane::martingale_residuals(rows, steps, REAL(residuals));
  UNPROTECT(1);
  return residuals;
}
