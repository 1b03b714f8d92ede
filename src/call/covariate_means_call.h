// The covariate means of a fit, a .Call routine of tolvane_call (registered
// in registration.cpp).
#ifndef TOLVANE_CALL_COVARIATE_MEANS_CALL_H
#define TOLVANE_CALL_COVARIATE_MEANS_CALL_H

#include <Rinternals.h>

extern "C" SEXP tolvane_covariate_means(SEXP x, SEXP weights, SEXP nocenter, SEXP means);

#endif
