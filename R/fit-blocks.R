# The data of a Cox fit as the library takes it: one block per stratum, rows
# in ascending time with events before censored rows at equal times (a row
# censored at t is at risk at t, as Breslow's method has it), covariates
# centred and scaled to unit spread. Neither changes the partial likelihood
# (a shift of every linear predictor cancels in each risk set, and a scaled
# column only rescales its coefficient); both keep exp() of the linear
# predictors away from overflow and the Newton system well conditioned.
#
# An offset becomes the block's first column, with coefficient fixed at 1:
# likscore_lik takes no offset, and 0 + offset * 1 is the offset exactly, so
# the linear predictor is formed in the same order as with par_lik's offset.

cox_blocks <- function(x, time, status, offset = NULL, strata = NULL) {
  n <- nrow(x)
  ord <- if (is.null(strata)) order(time, -status) else order(strata, time, -status)
  status <- status[ord]
  strata <- strata[ord]
  warn_tied_events(time[ord], status, strata)
  scaled <- standardized_columns(x, ord, offset)
  z <- scaled$z
  starts <- if (is.null(strata)) 1L else which(c(TRUE, strata[-1L] != strata[-n]))
  ends <- c(starts[-1L] - 1L, n)
  blocks <- Map(function(from, to) {
    rows <- from:to
    if (all(status[rows] == 0)) return(NULL)  # no event: adds nothing to any sum
    if (from == 1L && to == n) return(list(x = z, status = status, zero = double(n)))
    list(x = z[rows, , drop = FALSE], status = status[rows], zero = double(length(rows)))
  }, starts, ends)
  list(blocks = Filter(Negate(is.null), blocks), has_offset = !is.null(offset),
       center = scaled$center, scale = scaled$scale, constant = scaled$constant)
}

# The columns of the blocks, rows in the order `ord`: the offset (less its
# mean) first if there is one, then (x[, k] - mean) / spread. A constant
# column becomes zeros with spread 1, and is reported as constant.
standardized_columns <- function(x, ord, offset) {
  p <- ncol(x)
  lead <- as.integer(!is.null(offset))
  z <- matrix(0, length(ord), p + lead)
  if (lead) z[, 1L] <- offset[ord] - mean(offset)
  center <- colMeans(x)
  spread <- rep(1, p)
  constant <- logical(p)
  for (k in seq_len(p)) {
    v <- x[ord, k] - center[k]
    s <- sqrt(sum(v * v) / length(v))
    constant[k] <- s == 0 || (s <= 1e-10 * abs(center[k]) && all(x[, k] == x[1L, k]))
    if (constant[k]) next
    spread[k] <- s
    z[, lead + k] <- v / s
  }
  list(z = z, center = center, scale = spread, constant = constant)
}
