# The score residuals of (start, stop] rows, from the counting-process
# sweep (src/fit/counting_pass.cpp), which forms
#   U_i = status_i (x_i - abar(stop_i)) - exp(eta_i) (x_i Lambda_i - B_i)
# in one backward sweep over the event times: survival's residuals.coxph()
# forms them in time growing with the number of rows times the number of
# event times. The residuals are those survival gives (unweighted; rows
# of weight 0 get 0).
#
# The rows are prepared as for the fit, with the linear predictors `eta`
# as their offsets and no coefficients: a residual is unchanged when every
# eta of a stratum moves alike, so the centring of the offset (and of the
# covariates) leaves it as it is.

# The n x p score residuals at `eta` of the data's rows: `x` their
# covariates (a matrix or a list of columns), `y` the Surv response (start,
# stop, status), `weights` (NULL: all 1), `strata` (NULL: none), `ties` the
# fit's method; with `times` (p x p) the residuals times it (dfbeta), then
# each column times `scale` (NULL: 1), and with `weighted` each row times
# its case weight, as score_residuals() takes them.
counting_scores <- function(x, y, eta, weights, strata, ties, times = NULL, scale = NULL,
                            weighted = FALSE) {
  n <- length(eta)
  y <- unclass(y)
  stratum <- if (!is.null(strata)) if (is.factor(strata)) as.integer(strata) else stratum_codes(strata)
  labels <- if (is.list(x)) names(x) else colnames(x)
  rows <- fit_rows(x, as.double(y[, "stop"]), as.double(y[, "status"]), stratum, as.double(eta),
                   weights, ties, labels, by_rows = TRUE)
  rows$counting <- counting_layout(rows, y[, "start"], y[, "stop"], stratum)
  sorted <- counting_pass(double(length(labels)), rows$x, rows$status, rows$weights,
                          rows$offset, rows$group_ends, rows$stratum_ends, ties, rows$counting,
                          "score")
  if (!is.null(times)) sorted <- sorted %*% times
  if (!is.null(scale)) sorted <- sorted * rep(scale, each = nrow(sorted))
  if (weighted && !is.null(rows$weights)) sorted <- sorted * rows$weights
  scores <- matrix(0, n, ncol(sorted))
  scores[rows$order, ] <- sorted
  scores
}

# C, the case-weighted score residuals at `eta` summed within the clusters
# `cluster` (1 .. K), of the `active` coefficients' columns: what the robust
# variance reads (robust_variance(), R/fit-robust.R).
counting_cluster_scores <- function(x, y, eta, weights, strata, ties, cluster, active) {
  scores <- counting_scores(x, y, eta, weights, strata, ties, weighted = TRUE)
  rowsum(scores[, active, drop = FALSE], cluster, reorder = TRUE)
}
