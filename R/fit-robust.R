# cluster() terms and the robust variance of a Cox fit, as coxph has them.
# The robust (sandwich) variance is D'D, where the rows of D are the dfbeta
# residuals (each row's score residual times the model-based variance, times
# its case weight) summed within clusters; without cluster() each row is a
# cluster of its own. survival's residuals.coxph() computes the residuals
# with Efron's or Breslow's handling of ties, on an object that carries the
# fit's data, as coxph itself calls it.

# The terms without their cluster() term, and the cluster expression (NULL
# when there is none), for model.frame() to evaluate as coxph does, as its
# `cluster` argument.
split_cluster <- function(terms) {
  at <- attr(terms, "specials")$cluster
  if (!length(at)) return(list(terms = terms, cluster = NULL))
  if (length(at) > 1L) stop_arg("a formula may have only one cluster() term")
  factors <- attr(terms, "factors")
  if (any(factors[at, ] > 0 & attr(terms, "order") > 1L)) {
    stop_arg("cluster() terms cannot appear in interactions")
  }
  label <- rownames(factors)[at]
  kept <- setdiff(attr(terms, "term.labels"), label)
  offsets <- rownames(factors)[attr(terms, "offset")]
  formula <- reformulate(c(kept, offsets) %||% "1", response = terms[[2L]],
                         intercept = attr(terms, "intercept"), env = environment(terms))
  list(terms = terms(formula, specials = names(attr(terms, "specials"))),
       cluster = attr(terms, "variables")[[at + 1L]][[2L]])
}

# Cluster numbers 1 ... K of the rows (in the order of the clusters' sorted
# ids, as coxph numbers them), each row its own cluster when the variance is
# robust without cluster(), or NULL when it is not robust. As in coxph,
# `robust` is TRUE by default with clusters or weights that are not whole.
cluster_ids <- function(mf, weights, default, robust) {
  cluster <- model.extract(mf, "cluster")
  if (default) {
    robust <- length(cluster) > 0L || (!is.null(weights) && any(weights != floor(weights)))
  } else {
    robust <- as_flag(robust, "robust")
  }
  if (!robust) {
    if (length(cluster)) {
      warning("cluster() with robust = FALSE: the clusters are not used", call. = FALSE)
    }
    return(NULL)
  }
  if (!length(cluster)) return(seq_len(nrow(mf)))
  if (anyNA(cluster)) {
    stop_arg("the cluster has a missing value in row \"%s\" of the data",
             row.names(mf)[which(is.na(cluster))[1L]])
  }
  if (is.factor(cluster)) return(as.integer(cluster))
  match(cluster, sort(unique(cluster)))
}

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
