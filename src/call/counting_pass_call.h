// The .Call routines of the counting-process pass, registered in
// registration.cpp.
#ifndef TOLVANE_CALL_COUNTING_PASS_CALL_H
#define TOLVANE_CALL_COUNTING_PASS_CALL_H

#include <Rinternals.h>

extern "C" SEXP tolvane_counting_pass(SEXP beta, SEXP x, SEXP status, SEXP weights, SEXP offset,
                                      SEXP group_ends, SEXP stratum_ends, SEXP efron, SEXP start,
                                      SEXP stop, SEXP leave_order, SEXP residuals);

#endif
