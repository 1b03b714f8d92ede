// .Call bindings of the fit's order of its rows and of the merging of
// near-equal times (times_call.cpp).
#ifndef TOLVANE_CALL_TIMES_CALL_H
#define TOLVANE_CALL_TIMES_CALL_H

#include <Rinternals.h>

extern "C" SEXP tolvane_time_order(SEXP time, SEXP status, SEXP strata);
extern "C" SEXP tolvane_merged_sorted_times(SEXP sorted, SEXP tolerance);

#endif
