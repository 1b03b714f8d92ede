// .Call binding of cox_fit_matrix()'s fit on plain arguments in one call
// (matrix_fit_call.cpp).
#ifndef TOLVANE_CALL_MATRIX_FIT_CALL_H
#define TOLVANE_CALL_MATRIX_FIT_CALL_H

#include <Rinternals.h>

extern "C" SEXP tolvane_matrix_fit(SEXP x, SEXP time, SEXP status, SEXP strata, SEXP offset,
                                   SEXP weights, SEXP ties, SEXP init, SEXP control,
                                   SEXP nocenter);

#endif
