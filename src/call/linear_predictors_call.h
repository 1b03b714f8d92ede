// The rows' linear predictors, a .Call routine of tolvane_call (registered
// in registration.cpp).
#ifndef TOLVANE_CALL_LINEAR_PREDICTORS_CALL_H
#define TOLVANE_CALL_LINEAR_PREDICTORS_CALL_H

#include <Rinternals.h>

extern "C" SEXP tolvane_linear_predictors(SEXP x, SEXP beta, SEXP offset, SEXP center);

#endif
