// .Call binding of the Newton pass: the R vectors are read in place (REAL()
// on the SEXPs, lengths as R_xlen_t), so nothing is copied and x may be a
// long vector. The R callers validate the data; here only what would let a
// call read or write out of bounds is checked, each failure an R error:
// types, lengths, and that the group and stratum ends lay out the n rows.
//
//   newton_pass(beta, x, status, weights, offset, group_ends, stratum_ends, efron,
//               threads)
//     -> list(loglik = l, score = U (p), info = I (p x p))
//
// beta: p doubles; x: n*p doubles, column-major; status: n doubles;
// weights, offset: n doubles or NULL; group_ends, stratum_ends: integer ends
// (exclusive, strictly increasing, the last n; each stratum end a group end)
// or NULL (every row a group; one stratum); efron: TRUE or FALSE; threads:
// one positive integer, the most threads the pass may use (fewer when the
// work is too small to pay for them; the results are the same for every
// count). The scratch of every thread is allocated here,
// before any thread starts; the threads call nothing of R.
#include "newton_pass_call.h"

#include <R_ext/Memory.h>
#include <Rinternals.h>

#include <climits>
#include <cstddef>
#include <new>

#include "../kernels/column_threads.h"
#include "../kernels/newton_pass.h"
#include "arguments.h"
#include "laid_out_rows.h"

namespace {

using tolvane::index_t;

using tolvane_call::laid_out_rows;
using tolvane_call::scratch;
using tolvane_call::thread_count;
using tolvane_call::tie_method;

SEXP zeros(SEXP v) {
  double* const e = REAL(v);
  for (R_xlen_t k = 0; k < XLENGTH(v); ++k) e[k] = 0.0;
  return v;
}

}  // namespace

SEXP tolvane_newton_pass(SEXP beta, SEXP x, SEXP status, SEXP weights, SEXP offset, SEXP group_ends,
                         SEXP stratum_ends, SEXP efron, SEXP threads) {
  const tolvane::Ties ties = tie_method(efron);
  const int asked = thread_count(threads);
  const tolvane::LaidOutRows d =
      laid_out_rows(beta, x, status, weights, offset, group_ends, stratum_ends, ties);
  const int p = static_cast<int>(d.rows.p);
  const char* names[] = {"loglik", "score", "info", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, zeros(Rf_allocVector(REALSXP, 1)));
  SET_VECTOR_ELT(out, 1, zeros(Rf_allocVector(REALSXP, p)));
  SET_VECTOR_ELT(out, 2, zeros(Rf_allocMatrix(REALSXP, p, p)));
  const int count = tolvane::column_threads(d.rows.n, d.rows.p, asked);
  double* const sums = scratch(tolvane::newton_scratch_doubles(p, ties, count));
  // No C++ exception may cross R's frames, and R's error must be raised
  // outside the try block (it does not return).
  bool out_of_memory = false;
  try {
    tolvane::newton_pass(d, REAL(beta), sums, count, REAL(VECTOR_ELT(out, 0)),
                         REAL(VECTOR_ELT(out, 1)), REAL(VECTOR_ELT(out, 2)));
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  }
  if (out_of_memory) Rf_error("the Newton pass ran out of memory");
  UNPROTECT(1);
  return out;
}
