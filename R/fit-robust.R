# The robust variance of a Cox fit, as coxph has it. The robust (sandwich)
# variance is D'D, where the rows of D are the dfbeta residuals (each row's
# score residual times the model-based variance V, times its case weight)
# summed within clusters; without cluster() each row is a cluster of its
# own. So D = C V and D'D = V (C'C) V, C the K x p case-weighted score
# residuals summed within the K clusters. For right-censored data C'C comes
# from compiled code (cluster_crossproduct(), R/fit-residuals.R) in one
# sweep over the fit's prepared rows for both linear predictors the
# variance and the robust score test read, without C or any n x p matrix;
# for (start, stop] data C from the compiled score residuals of the fit's
# rows (counting_cluster_scores(), R/counting-residuals.R; fit$counting_rows).

# The fit with the robust variance in `var`, the model-based one in
# `naive.var`, the Wald test on the robust variance and coxph's robust score
# test (`rscore`). `x` and `y` hold every row of the data, as `cluster`
# (cluster numbers 1 .. K); fit$rows are the fit's prepared rows
# (right-censored data).
robust_variance <- function(fit, x, y, weights, strata, cluster, init, control) {
  active <- !fit$aliased
  if (!any(active)) return(fit)
  # at the fit, and at init without the offset, where coxph takes its
  # robust score test (at zero coefficients every row's eta is 0: one number)
  start <- replace(init, !active, 0)
  at_start <- if (any(start != 0)) linear_predictors(x, start) else 0
  eta <- list(fit = fit$linear.predictors, init = at_start)
  moments <- if (identical(attr(y, "type"), "counting")) {
    lapply(eta, function(eta) {
      if (length(eta) == 1L) eta <- rep(eta, nrow(y))
      scores <- counting_cluster_scores(fit$counting_rows, eta, cluster, active)
      list(crossproduct = crossprod(scores), sums = colSums(scores))
    })
  } else {
    # rows that are each a cluster of their own need no sums by cluster
    own <- identical(cluster, seq_along(cluster))
    lapply(cluster_crossproduct(fit$rows, eta, if (!own) cluster, max(cluster)), function(sums) {
      list(crossproduct = sums$crossproduct[active, active, drop = FALSE],
           sums = sums$sums[active])
    })
  }
  at_fit <- moments[[1L]]
  at_init <- moments[[2L]]
  v <- fit$var[active, active, drop = FALSE]
  sandwich <- v %*% at_fit$crossproduct %*% v
  fit$naive.var <- fit$var
  fit$var[active, active] <- (sandwich + t(sandwich)) / 2
  fit$rscore <- survival::coxph.wtest(at_init$crossproduct, at_init$sums, control$toler.chol)$test
  fit$wald.test <- survival::coxph.wtest(fit$var[active, active, drop = FALSE],
                                         (fit$coefficients - init)[active], control$toler.chol)$test
  fit
}
