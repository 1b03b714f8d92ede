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

#include "../fit/column_threads.h"
#include "../fit/newton_pass.h"
#include "arguments.h"

namespace {

using tolvane::index_t;

using tolvane_call::doubles;
using tolvane_call::doubles_or_null;

// Ends of runs of rows: strictly increasing from above 0, the last n.
const int* ends_or_null(SEXP v, const char* name, R_xlen_t n) {
  if (Rf_isNull(v)) return nullptr;
  if (TYPEOF(v) != INTSXP) Rf_error("'%s' must be an integer vector or NULL", name);
  const int* e = INTEGER(v);
  const R_xlen_t len = XLENGTH(v);
  int last = 0;
  for (R_xlen_t k = 0; k < len; ++k) {
    if (e[k] <= last)
      Rf_error("'%s' must increase strictly from above 0 (element %.0f)", name, double(k + 1));
    last = e[k];
  }
  if (last != n) Rf_error("'%s' must end at the number of rows, %.0f", name, double(n));
  return e;
}

// Every stratum end is a group end (both lists increase).
void check_strata_on_groups(const int* groups, R_xlen_t ngroups, const int* strata,
                            R_xlen_t nstrata) {
  if (!groups || !strata) return;
  R_xlen_t g = 0;
  for (R_xlen_t s = 0; s < nstrata; ++s) {
    while (g < ngroups && groups[g] < strata[s]) ++g;
    if (g == ngroups || groups[g] != strata[s])
      Rf_error("stratum end %d is not the end of a group", strata[s]);
  }
}

double* scratch(index_t count) {
  return reinterpret_cast<double*>(
      R_alloc(static_cast<std::size_t>(count), static_cast<int>(sizeof(double))));
}

tolvane::Ties tie_method(SEXP efron) {
  return tolvane_call::flag(efron, "efron") ? tolvane::Ties::efron : tolvane::Ties::breslow;
}

// The rows as the pass reads them, every vector in place, after the checks.
tolvane::SortedRows laid_out_rows(SEXP beta, SEXP x, SEXP status, SEXP weights, SEXP offset,
                                  SEXP group_ends, SEXP stratum_ends) {
  if (TYPEOF(beta) != REALSXP) Rf_error("'beta' must be a double vector");
  if (TYPEOF(status) != REALSXP) Rf_error("'status' must be a double vector");
  const R_xlen_t p = XLENGTH(beta), n = XLENGTH(status);
  // p*p elements of the information and its scratch, n*p of x.
  if (p > INT_MAX || (p > 0 && p > R_XLEN_T_MAX / p))
    Rf_error("%.0f coefficients are too many", double(p));
  if (p > 0 && n > R_XLEN_T_MAX / p) Rf_error("'x' would be too long");
  if (!Rf_isNull(group_ends) && n > INT_MAX)
    Rf_error("integer group ends cannot reach %.0f rows", double(n));
  tolvane::SortedRows d{n, p, doubles(x, "x", n * p), REAL(status),
                       doubles_or_null(offset, "offset", n)};
  d.weight = doubles_or_null(weights, "weights", n);
  d.group_ends = ends_or_null(group_ends, "group_ends", n);
  d.groups = d.group_ends ? XLENGTH(group_ends) : n;
  d.stratum_ends = ends_or_null(stratum_ends, "stratum_ends", n);
  d.strata = d.stratum_ends ? XLENGTH(stratum_ends) : (n > 0 ? 1 : 0);
  check_strata_on_groups(d.group_ends, d.groups, d.stratum_ends, d.strata);
  return d;
}

int thread_count(SEXP threads) {
  if (TYPEOF(threads) != INTSXP || XLENGTH(threads) != 1 || INTEGER(threads)[0] == NA_INTEGER ||
      INTEGER(threads)[0] < 1)
    Rf_error("'threads' must be one positive integer");
  return INTEGER(threads)[0];
}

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
  const tolvane::SortedRows d =
      laid_out_rows(beta, x, status, weights, offset, group_ends, stratum_ends);
  const int p = static_cast<int>(d.p);
  const char* names[] = {"loglik", "score", "info", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, zeros(Rf_allocVector(REALSXP, 1)));
  SET_VECTOR_ELT(out, 1, zeros(Rf_allocVector(REALSXP, p)));
  SET_VECTOR_ELT(out, 2, zeros(Rf_allocMatrix(REALSXP, p, p)));
  const int count = tolvane::column_threads(d.n, d.p, asked);
  double* const sums = scratch(tolvane::newton_scratch_doubles(p, ties, count));
  // No C++ exception may cross R's frames, and R's error must be raised
  // outside the try block (it does not return).
  bool out_of_memory = false;
  try {
    tolvane::newton_pass(d, ties, REAL(beta), sums, count, REAL(VECTOR_ELT(out, 0)),
                         REAL(VECTOR_ELT(out, 1)), REAL(VECTOR_ELT(out, 2)));
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  }
  if (out_of_memory) Rf_error("the Newton pass ran out of memory");
  UNPROTECT(1);
  return out;
}
