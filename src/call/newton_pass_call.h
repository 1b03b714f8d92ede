// The .Call routines of tolvane_call, registered in registration.cpp.
#ifndef TOLVANE_CALL_NEWTON_PASS_CALL_H
#define TOLVANE_CALL_NEWTON_PASS_CALL_H

#include <Rinternals.h>

extern "C" SEXP tolvane_newton_pass(SEXP beta, SEXP x, SEXP status, SEXP weights, SEXP offset,
                                    SEXP group_ends, SEXP stratum_ends, SEXP efron,
                                    SEXP threads);

#endif
