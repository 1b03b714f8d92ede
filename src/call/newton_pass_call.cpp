// .Call binding of the Newton pass, on rows prepared once (rows_handle.h):
//
//   newton_pass(rows, beta, threads) -> list(loglik = l, score = U (p), info = I (p x p))
//
// rows: a handle of prepare_rows() or laid_out_rows(), checked when it was
// made; beta: p doubles; threads: one positive integer, the most threads
// the pass may use (fewer when the work is too small to pay for them; the
// results are the same for every count). The scratch of every thread is
// allocated here, before any thread starts; the threads call nothing of R.
#include "newton_pass_call.h"

#include <R_ext/Memory.h>
#include <Rinternals.h>

#include <cstddef>
#include <new>

#include "../fit/column_threads.h"
#include "../fit/newton_pass.h"
#include "arguments.h"
#include "rows_handle.h"

namespace {

using tolvane::index_t;

SEXP zeros(SEXP v) {
  double* const e = REAL(v);
  for (R_xlen_t k = 0; k < XLENGTH(v); ++k) e[k] = 0.0;
  return v;
}

}  // namespace

SEXP tolvane_newton_pass(SEXP rows, SEXP beta, SEXP threads) {
  const tolvane::PreparedRows& prepared = tolvane_call::rows_of(rows);
  const tolvane::SortedRows& d = prepared.rows;
  const double* b = tolvane_call::doubles(beta, "beta", d.p);
  const int asked = tolvane_call::thread_count(threads);
  const int p = static_cast<int>(d.p);
  const char* names[] = {"loglik", "score", "info", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, zeros(Rf_allocVector(REALSXP, 1)));
  SET_VECTOR_ELT(out, 1, zeros(Rf_allocVector(REALSXP, p)));
  SET_VECTOR_ELT(out, 2, zeros(Rf_allocMatrix(REALSXP, p, p)));
  const int count = tolvane::column_threads(d.n, d.p, asked);
  double* const sums = tolvane_call::scratch(tolvane::newton_scratch_doubles(p, prepared.ties, count));
  // No C++ exception may cross R's frames, and R's error must be raised
  // outside the try block (it does not return).
  bool out_of_memory = false;
  try {
    tolvane::newton_pass(d, prepared.ties, b, sums, count, REAL(VECTOR_ELT(out, 0)),
                         REAL(VECTOR_ELT(out, 1)), REAL(VECTOR_ELT(out, 2)));
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  }
  if (out_of_memory) Rf_error("the Newton pass ran out of memory");
  UNPROTECT(1);
  return out;
}
