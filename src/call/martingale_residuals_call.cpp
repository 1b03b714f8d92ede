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
#include "arguments.h"

namespace {

using tolvane::index_t;

template <typename T>
T* scratch(index_t count) {
  return reinterpret_cast<T*>(
      R_alloc(static_cast<std::size_t>(count), static_cast<int>(sizeof(T))));
}

}  // namespace

SEXP tolvane_martingale_residuals(SEXP time, SEXP status, SEXP eta, SEXP weights, SEXP strata,
                                  SEXP order, SEXP efron) {
  if (TYPEOF(time) != REALSXP) Rf_error("'time' must be a double vector");
  const R_xlen_t n = XLENGTH(time);
  tolvane::ResidualRows rows;
  rows.n = n;
  rows.time = REAL(time);
  rows.status = tolvane_call::doubles(status, "status", n);
  rows.eta = tolvane_call::doubles(eta, "eta", n);
  rows.weight = tolvane_call::doubles_or_null(weights, "weights", n);
  rows.stratum = tolvane_call::integers_or_null(strata, "strata", n);
  rows.ties = tolvane_call::flag(efron, "efron") ? tolvane::Ties::efron : tolvane::Ties::breslow;
  rows.m = XLENGTH(order);
  if (rows.m > n)
    Rf_error("'order' has %.0f rows, more than the %.0f of the data", double(rows.m), double(n));
  rows.order = tolvane_call::zero_based_rows(order, n);
  tolvane::HazardSteps steps;
  steps.groups = tolvane::residual_groups(rows);
  steps.censored = scratch<double>(steps.groups);
  steps.event = scratch<double>(steps.groups);
  SEXP residuals = PROTECT(Rf_allocVector(REALSXP, n));
  tolvane::martingale_residuals(rows, steps, REAL(residuals));
  UNPROTECT(1);
  return residuals;
}
