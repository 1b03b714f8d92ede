// .Call routines of tolvane_call: the score and Schoenfeld residuals of a
// fit, and the cross-product of its clusters' score sums.
#ifndef TOLVANE_CALL_SCORE_RESIDUALS_CALL_H
#define TOLVANE_CALL_SCORE_RESIDUALS_CALL_H

#include <Rinternals.h>

extern "C" {
SEXP tolvane_score_residuals(SEXP rows, SEXP x, SEXP eta, SEXP times, SEXP scale,
                             SEXP weighted);
SEXP tolvane_cluster_crossproduct(SEXP rows, SEXP eta, SEXP cluster, SEXP clusters);
SEXP tolvane_schoenfeld_residuals(SEXP rows, SEXP eta);
}

#endif
