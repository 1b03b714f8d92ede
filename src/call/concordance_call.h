// .Call routine of tolvane_call: the concordance of a fit.
#ifndef TOLVANE_CALL_CONCORDANCE_CALL_H
#define TOLVANE_CALL_CONCORDANCE_CALL_H

#include <Rinternals.h>

extern "C" SEXP tolvane_concordance(SEXP rows, SEXP eta, SEXP cluster, SEXP clusters, SEXP start,
                                    SEXP stop);

#endif
