// The value of one evaluation of the log partial likelihood, as the passes'
// bindings return it: list(loglik, score (p), info (p x p)), every element 0
// for the pass to add to.
#ifndef TOLVANE_CALL_EVALUATION_VALUE_H
#define TOLVANE_CALL_EVALUATION_VALUE_H

#include <Rinternals.h>

namespace tolvane_call {

// Unprotected, as R's allocators return.
SEXP zeroed_evaluation(int p);

// Where the pass adds its terms.
inline double* loglik_of(SEXP value) { return REAL(VECTOR_ELT(value, 0)); }
inline double* score_of(SEXP value) { return REAL(VECTOR_ELT(value, 1)); }
inline double* info_of(SEXP value) { return REAL(VECTOR_ELT(value, 2)); }

}  // namespace tolvane_call

#endif
