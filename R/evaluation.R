# One evaluation of the fit at a coefficient vector: the log partial
# likelihood, score and information together, from one backward pass over
# the rows laid out for the fit (fit_rows()), through the registered .Call
# routine of tolvane_call, which reads the vectors in place (no copies, long
# vectors allowed).

# The rows must be sorted by stratum and, within a stratum, by time; the
# caller has validated them (this checks only what keeps the compiled code
# in bounds, and coerces nothing, so that nothing is copied):
#   beta          p doubles
#   x             n x p double matrix (or n*p doubles), column-major
#   status        n doubles, 0 (censored) or 1 (event)
#   weights       n positive case weights, or NULL (all 1)
#   offset        n doubles added to the linear predictor, or NULL
#   group_ends    integer ends of the groups of tied times (prepared_rows()),
#                 or NULL: every row a group of its own
#   stratum_ends  integer ends of the strata, each a group end, or NULL: one
#                 stratum
#   ties          "efron" or "breslow", within each group of equal times
#   threads       the most threads the pass may use, a positive integer
#                 (fewer when the work is too small to pay for them)
# Returns list(loglik, score, info), info a p x p matrix, the same bit for
# bit for every number of threads. With no ties, no weights and one stratum
# the three are, bit for bit, what c_loglik, c_score and c_information give
# on the same rows.
newton_pass <- function(beta, x, status, weights = NULL, offset = NULL, group_ends = NULL,
                        stratum_ends = NULL, ties = c("efron", "breslow"), threads = 1L) {
  rows <- laid_out_rows(x, status, weights, offset, group_ends, stratum_ends, match.arg(ties))
  evaluate_rows(rows, beta, threads)
}

# The rows above as the compiled handle the pass reads, checked once.
laid_out_rows <- function(x, status, weights, offset, group_ends, stratum_ends, ties) {
  # The routines are passed by their registered addresses: R CMD check's
  # check of foreign calls knows one library per package (the first loaded,
  # tolvane) and would take tolvane_call for another package's.
  .Call(C_laid_out_rows$address, x, status, weights, offset, group_ends, stratum_ends, ties)
}

# One evaluation at `beta` of the rows of a handle (prepared_rows(),
# laid_out_rows()): list(loglik, score, info).
evaluate_rows <- function(rows, beta, threads = 1L) {
  .Call(C_newton_pass$address, rows, beta, threads)
}

# The same evaluation on counting-process rows, (start, stop] intervals
# (src/kernels/counting_pass.cpp): the rows laid out as for newton_pass(),
# sorted by stratum and stop, the groups the runs of equal stop, with
# `counting` from counting_layout(): the rows' start and stop times in their
# order and the 0-based order in which they leave. The risk set at an event
# time t is every row of its stratum with start < t <= stop. Returns
# list(loglik, score, info); with output "martingale", list(loglik,
# residuals): the martingale residuals in the rows' order; with "score" the
# score residuals (unweighted), n x p in the rows' order; with "schoenfeld"
# the Schoenfeld residuals, events x p, the events in the rows' order.
counting_pass <- function(beta, x, status, weights, offset, group_ends, stratum_ends,
                          ties = c("efron", "breslow"), counting,
                          output = c("information", "martingale", "score", "schoenfeld")) {
  ties <- match.arg(ties)
  .Call(C_counting_pass$address, beta, x, status, weights, offset, group_ends, stratum_ends,
        ties, counting$start, counting$stop, counting$leave_order, match.arg(output))
}

# The martingale residuals of counting-process rows (fit_rows() with
# counting_layout()) at the coefficients `beta` (NA counting 0), in the rows'
# order.
counting_residuals_at <- function(rows, beta) {
  beta[is.na(beta)] <- 0
  counting_pass(as.double(beta), rows$x, rows$status, rows$weights, rows$offset, rows$group_ends,
                rows$stratum_ends, rows$ties, rows$counting, "martingale")$residuals
}
