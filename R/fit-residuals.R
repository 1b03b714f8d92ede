# The residuals of a fit after it, and its concordance, in compiled code
# (src/fit/: score_residuals.cpp, concordance.cpp, martingale_residuals.cpp),
# each a sweep or two over the fit's rows in the fit's order, O(n p): the
# score residuals and what is made of them (dfbeta, dfbetas, the robust
# variance), the Schoenfeld residuals, the concordance. residuals() of a
# cox_fit gives survival's values, through survival's generic.

# The fit's rows as the compiled residuals read them: the Surv response `y`,
# the linear predictors `eta`, the case weights (NULL: all 1), the strata
# (NULL: none) and the tie method; `order` the rows of the fit sorted by
# stratum, then time (NULL: the rows of positive weight, sorted here).
residual_rows <- function(y, eta, weights, strata, method, order = NULL) {
  time <- as.double(y[, 1L])
  status <- as.double(y[, 2L])
  stratum <- if (!is.null(strata)) as.integer(if (is.factor(strata)) strata else factor(strata))
  if (!is.null(weights)) weights <- as.double(weights)
  if (is.null(order)) {
    kept <- if (!is.null(weights) && any(weights == 0)) which(weights > 0)
    order <- sorted_rows(time, status, stratum, kept)
  }
  list(time = time, status = status, eta = as.double(eta), weights = weights, strata = stratum,
       order = order, efron = identical(method, "efron"))
}

# .Call of a residual routine of tolvane_call on `rows` (residual_rows()),
# with the routine's own arguments after them.
on_rows <- function(routine, rows, ...) {
  .Call(routine$address, rows$time, rows$status, rows$eta, rows$weights, rows$strata,
        rows$order, rows$efron, ...)
}

# The score residuals (unweighted, n x p, NaN in rows not in the order) and
# the Schoenfeld residuals (the events in the fit's order, x p) of `rows`;
# `x` the covariates (a matrix or a list of columns), `center` one value per
# column taken from it, which keeps the sums free of cancellation.
score_residuals <- function(rows, x, center) {
  on_rows(C_score_residuals, rows, double_covariates(x), as.double(center))
}

schoenfeld_residuals <- function(rows, x, center) {
  on_rows(C_schoenfeld_residuals, rows, double_covariates(x), as.double(center))
}

# The case-weighted score residuals summed within clusters 1 .. K (K x p).
cluster_scores <- function(rows, x, center, cluster, clusters = max(cluster)) {
  on_rows(C_cluster_scores, rows, double_covariates(x), as.double(center), as.integer(cluster),
          as.integer(clusters))
}

double_covariates <- function(x) {
  if (is.matrix(x) && !is.double(x)) storage.mode(x) <- "double"
  x
}

# The concordance as coxph stores it, named as there: the counts of pairs
# concordant, discordant and tied (coxph's reversal: a larger linear
# predictor should go with a shorter time), the concordance, and the
# standard error from the influence of each cluster (NULL: each row its own).
stored_concordance <- function(rows, cluster = NULL) {
  counts <- .Call(C_concordance$address, rows$time, rows$status, rows$eta, rows$weights,
                  rows$strata, rows$order, if (!is.null(cluster)) as.integer(cluster),
                  if (!is.null(cluster)) as.integer(max(cluster, 0L)))
  pairs <- sum(counts[1:3])
  somers <- if (pairs > 0) (counts[[1L]] - counts[[2L]]) / pairs else NA_real_
  c(concordant = counts[[2L]], discordant = counts[[1L]], tied.x = counts[[3L]],
    tied.y = counts[[4L]], tied.xy = counts[[5L]], concordance = 1 - (somers + 1) / 2,
    std = if (pairs > 0) sqrt(counts[[6L]] / 4) else NA_real_)
}
