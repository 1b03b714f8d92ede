// .Call binding of the counting-process pass (src/fit/counting_pass.cpp):
// R's vectors read in place, as the Newton pass's binding reads them, with
// the rows' start and stop times and the order in which they leave.
//
//   counting_pass(beta, x, status, weights, offset, group_ends, stratum_ends, ties,
//                 start, stop, leave_order, output)
//     -> output "information": list(loglik, score (p), info (p x p));
//        "martingale": list(loglik, residuals (n)), the martingale residuals
//        in the rows' order; "score": the score residuals, n x p in the
//        rows' order (unweighted, as survival's); "schoenfeld": the
//        Schoenfeld residuals, events x p, the events in the rows' order
//
// The first seven arguments are laid_out_rows's (laid_out_rows.h; the
// groups are the runs of equal stop within a stratum), ties its name, "efron"
// or "breslow"; start and stop: n doubles; leave_order: n
// integers, the 0-based positions of each stratum's rows by start, each
// stratum's at its own positions (checked here: they index the rows of
// their stratum).
#include "counting_pass_call.h"

#include <R_ext/Memory.h>

#include <cstddef>
#include <cstring>
#include <new>

#include "../fit/counting_pass.h"
#include "arguments.h"
#include "evaluation_value.h"
#include "laid_out_rows.h"

namespace {

using tolvane::index_t;

// leave_order lists, at the positions of each stratum, rows of that stratum.
const int* leave_order_of(SEXP v, const tolvane::SortedRows& d) {
  const R_xlen_t n = d.n;
  if (TYPEOF(v) != INTSXP || XLENGTH(v) != n)
    Rf_error("'leave_order' must be an integer vector of length %.0f", double(n));
  const int* order = INTEGER(v);
  R_xlen_t first = 0;
  for (index_t s = 0; s < d.stratum_count(); ++s) {
    const R_xlen_t end = d.stratum_end(s);
    for (R_xlen_t j = first; j < end; ++j)
      if (order[j] < first || order[j] >= end)
        Rf_error("'leave_order' element %.0f is not a row of its stratum", double(j + 1));
    first = end;
  }
  return order;
}

enum class Output { information, martingale, score, schoenfeld };

Output output_of(SEXP v) {
  if (TYPEOF(v) == STRSXP && XLENGTH(v) == 1 && STRING_ELT(v, 0) != NA_STRING) {
    const char* name = CHAR(STRING_ELT(v, 0));
    if (!std::strcmp(name, "information")) return Output::information;
    if (!std::strcmp(name, "martingale")) return Output::martingale;
    if (!std::strcmp(name, "score")) return Output::score;
    if (!std::strcmp(name, "schoenfeld")) return Output::schoenfeld;
  }
  Rf_error("'output' must be \"information\", \"martingale\", \"score\" or \"schoenfeld\"");
}

// The score residuals (n x p) or the Schoenfeld residuals (events x p),
// from the sweep that forms both.
SEXP residuals_of(const tolvane::CountingRows& d, const double* beta,
                  const tolvane_call::CountingScratch& s, Output what) {
  R_xlen_t rows = d.rows.n;
  if (what == Output::schoenfeld) {
    rows = 0;
    for (R_xlen_t i = 0; i < d.rows.n; ++i) rows += d.rows.status[i] != 0.0;
  }
  SEXP out = PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(rows), static_cast<int>(d.rows.p)));
  bool out_of_memory = false;
  try {
    if (what == Output::schoenfeld)
      tolvane::counting_schoenfeld(d, beta, s.doubles, s.bytes, REAL(out));
    else
      tolvane::counting_scores(d, beta, s.doubles, s.bytes, REAL(out));
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  }
  if (out_of_memory) Rf_error("no memory for the residuals");
  UNPROTECT(1);
  return out;
}

}  // namespace

namespace tolvane_call {

tolvane::CountingRows counting_rows(const tolvane::SortedRows& rows, tolvane::Ties ties,
                                    SEXP start, SEXP stop, SEXP leave_order) {
  const R_xlen_t n = rows.n;
  return tolvane::CountingRows{rows, ties, doubles(start, "start", n), doubles(stop, "stop", n),
                               leave_order_of(leave_order, rows)};
}

CountingScratch counting_scratch(const tolvane::CountingRows& d) {
  const index_t n = d.rows.n;
  return CountingScratch{
      scratch(tolvane::counting_scratch_doubles(n, d.rows.p, d.ties)),
      reinterpret_cast<unsigned char*>(
          R_alloc(static_cast<std::size_t>(tolvane::counting_scratch_bytes(n)) + 1, 1))};
}

}  // namespace tolvane_call

SEXP tolvane_counting_pass(SEXP beta, SEXP x, SEXP status, SEXP weights, SEXP offset,
                           SEXP group_ends, SEXP stratum_ends, SEXP ties, SEXP start, SEXP stop,
                           SEXP leave_order, SEXP output) {
  const tolvane::Ties method = tolvane_call::tie_method(ties);
  const Output what = output_of(output);
  if (TYPEOF(beta) != REALSXP) Rf_error("'beta' must be a double vector");
  const tolvane::SortedRows rows = tolvane_call::laid_out_rows(
      XLENGTH(beta), x, status, weights, offset, group_ends, stratum_ends);
  const R_xlen_t n = rows.n;
  const tolvane::CountingRows d =
      tolvane_call::counting_rows(rows, method, start, stop, leave_order);
  const int p = static_cast<int>(rows.p);
  const tolvane_call::CountingScratch s = tolvane_call::counting_scratch(d);
  if (what == Output::score || what == Output::schoenfeld)
    return residuals_of(d, REAL(beta), s, what);
  if (what == Output::martingale) {
    const char* names[] = {"loglik", "residuals", ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, Rf_ScalarReal(0.0));
    SET_VECTOR_ELT(out, 1, Rf_allocVector(REALSXP, n));
    tolvane::counting_residuals(d, REAL(beta), s.doubles, s.bytes, REAL(VECTOR_ELT(out, 0)),
                                REAL(VECTOR_ELT(out, 1)));
    UNPROTECT(1);
    return out;
  }
  SEXP out = PROTECT(tolvane_call::zeroed_evaluation(p));
  tolvane::counting_pass(d, REAL(beta), s.doubles, s.bytes, tolvane_call::loglik_of(out),
                         tolvane_call::score_of(out), tolvane_call::info_of(out));
  UNPROTECT(1);
  return out;
}
