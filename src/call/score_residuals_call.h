// .Call routines of tolvane_call: the score and Schoenfeld residuals of a
// fit, and its case-weighted score residuals summed within clusters.
#ifndef TOLVANE_CALL_SCORE_RESIDUALS_CALL_H
#define TOLVANE_CALL_SCORE_RESIDUALS_CALL_H

#include <Rinternals.h>

extern "C" {
SEXP tolvane_score_residuals(SEXP time, SEXP status, SEXP eta, SEXP weights, SEXP strata,
                             SEXP order, SEXP ties, SEXP x, SEXP times);
SEXP tolvane_cluster_scores(SEXP time, SEXP status, SEXP eta, SEXP weights, SEXP strata,
                            SEXP order, SEXP ties, SEXP x, SEXP cluster, SEXP clusters);
SEXP tolvane_schoenfeld_residuals(SEXP time, SEXP status, SEXP eta, SEXP weights, SEXP strata,
                                  SEXP order, SEXP ties, SEXP x);
}

#endif
