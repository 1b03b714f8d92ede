// .Call binding of the martingale residuals (src/fit/martingale_residuals.cpp),
// on the fit's prepared rows (rows_handle.h):
//
//   martingale_residuals(rows, eta, positions) -> n doubles, NaN in the rows not in the fit
//
// rows: a handle of prepare_rows(); eta: the n linear predictors of the
// data's rows; positions: where each of the fit's rows sits among them
// (1-based, distinct), or NULL for the rows' own positions in the data they
// were prepared from. Every check that keeps the compiled code in bounds is
// made here, each failure an R error, before any of it runs.
#include "martingale_residuals_call.h"

#include <R_ext/Memory.h>
#include <Rinternals.h>

#include <cstddef>

#include "../fit/martingale_residuals.h"
#include "arguments.h"
#include "rows_handle.h"

SEXP tolvane_martingale_residuals(SEXP rows, SEXP eta, SEXP positions) {
  const tolvane::PreparedRows& prepared = tolvane_call::rows_of(rows);
  if (TYPEOF(eta) != REALSXP) Rf_error("'eta' must be a double vector");
  const R_xlen_t n = XLENGTH(eta);
  const int* at = prepared.positions;
  if (!Rf_isNull(positions)) {
    if (XLENGTH(positions) != prepared.rows.n)
      Rf_error("'positions' has %.0f rows, the fit %.0f", double(XLENGTH(positions)),
               double(prepared.rows.n));
    at = tolvane_call::zero_based_rows(positions, n, "positions");
  } else if (!at || prepared.data_rows != n) {
    Rf_error("'eta' has %.0f rows, the fit's data %.0f", double(n), double(prepared.data_rows));
  }
  const tolvane::ResidualRows d{prepared.rows, prepared.ties, at, n, REAL(eta)};
  double* steps = reinterpret_cast<double*>(R_alloc(
      static_cast<std::size_t>(tolvane::residual_scratch_doubles(prepared.rows)), sizeof(double)));
  SEXP residuals = PROTECT(Rf_allocVector(REALSXP, n));
  tolvane::martingale_residuals(d, steps, REAL(residuals));
  UNPROTECT(1);
  return residuals;
}
