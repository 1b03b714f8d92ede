// The fit's sorted, centred covariates, a .Call routine of tolvane_call
// (registered in registration.cpp).
#ifndef TOLVANE_CALL_SORTED_COVARIATES_CALL_H
#define TOLVANE_CALL_SORTED_COVARIATES_CALL_H

#include <Rinternals.h>

extern "C" SEXP tolvane_sorted_covariates(SEXP x, SEXP order, SEXP by_rows);

#endif
