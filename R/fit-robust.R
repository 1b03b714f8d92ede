# The robust variance of a Cox fit, as coxph has it. The robust (sandwich)
# variance is D'D, where the rows of D are the dfbeta residuals (each row's
# score residual times the model-based variance V, times its case weight)
# summed within clusters; without cluster() each row is a cluster of its
# own. The score residuals are summed within clusters in compiled code
# (cluster_scores(), R/fit-residuals.R), over the fit's own sorted copy of
# the covariates, so D = C V for the K x p sums C, and no other n x p
# matrix is made.

# The fit with the robust variance in `var`, the model-based one in
# `naive.var`, the Wald test on the robust variance and coxph's robust score
# test (`rscore`). `x` and `y` hold every row of the data, as `cluster`
# (cluster numbers 1 .. K); the rows of the fit are fit$order, and their
# covariates, sorted and centred, fit$sorted_x.
robust_variance <- function(fit, x, y, weights, strata, cluster, init, control) {
  active <- !fit$aliased
  if (!any(active)) return(fit)
  clusters <- max(cluster)
  scores <- function(eta) {
    rows <- residual_rows(y, eta, weights, strata, fit$method, fit$order)
    cluster_scores(rows, fit$sorted_x, cluster, clusters)[, active, drop = FALSE]
  }
  dfbeta <- scores(fit$linear.predictors) %*% fit$var[active, active, drop = FALSE]
  # coxph's robust score test is taken at init without the offset
  score <- scores(linear_predictors(x, replace(init, !active, 0)))
  fit$sorted_x <- NULL
  fit$naive.var <- fit$var
  fit$var[active, active] <- crossprod(dfbeta)
  fit$rscore <- survival::coxph.wtest(crossprod(score), colSums(score), control$toler.chol)$test
  fit$wald.test <- survival::coxph.wtest(fit$var[active, active, drop = FALSE],
                                         (fit$coefficients - init)[active], control$toler.chol)$test
  fit
}
