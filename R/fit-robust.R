# The robust variance of a Cox fit, as coxph has it.
# The robust (sandwich) variance is D'D, where the rows of D are the dfbeta
# residuals (each row's score residual times the model-based variance, times
# its case weight) summed within clusters; without cluster() each row is a
# cluster of its own. survival's residuals.coxph() computes the residuals
# with Efron's or Breslow's handling of ties, on an object that carries the
# fit's data, as coxph itself calls it.

# The fit with the robust variance in `var`, the model-based one in
# `naive.var`, the Wald test on the robust variance and coxph's robust score
# test (`rscore`). `x` and `y` hold every row of the data, as `cluster`.
robust_variance <- function(fit, x, y, weights, strata, cluster, init, control) {
  active <- !fit$aliased
  if (!any(active)) return(fit)
  used <- if (is.null(weights)) seq_len(nrow(x)) else which(weights > 0)
  # what residuals.coxph() reads of a fit that carries its data (its terms
  # are only checked to be terms: the strata come as `strata`)
  scratch <- structure(list(
    coefficients = fit$coefficients[active], var = fit$var[active, active, drop = FALSE],
    method = fit$method, terms = stats::terms(y ~ 1), y = y[used],
    x = x[used, active, drop = FALSE], weights = weights[used], strata = strata[used],
    residuals = double(length(used)), linear.predictors = fit$linear.predictors[used]),
    class = "coxph")
  groups <- cluster[used]
  dfbeta <- as.matrix(stats::residuals(scratch, type = "dfbeta", collapse = groups,
                                       weighted = TRUE))
  # coxph's robust score test is taken at init without the offset
  scratch$linear.predictors <- drop(scratch$x %*% init[active])
  score <- as.matrix(stats::residuals(scratch, type = "score", collapse = groups, weighted = TRUE))
  fit$naive.var <- fit$var
  fit$var[active, active] <- crossprod(dfbeta)
  fit$rscore <- survival::coxph.wtest(crossprod(score), colSums(score), control$toler.chol)$test
  fit$wald.test <- survival::coxph.wtest(fit$var[active, active, drop = FALSE],
                                         (fit$coefficients - init)[active], control$toler.chol)$test
  fit
}
