// .Call binding of the counting-process pass (src/kernels/counting_pass.cpp):
// R's vectors read in place, as the Newton pass's binding reads them, with
// the rows' start and stop times and the order in which they leave.
//
//   counting_pass(beta, x, status, weights, offset, group_ends, stratum_ends, efron,
//                 start, stop, leave_order, residuals)
//     -> list(loglik, score (p), info (p x p)), or with residuals = TRUE
//        list(loglik, residuals (n)): the martingale residuals in the rows' order
//
// The first eight arguments are newton_pass's (the groups are the runs of
// equal stop within a stratum); start and stop: n doubles; leave_order: n
// integers, the 0-based positions of each stratum's rows by start, each
// stratum's at its own positions (checked here: they index the rows of
// their stratum).
#include "counting_pass_call.h"

#include <R_ext/Memory.h>

#include <cstddef>

#include "../kernels/counting_pass.h"
#include "arguments.h"
#include "laid_out_rows.h"

namespace {

using tolvane::index_t;

SEXP zeros(SEXP v) {
  double* const e = REAL(v);
  for (R_xlen_t k = 0; k < XLENGTH(v); ++k) e[k] = 0.0;
  return v;
}

// leave_order lists, at the positions of each stratum, rows of that stratum.
const int* leave_order_of(SEXP v, const tolvane::LaidOutRows& d) {
  const R_xlen_t n = d.rows.n;
  if (TYPEOF(v) != INTSXP || XLENGTH(v) != n)
    Rf_error("'leave_order' must be an integer vector of length %.0f", double(n));
  const int* order = INTEGER(v);
  R_xlen_t first = 0;
  const index_t strata = d.stratum_ends ? d.strata : (n > 0 ? 1 : 0);
  for (index_t s = 0; s < strata; ++s) {
    const R_xlen_t end = d.stratum_ends ? d.stratum_ends[s] : n;
    for (R_xlen_t j = first; j < end; ++j)
      if (order[j] < first || order[j] >= end)
        Rf_error("'leave_order' element %.0f is not a row of its stratum", double(j + 1));
    first = end;
  }
  return order;
}

}  // namespace

namespace tolvane_call {

tolvane::CountingRows counting_rows(const tolvane::LaidOutRows& rows, SEXP start, SEXP stop,
                                    SEXP leave_order) {
  const R_xlen_t n = rows.rows.n;
  return tolvane::CountingRows{rows, doubles(start, "start", n), doubles(stop, "stop", n),
                               leave_order_of(leave_order, rows)};
}

CountingScratch counting_scratch(const tolvane::CountingRows& d) {
  const index_t n = d.rows.rows.n;
  return CountingScratch{
      scratch(tolvane::counting_scratch_doubles(n, d.rows.rows.p, d.rows.ties)),
      reinterpret_cast<unsigned char*>(
          R_alloc(static_cast<std::size_t>(tolvane::counting_scratch_bytes(n)) + 1, 1))};
}

}  // namespace tolvane_call

SEXP tolvane_counting_pass(SEXP beta, SEXP x, SEXP status, SEXP weights, SEXP offset,
                           SEXP group_ends, SEXP stratum_ends, SEXP efron, SEXP start, SEXP stop,
                           SEXP leave_order, SEXP residuals) {
  const tolvane::Ties ties = tolvane_call::tie_method(efron);
  const bool wants_residuals = tolvane_call::flag(residuals, "residuals");
  const tolvane::LaidOutRows rows = tolvane_call::laid_out_rows(
      beta, x, status, weights, offset, group_ends, stratum_ends, ties);
  const R_xlen_t n = rows.rows.n;
  const tolvane::CountingRows d = tolvane_call::counting_rows(rows, start, stop, leave_order);
  const int p = static_cast<int>(rows.rows.p);
  const tolvane_call::CountingScratch s = tolvane_call::counting_scratch(d);
  if (wants_residuals) {
    const char* names[] = {"loglik", "residuals", ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, zeros(Rf_allocVector(REALSXP, 1)));
    SET_VECTOR_ELT(out, 1, Rf_allocVector(REALSXP, n));
    tolvane::counting_residuals(d, REAL(beta), s.doubles, s.bytes, REAL(VECTOR_ELT(out, 0)),
                                REAL(VECTOR_ELT(out, 1)));
    UNPROTECT(1);
    return out;
  }
  const char* names[] = {"loglik", "score", "info", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, zeros(Rf_allocVector(REALSXP, 1)));
  SET_VECTOR_ELT(out, 1, zeros(Rf_allocVector(REALSXP, p)));
  SET_VECTOR_ELT(out, 2, zeros(Rf_allocMatrix(REALSXP, p, p)));
  tolvane::counting_pass(d, REAL(beta), s.doubles, s.bytes, REAL(VECTOR_ELT(out, 0)),
                         REAL(VECTOR_ELT(out, 1)), REAL(VECTOR_ELT(out, 2)));
  UNPROTECT(1);
  return out;
}
