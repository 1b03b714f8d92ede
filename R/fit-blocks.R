# The rows of a Cox fit, laid out once per fit as the one-pass evaluation
# (newton_pass(), R/newton-pass.R) reads them: rows of positive case weight
# only, sorted by stratum, then time, events first at equal times
# (time_order(); times merged after the sort may leave a censored row before
# an event of its group, which the pass does not mind); the covariates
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
# With `timefix`, near-equal times are merged (merged_times()) over the rows
# of positive weight, as cox_fit merges them (the merged times are returned
# as `merged_time`, NULL when none changed); without strata or rows left out
# the sorted times are the times in ascending order, and need no sort of
# their own.
fit_rows <- function(x, time, status, strata, offset, weights, ties, labels, timefix = FALSE) {
  kept <- if (!is.null(weights) && any(weights == 0)) which(weights > 0)
  ascending <- is.null(strata) && is.null(kept)
  given <- time
  if (timefix && !ascending) time <- merged_times(time, kept)
  ord <- sorted_rows(time, status, strata, kept)
  if (timefix && ascending) {
    merged <- merged_sorted_times(time[ord])
    if (!is.null(merged)) time[ord] <- merged
  }
  z <- sorted_covariates(x, ord)
  constant <- z$spread == 0 | (z$spread <= 1e-10 * abs(z$center) & z$all_equal)
  for (k in which(!constant)) check_scale(labels[k], z$largest[k], z$spread[k], length(ord))
  c(list(x = z$x, ties = ties, spread = z$spread, constant = constant, order = ord,
         merged_time = if (!identical(time, given)) time),
    sorted_vectors(ord, time, status, strata, offset, weights))
}

# The statuses, case weights (NULL when all are 1) and offsets (less their
# mean, as offset - mean(offset)) of the rows in the order `ord`, with the
# ends of the groups of equal `time` and of the strata (`strata` integer
# codes or NULL) along it, as tie_group_ends() gives them for the sorted
# times: NULL for every row a group of its own, and for one stratum (the
# pass's trivial layout). In compiled code, which reads each vector in place
# once.
sorted_vectors <- function(ord, time, status, strata, offset, weights) {
  if (!is.double(time)) time <- as.double(time)
  .Call(C_sorted_vectors$address, ord, time, status, strata, offset, weights)
}

# The rows of the fit (`kept`, NULL: all) in time_order().
sorted_rows <- function(time, status, strata, kept) {
  if (is.null(kept)) return(time_order(time, status, strata))
  kept[time_order(time[kept], status[kept], strata[kept])]
}

# The covariates of the rows `ord` in that order, centred on their means,
# as one new matrix (in compiled code: an R gather and centring would each
# copy every column), with what the estimability checks read of each column:
# its mean (center), the largest magnitude of a deviation from it (largest),
# the root mean square of the deviations (spread, formed without overflow or
# underflow), and whether all its values are equal (all_equal).
sorted_covariates <- function(x, ord) {
  if (is.matrix(x) && !is.double(x)) storage.mode(x) <- "double"
  # see newton_pass() for why the routine is passed by its address
  .Call(C_sorted_covariates$address, x, ord)
}

# The same evaluation through the library's .C entries, on the layered rows
# of R/ties.R (Efron's layers, Breslow's carrier rows, log w in the offset,
# the correction added in R): the reference the fused pass is tested
# against. One block per stratum; an offset column first, coefficient 1
# (likscore_lik takes no offset, and 0 + offset * 1 is the offset exactly).
layered_evaluator <- function(rows) {
  n <- nrow(rows$x)
  group <- run_ids(rows$group_ends %||% seq_len(n), n)
  stratum <- run_ids(rows$stratum_ends %||% n, n)
  # the layout needs the events of a group first (merged times may not be)
  first <- order(group, -rows$status)
  rows[c("x", "status", "weights", "offset")] <- take_rows(rows[c("x", "status", "weights", "offset")], first)
  layout <- tie_layout(group, rows$status, rows$weights, stratum, rows$ties, ncol(rows$x) + 1L)
  log_weight <- if (!is.null(rows$weights)) log(rows$weights)
  correction <- tie_correction(layout, rows$x, rows$offset, log_weight)
  level <- (rows$offset %||% 0) + (log_weight %||% 0) + double(n)
  z <- cbind(level, rows$x, deparse.level = 0)[layout$rows, , drop = FALSE]
  z[, 1L] <- z[, 1L] + layout$shift
  blocks <- split_strata(z, layout$status, stratum[layout$rows])
  function(g) {
    b <- c(1, g)
    q <- length(b)
    res <- double(2L * q + 2L)
    info <- double(q * q)
    loglik <- 0
    for (blk in blocks) {
      res <- c_loglik_score(b, b, blk$x, blk$status, res)
      loglik <- loglik + res[q + 1L]
      info <- c_information(b, blk$x, blk$status, blk$zero, info)
    }
    list(loglik = loglik + correction$constant + sum(correction$x * g),
         score = res[seq_len(q)][-1L] + correction$x,
         info = matrix(info, q, q)[-1L, -1L, drop = FALSE])
  }
}

# Run numbers 1, 2, ... of n rows from the runs' ends.
run_ids <- function(ends, n) rep.int(seq_along(ends), diff(c(0L, ends)))

# The rows of each stratum as a block of its own; strata without events add
# nothing to any sum and are left out.
split_strata <- function(z, status, strata) {
  n <- nrow(z)
  starts <- if (is.null(strata)) 1L else which(c(TRUE, strata[-1L] != strata[-n]))
  ends <- c(starts[-1L] - 1L, n)
  blocks <- Map(function(from, to) {
    rows <- from:to
    if (all(status[rows] == 0)) return(NULL)
    if (from == 1L && to == n) return(list(x = z, status = status, zero = double(n)))
    list(x = z[rows, , drop = FALSE], status = status[rows], zero = double(length(rows)))
  }, starts, ends)
  Filter(Negate(is.null), blocks)
}
