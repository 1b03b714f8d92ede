// .Call binding of the finiteness sweep (src/fit/finite_values.h).
#ifndef TOLVANE_CALL_FINITE_VALUES_CALL_H
#define TOLVANE_CALL_FINITE_VALUES_CALL_H

#include <Rinternals.h>

extern "C" SEXP tolvane_first_not_finite(SEXP x);

#endif
