// The .Call routines of tolvane_call, registered in registration.cpp.
#ifndef TOLVANE_CALL_NEWTON_PASS_CALL_H
#define TOLVANE_CALL_NEWTON_PASS_CALL_H

#include <Rinternals.h>

#include "../kernels/newton_pass.h"

extern "C" SEXP tolvane_newton_pass(SEXP beta, SEXP x, SEXP status, SEXP weights, SEXP offset,
                                    SEXP group_ends, SEXP stratum_ends, SEXP efron,
                                    SEXP threads);

namespace tolvane_call {

// The rows of a fit as the passes read them, every vector in place, after
// the checks that keep them in bounds (the arguments as newton_pass's).
tolvane::LaidOutRows laid_out_rows(SEXP beta, SEXP x, SEXP status, SEXP weights, SEXP offset,
                                   SEXP group_ends, SEXP stratum_ends, tolvane::Ties ties);
tolvane::Ties tie_method(SEXP efron);

// count doubles from R_alloc; v (a double vector) set to zeros.
double* scratch(tolvane::index_t count);
SEXP zeros(SEXP v);

}  // namespace tolvane_call

#endif
