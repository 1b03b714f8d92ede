// .Call binding of the whole Newton fit (newton_fit_call.cpp).
#ifndef TOLVANE_CALL_NEWTON_FIT_CALL_H
#define TOLVANE_CALL_NEWTON_FIT_CALL_H

#include <Rinternals.h>

extern "C" SEXP tolvane_newton_fit(SEXP rows, SEXP threads, SEXP init, SEXP constant,
                                   SEXP spread, SEXP control, SEXP counting);

#endif
