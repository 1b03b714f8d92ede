// The zeroed value of one evaluation (evaluation_value.h).
#include "evaluation_value.h"

#include "../exact_arithmetic.h"

namespace tolvane_call {

namespace {

// R's allocators leave doubles unset, hence the loop; nothing is allocated here, so v may arrive
// unprotected.
SEXP zeros(SEXP v) {
  double* const e = REAL(v);
  for (R_xlen_t k = 0; k < XLENGTH(v); ++k) e[k] = 0.0;
  return v;
}

}  // namespace

SEXP zeroed_evaluation(int p) {
  // The empty string ends the list for Rf_mkNamed.
  const char* names[] = {"loglik", "score", "info", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  // Each vector is stored in the protected list before the next allocation could collect it.
  SET_VECTOR_ELT(out, 0, zeros(Rf_allocVector(REALSXP, 1)));
  SET_VECTOR_ELT(out, 1, zeros(Rf_allocVector(REALSXP, p)));
  SET_VECTOR_ELT(out, 2, zeros(Rf_allocMatrix(REALSXP, p, p)));
  UNPROTECT(1);
  return out;
}

}  // namespace tolvane_call
