// The fit's row vectors in the pass's order, a .Call routine of
// tolvane_call (registered in registration.cpp).
#ifndef TOLVANE_CALL_SORTED_VECTORS_CALL_H
#define TOLVANE_CALL_SORTED_VECTORS_CALL_H

#include <Rinternals.h>

extern "C" SEXP tolvane_sorted_vectors(SEXP order, SEXP time, SEXP status, SEXP strata,
                                       SEXP offset, SEXP weights);

#endif
