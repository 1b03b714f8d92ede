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
# compiled step (prepared_rows()).

# `x` holds the covariates, `weights` non-negative case weights or NULL,
# `strata` integer codes or NULL; `labels` name the columns in messages;
# `ord`, when given, is the rows' time_order(); NULL: they are sorted (and,
# with `merge`, their near-equal times merged first, as merged_times() merges
# them, `time` then being the merged times) as they are prepared. `rows` is
# the compiled handle on all of it that the passes read. With `by_rows` the
# copy of the covariates is row-major, as the counting-process pass reads it.
fit_rows <- function(x, time, status, strata, offset, weights, ties, labels, ord = NULL,
                     by_rows = FALSE, merge = FALSE) {
  z <- prepared_rows(x, ord, time, status, strata, offset, weights, ties, by_rows,
                     merge && is.null(ord))
  constant <- z$spread == 0 | (z$spread <= 1e-10 * abs(z$center) & z$all_equal)
  m <- length(z$order)
  for (k in which(!constant & !in_range(z$largest, z$spread, m))) {
    check_scale(labels[k], z$largest[k], z$spread[k], m)
  }
  z$time <- z$time %||% time
  z$constant <- constant
  z$ties <- ties
  z
}

# The rows of positive weight, NULL when no weight is 0 (all rows).
positive_rows <- function(weights) if (!is.null(weights) && any(weights == 0)) which(weights > 0)

# The rows `ord` of the data in that order (NULL: the rows of positive weight,
# sorted here as time_order() sorts them, after near-equal times are merged
# when `merge`), prepared once in compiled code for every pass over them: the
# covariates centred on their means, as one new matrix (an R gather and
# centring would each copy every column), with what the estimability checks
# read of each column: its mean (center), the largest magnitude of a deviation
# from it (largest), the root mean square of the deviations (spread, formed
# without overflow or underflow), and whether all its values are equal
# (all_equal); the statuses, case weights (NULL when all are 1) and offsets
# (less their mean, as offset - mean(offset)) in that order; the ends of the
# groups of equal `time` and of the strata (`strata` integer codes or NULL)
# along it, the end of a run being the position of its last row, NULL for
# every row a group of its own and for one stratum (the pass's trivial
# layout); `rows`, the compiled handle on all of these, checked once, with the
# tie method; `order`, the rows' order; and `time`, the merged times (NULL
# when none moved). `x` may be NULL (no covariates: the residuals read none).
# With `by_rows` the copy is its transpose (p x m), each row's covariates
# contiguous.
prepared_rows <- function(x, ord, time, status, strata, offset, weights, ties, by_rows = FALSE,
                          merge = FALSE) {
  if (is.matrix(x) && !is.double(x)) storage.mode(x) <- "double"
  if (!is.double(time)) time <- as.double(time)
  # see laid_out_rows() for why the routine is passed by its address
  .Call(C_prepare_rows$address, x, ord, time, status, strata, offset, weights, ties, by_rows,
        if (merge) merge_tolerance)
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
