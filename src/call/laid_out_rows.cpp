// Checks and views of rows laid out by the caller (laid_out_rows.h).
#include "laid_out_rows.h"

#include <climits>

#include "arguments.h"
#include "../exact_arithmetic.h"

namespace tolvane_call {

namespace {

using tolvane::index_t;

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

}  // namespace

// The rows as the passes read them, every vector in place, after the checks.
tolvane::SortedRows laid_out_rows(R_xlen_t p, SEXP x, SEXP status, SEXP weights, SEXP offset,
                                  SEXP group_ends, SEXP stratum_ends) {
  if (TYPEOF(status) != REALSXP) Rf_error("'status' must be a double vector");
  const R_xlen_t n = XLENGTH(status);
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

}  // namespace tolvane_call
