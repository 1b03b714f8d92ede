# The robust variance of a Cox fit, as coxph has it. The robust (sandwich)
# variance is D'D, where the rows of D are the dfbeta residuals (each row's
# score residual times the model-based variance V, times its case weight)
# summed within clusters; without cluster() each row is a cluster of its
# own. So D = C V, C the K x p case-weighted score residuals summed within
# the K clusters. For right-censored data C comes from compiled code
# (cluster_scores(), R/fit-residuals.R), over the fit's own sorted copy of
# the covariates, and no other n x p matrix is made; for (start, stop] data
# from survival's residuals.coxph(), on an object that carries the fit's
# data, as coxph itself calls it.

# The fit with the robust variance in `var`, the model-based one in
# `naive.var`, the Wald test on the robust variance and coxph's robust score
# test (`rscore`). `x` and `y` hold every row of the data, as `cluster`
# (cluster numbers 1 .. K); the rows of the fit are fit$order, and their
# covariates, sorted and centred, fit$sorted_x (right-censored data).
robust_variance <- function(fit, x, y, weights, strata, cluster, init, control) {
  active <- !fit$aliased
  if (!any(active)) return(fit)
  sums <- if (identical(attr(y, "type"), "counting")) {
    function(eta) survival_cluster_scores(fit, eta, x, y, weights, strata, cluster, active)
  } else {
    clusters <- max(cluster)
    function(eta) {
      rows <- residual_rows(y, eta, weights, strata, fit$method, fit$order)
      cluster_scores(rows, fit$sorted_x, cluster, clusters)[, active, drop = FALSE]
    }
  }
  dfbeta <- sums(fit$linear.predictors) %*% fit$var[active, active, drop = FALSE]
  # coxph's robust score test is taken at init without the offset
  score <- sums(linear_predictors(x, replace(init, !active, 0)))
  fit$sorted_x <- NULL
  fit$naive.var <- fit$var
  fit$var[active, active] <- crossprod(dfbeta)
  fit$rscore <- survival::coxph.wtest(crossprod(score), colSums(score), control$toler.chol)$test
  fit$wald.test <- survival::coxph.wtest(fit$var[active, active, drop = FALSE],
                                         (fit$coefficients - init)[active], control$toler.chol)$test
  fit
}

# C at linear predictors `eta` by survival's residuals.coxph(), on what it
# reads of a fit that carries its data (its terms are only checked to be
# terms: the strata come as `strata`); `x` a matrix.
survival_cluster_scores <- function(fit, eta, x, y, weights, strata, cluster, active) {
  used <- if (is.null(weights)) seq_len(nrow(x)) else which(weights > 0)
  scratch <- structure(list(
    coefficients = fit$coefficients[active], var = fit$var[active, active, drop = FALSE],
    method = fit$method, terms = stats::terms(y ~ 1), y = y[used],
    x = x[used, active, drop = FALSE], weights = weights[used], strata = strata[used],
    residuals = double(length(used)), linear.predictors = eta[used]),
    class = "coxph")
  as.matrix(stats::residuals(scratch, type = "score", collapse = cluster[used], weighted = TRUE))
}
