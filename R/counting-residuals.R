# The residuals of (start, stop] rows after the fit, from the counting-process
# sweep (src/fit/counting_pass.cpp), which forms in one backward sweep over
# the event times
#   U_i = status_i (x_i - abar(stop_i)) - exp(eta_i) (x_i Lambda_i - B_i)
# (the score residuals) and, of each event row, x_i - abar(stop_i) (the
# Schoenfeld residuals): survival's residuals.coxph() forms them in time
# growing with the number of rows times the number of event times. The
# residuals are those survival gives (unweighted; rows of weight 0 get 0).
#
# The sweep reads the fit's rows as the fit prepared them (the fit's own,
# while it runs: its robust variance), or rows prepared again from the data
# (residuals() of the object), with the linear predictors `eta` as their
# offsets and no coefficients: a residual is unchanged when every eta of a
# stratum moves alike, so the centring of the covariates leaves it as it is.

# The rows of (start, stop] data as the fit prepares them, sorted by stratum
# and stop, with their counting layout, without an offset: `x` the
# covariates (a matrix or a list of columns), `y` the Surv response (start,
# stop, status), `weights` (NULL: all 1), `strata` (NULL: none), `ties` the
# fit's method; `order` the fit's order of the rows (NULL: sorted here).
counting_rows <- function(x, y, weights, strata, ties, order = NULL) {
  y <- unclass(y)
  stratum <- if (!is.null(strata)) if (is.factor(strata)) as.integer(strata) else stratum_codes(strata)
  labels <- if (is.list(x)) names(x) else colnames(x)
  stop <- as.double(y[, "stop"])
  rows <- fit_rows(x, stop, as.double(y[, "status"]), stratum, NULL, weights, ties, labels,
                   ord = order, by_rows = TRUE)
  rows$counting <- counting_layout(rows, y[, "start"], stop, stratum)
  rows
}

# One sweep over counting rows (counting_rows(), or the fit's from
# fit_rows()) at `eta`, the linear predictors of the data's rows: "score"
# gives the score residuals (rows x p), "schoenfeld" the Schoenfeld
# residuals (events x p), both in the rows' order.
counting_sweep <- function(rows, eta, output) {
  # the covariates' count: one centre each
  counting_pass(double(length(rows$center)), rows$x, rows$status, rows$weights, as.double(eta)[rows$order], rows$group_ends,
                rows$stratum_ends, rows$ties, rows$counting, output)
}

# The n x p score residuals at `eta` of the data's rows; with `times` (p x p)
# the residuals times it (dfbeta), then each column times `scale` (NULL: 1),
# and with `weighted` each row times its case weight, as score_residuals()
# takes them.
counting_scores <- function(rows, eta, times = NULL, scale = NULL, weighted = FALSE) {
  sorted <- counting_sweep(rows, eta, "score")
  if (!is.null(times)) sorted <- sorted %*% times
  if (!is.null(scale)) sorted <- sorted * rep(scale, each = nrow(sorted))
  if (weighted && !is.null(rows$weights)) sorted <- sorted * rows$weights
  scores <- matrix(0, length(eta), ncol(sorted))
  scores[rows$order, ] <- sorted
  scores
}

# C, the case-weighted score residuals at `eta` summed within the clusters
# `cluster` (1 .. K), of the `active` coefficients' columns: what the robust
# variance reads (robust_variance(), R/fit-robust.R).
counting_cluster_scores <- function(rows, eta, cluster, active) {
  scores <- counting_scores(rows, eta, weighted = TRUE)
  rowsum(scores[, active, drop = FALSE], cluster, reorder = TRUE)
}

# The Schoenfeld residuals at `eta` (events x p, the events in the rows'
# order), with what schoenfeld_as_coxph() reads of the rows: the stop times
# and statuses in the data's order and the rows' order.
counting_schoenfeld <- function(rows, y, eta) {
  y <- unclass(y)
  list(residuals = counting_sweep(rows, eta, "schoenfeld"),
       rows = list(time = as.double(y[, "stop"]), status = as.double(y[, "status"]),
                   order = rows$order))
}
