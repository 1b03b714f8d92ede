# The rows of a Cox fit, laid out once per fit as the one-pass evaluation
# (newton_pass(), R/evaluation.R) reads them: rows of positive case weight
# only, sorted by stratum, then time, events first at equal times
# (time_order(), R/times.R, on times already merged); the covariates
# centred; the ends of the groups of equal times and of the strata. Tied
# times, case weights and strata are taken by the pass as they are, so no row
# is repeated and nothing is corrected after.
#
# Centring shifts every linear predictor of a risk set alike, which leaves the
# partial likelihood unchanged, and keeps exp() of the linear predictors in
# range and the risk-set covariances free of cancellation. The offset less
# its mean does the same for the offset.
#
# The one copy of the covariates is the sorted, centred one, made in one
# compiled step (sorted_covariates()).

# `x` holds the covariates, `weights` non-negative case weights or NULL,
# `strata` integer codes or NULL; `labels` name the columns in messages.
# With `by_rows` the copy is row-major (sorted_covariates()), as the
# counting-process pass reads it.
fit_rows <- function(x, time, status, strata, offset, weights, ties, labels, by_rows = FALSE) {
  kept <- positive_rows(weights)
  ord <- sorted_rows(time, status, strata, kept)
  z <- sorted_covariates(x, ord, by_rows)
  constant <- z$spread == 0 | (z$spread <= 1e-10 * abs(z$center) & z$all_equal)
  for (k in which(!constant)) check_scale(labels[k], z$largest[k], z$spread[k], length(ord))
  c(list(x = z$x, ties = ties, spread = z$spread, constant = constant, order = ord),
    sorted_vectors(ord, time, status, strata, offset, weights))
}

# The rows of positive weight, NULL when no weight is 0 (all rows).
positive_rows <- function(weights) if (!is.null(weights) && any(weights == 0)) which(weights > 0)

# The statuses, case weights (NULL when all are 1) and offsets (less their
# mean, as offset - mean(offset)) of the rows in the order `ord`, with the
# ends of the groups of equal `time` and of the strata (`strata` integer
# codes or NULL) along it, the end of a run being the position of its last
# row: NULL for every row a group of its own, and for one stratum (the
# pass's trivial layout). In compiled code, which reads each vector in place
# once.
sorted_vectors <- function(ord, time, status, strata, offset, weights) {
  if (!is.double(time)) time <- as.double(time)
  .Call(C_sorted_vectors$address, ord, time, status, strata, offset, weights)
}

# The covariates of the rows `ord` in that order, centred on their means,
# as one new matrix (in compiled code: an R gather and centring would each
# copy every column), with what the estimability checks read of each column:
# its mean (center), the largest magnitude of a deviation from it (largest),
# the root mean square of the deviations (spread, formed without overflow or
# underflow), and whether all its values are equal (all_equal). With
# `by_rows` the copy is its transpose (p x m), each row's covariates
# contiguous.
sorted_covariates <- function(x, ord, by_rows = FALSE) {
  if (is.matrix(x) && !is.double(x)) storage.mode(x) <- "double"
  # see newton_pass() for why the routine is passed by its address
  .Call(C_sorted_covariates$address, x, ord, by_rows)
}


# What the counting-process pass reads of the rows of fit_rows() besides
# them: their start and stop times in the rows' order (stratum, then stop)
# and the order in which they leave the risk sets (by stratum, then start),
# 0-based. Both orders are made once per fit.
counting_layout <- function(rows, start, stop, strata) {
  ord <- rows$order
  start <- as.double(start[ord])
  stratum <- if (!is.null(strata)) strata[ord]
  leave <- if (is.null(stratum)) order(start) else order(stratum, start)
  list(start = start, stop = as.double(stop[ord]), leave_order = leave - 1L)
}
