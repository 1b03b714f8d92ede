// .Call routine of tolvane_call: the baseline hazard curve of a fit.
#ifndef TOLVANE_CALL_HAZARD_CURVE_CALL_H
#define TOLVANE_CALL_HAZARD_CURVE_CALL_H

#include <Rinternals.h>

extern "C" SEXP tolvane_hazard_curve(SEXP rows, SEXP eta, SEXP x, SEXP ties);

#endif
