// The fit's rows prepared once, .Call routines of tolvane_call (registered
// in registration.cpp; prepared_rows_call.cpp gives their arguments).
#ifndef TOLVANE_CALL_PREPARED_ROWS_CALL_H
#define TOLVANE_CALL_PREPARED_ROWS_CALL_H

#include <Rinternals.h>

extern "C" SEXP tolvane_prepare_rows(SEXP x, SEXP order, SEXP time, SEXP status, SEXP strata,
                                     SEXP offset, SEXP weights, SEXP ties, SEXP by_rows,
                                     SEXP merge);
extern "C" SEXP tolvane_laid_out_rows(SEXP x, SEXP status, SEXP weights, SEXP offset,
                                      SEXP group_ends, SEXP stratum_ends, SEXP ties);

#endif
