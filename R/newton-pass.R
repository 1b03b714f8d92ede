# One evaluation of a Newton step through the registered .Call routine of
# tolvane_call: the log partial likelihood, score and information at `beta`,
# from one backward pass over rows laid out for the fit, reading the vectors
# in place (no copies, long vectors allowed).
#
# The rows must be sorted by stratum and, within a stratum, by time; the
# caller has validated them (this checks only what keeps the compiled code
# in bounds, and coerces nothing, so that nothing is copied):
#   beta          p doubles
#   x             n x p double matrix (or n*p doubles), column-major
#   status        n doubles, 0 (censored) or 1 (event)
#   weights       n positive case weights, or NULL (all 1)
#   offset        n doubles added to the linear predictor, or NULL
#   group_ends    integer ends of the groups of tied times (tie_group_ends()),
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
  ties <- match.arg(ties)
  # The routine is passed by its registered address: R CMD check's check of
  # foreign calls knows one library per package (the first loaded, tolvane)
  # and would take tolvane_call for another package's.
  .Call(C_newton_pass$address, beta, x, status, weights, offset, group_ends, stratum_ends,
        ties == "efron", threads)
}

# The ends (exclusive row positions, as integers) of the runs of equal
# values of time within strata, and of the strata, for rows already sorted
# by stratum and then time. strata: NULL (one stratum) or a vector of
# stratum labels, one per row, without NA.
tie_group_ends <- function(time, strata = NULL) {
  n <- length(time)
  if (n == 0L) return(list(group_ends = integer(), stratum_ends = integer()))
  new_stratum <- if (is.null(strata)) logical(n - 1L) else strata[-1L] != strata[-n]
  list(group_ends = c(which(time[-1L] != time[-n] | new_stratum), n),
       stratum_ends = c(which(new_stratum), n))
}
