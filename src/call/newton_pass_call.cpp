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
#include "evaluation_value.h"
#include "rows_handle.h"

SEXP tolvane_newton_pass(SEXP rows, SEXP beta, SEXP threads) {
  const tolvane::PreparedRows& prepared = tolvane_call::rows_of(rows);
  const tolvane::SortedRows& d = prepared.rows;
  const double* b = tolvane_call::doubles(beta, "beta", d.p);
  const int asked = tolvane_call::thread_count(threads);
  const int p = static_cast<int>(d.p);
  SEXP out = PROTECT(tolvane_call::zeroed_evaluation(p));
  const int count = tolvane::column_threads(d.n, d.p, asked);
  double* const sums = tolvane_call::scratch(tolvane::newton_scratch_doubles(d.n, p, prepared.ties, count));
  // No C++ exception may cross R's frames, and R's error must be raised
  // outside the try block (it does not return).
  bool out_of_memory = false;
  try {
    tolvane::newton_pass(d, prepared.ties, b, sums, count, tolvane_call::loglik_of(out),
                         tolvane_call::score_of(out), tolvane_call::info_of(out));
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  }
  if (out_of_memory) Rf_error("the Newton pass ran out of memory");
  UNPROTECT(1);
  return out;
}
