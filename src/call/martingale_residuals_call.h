// .Call routine of tolvane_call: the martingale residuals of a fit.
#ifndef TOLVANE_CALL_MARTINGALE_RESIDUALS_CALL_H
#define TOLVANE_CALL_MARTINGALE_RESIDUALS_CALL_H

#include <Rinternals.h>

extern "C" SEXP tolvane_martingale_residuals(SEXP rows, SEXP eta);

#endif
