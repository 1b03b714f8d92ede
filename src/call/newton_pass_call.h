// The Newton pass, a .Call routine of tolvane_call (registered in
// registration.cpp).
#ifndef TOLVANE_CALL_NEWTON_PASS_CALL_H
#define TOLVANE_CALL_NEWTON_PASS_CALL_H

#include <Rinternals.h>

extern "C" SEXP tolvane_newton_pass(SEXP rows, SEXP beta, SEXP threads);

#endif
