# The data of a Cox fit as the library takes it: one block per stratum, rows
# in time_order() (events before censored rows at equal times), covariates
# centred. Centring shifts every linear predictor of a risk set alike, which
# leaves the partial likelihood unchanged, and keeps exp() of the linear
# predictors in range and the risk-set covariances free of cancellation.
#
# An offset becomes the block's first column, with coefficient fixed at 1:
# likscore_lik takes no offset, and 0 + offset * 1 is the offset exactly, so
# the linear predictor is formed in the same order as with par_lik's offset.

# `cols` are the columns of x that are covariates (x may hold an intercept).
cox_blocks <- function(x, cols, time, status, offset = NULL, strata = NULL) {
  n <- nrow(x)
  ord <- time_order(time, status, strata)
  status <- status[ord]
  strata <- strata[ord]
  warn_tied_events(time[ord], status, strata)
  # passed as a temporary, so that centring works on this one copy
  cols <- centre_columns(if (is.null(offset)) x[ord, cols, drop = FALSE] else
    cbind(offset[ord], x[ord, cols, drop = FALSE]))
  z <- cols$z
  starts <- if (is.null(strata)) 1L else which(c(TRUE, strata[-1L] != strata[-n]))
  ends <- c(starts[-1L] - 1L, n)
  blocks <- Map(function(from, to) {
    rows <- from:to
    if (all(status[rows] == 0)) return(NULL)  # no event: adds nothing to any sum
    if (from == 1L && to == n) return(list(x = z, status = status, zero = double(n)))
    list(x = z[rows, , drop = FALSE], status = status[rows], zero = double(length(rows)))
  }, starts, ends)
  own <- seq_along(cols$center)
  if (!is.null(offset)) own <- own[-1L]
  list(blocks = Filter(Negate(is.null), blocks), has_offset = !is.null(offset),
       center = cols$center[own], spread = cols$spread[own], constant = cols$constant[own])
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
