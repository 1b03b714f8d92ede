# The data of a Cox fit as the library takes it: one block per stratum, rows
# laid out for tied times by tie_layout() (R/ties.R: the rows, status weights
# and the correction the kernels' sums need), covariates centred. Centring
# shifts every linear predictor of a risk set alike, which leaves the partial
# likelihood unchanged, and keeps exp() of the linear predictors in range and
# the risk-set covariances free of cancellation.
#
# An offset becomes the block's first column, with coefficient fixed at 1:
# likscore_lik takes no offset, and 0 + offset * 1 is the offset exactly, so
# the linear predictor is formed in the same order as with par_lik's offset.
# That column holds the model's offset, log w of the case weights (so that
# the risk sums hold w exp(eta)) and Efron's log(1/d); the first two less
# their mean, for the range of exp().

# `x` holds the covariates, `weights` positive case weights or NULL.
strata_blocks <- function(x, time, status, offset = NULL, weights = NULL, strata = NULL,
                          ties = "efron") {
  ord <- time_order(time, status, strata)
  status <- status[ord]
  strata <- strata[ord]
  log_weight <- if (!is.null(weights)) log(weights[ord])
  if (!is.null(weights)) weights <- weights[ord]
  # the columns counted with the offset column, which Efron's layers need
  layout <- tie_layout(time[ord], status, weights, strata, ties, ncol(x) + 1L)
  layered <- any(layout$shift != 0)
  has_offset <- !is.null(offset) || !is.null(log_weight) || layered
  # passed as a temporary, so that centring works on this one copy
  centred <- centre_columns(x[ord, , drop = FALSE])
  if (!is.null(offset)) offset <- offset[ord]
  correction <- tie_correction(layout, centred$z, offset, log_weight)
  z <- centred$z
  if (has_offset) {
    # the mean level cancels between each term and its log risk sum
    total <- (if (is.null(offset)) double(length(ord)) else offset) +
      (if (is.null(log_weight)) 0 else log_weight)
    z <- cbind(total - mean(total), z, deparse.level = 0)
  }
  if (!identical(layout$rows, seq_along(ord))) z <- z[layout$rows, , drop = FALSE]
  if (layered) z[, 1L] <- z[, 1L] + layout$shift
  list(blocks = split_strata(z, layout$status, strata[layout$rows]), has_offset = has_offset,
       correction = correction, center = centred$center, spread = centred$spread,
       constant = centred$constant)
}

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

# Subtracts each column's mean; the spread (root mean square about the
# mean) is kept to judge what is constant and what is collinear. It is
# formed on the deviations divided by the largest, so that their squares
# neither overflow nor underflow: a covariate is constant only when it is.
centre_columns <- function(z) {
  n <- nrow(z)
  center <- colMeans(z)
  spread <- double(ncol(z))
  constant <- logical(ncol(z))
  for (k in seq_len(ncol(z))) {
    v <- z[, k] - center[k]
    largest <- max(abs(v))
    spread[k] <- if (largest == 0) 0 else largest * sqrt(sum((v / largest)^2) / n)
    constant[k] <- spread[k] == 0 ||
      (spread[k] <= 1e-10 * abs(center[k]) && all(z[, k] == z[1L, k]))
    if (!constant[k]) check_scale(colnames(z)[k], largest, spread[k], n)
    z[, k] <- v
  }
  list(z = z, center = center, spread = spread, constant = constant)
}
