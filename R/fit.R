# cox_fit(): a Cox proportional-hazards model by Newton-Raphson on the
# library's kernels, with the result in the manner of survival::coxph; and
# cox_fit_matrix(), the same fit on a covariate matrix, as coxph.fit is to
# coxph. Both end in cox_fit_checked(), the one matrix-level fitter.

cox_fit <- function(formula, data, weights, subset, na.action, init, control = cox_control(),
                    ties = c("efron", "breslow"), robust, cluster) {
  call <- match.call()
  if (missing(formula)) stop_arg("'formula' is missing: give Surv(time, status) ~ covariates")
  ties <- as_ties(ties)
  control <- as_control(control)
  clustered <- split_cluster(cox_terms(formula, data))
  if (!is.null(clustered$cluster)) {
    # as coxph records it: the cluster as an argument, the formula without it,
    # so that model.frame() of the fit finds the same rows
    if (!missing(cluster)) {
      stop_arg("give the clusters either as a cluster() term or as 'cluster', not both")
    }
    call$cluster <- clustered$cluster
    call$formula <- formula(clustered$terms)
  }
  own_na <- !missing(data) && !is.null(attr(data, "na.action"))
  mf <- eval(frame_call(call, clustered$terms, !own_na), parent.frame())
  if (nrow(mf) == 0L) stop_arg("there are no observations (after subset and the removal of missing values)")
  y <- cox_surv(mf, control$timefix)
  terms <- terms(mf)
  st <- cox_strata(terms, mf)
  mm <- cox_model_matrix(st$terms, mf)
  offset <- cox_offset(mf)
  weights <- cox_weights(mf)
  cluster <- cluster_ids(mf, weights, missing(robust) || is.null(robust), robust)
  p <- length(mm$names)
  check_fit_information_size(p, sprintf("the model has %d coefficients", p))
  init <- if (missing(init) || is.null(init)) double(p) else
    as_real_vector(init, "init", p, sprintf("the model has %d coefficients", p))
  x <- mm$x
  labels <- mm$names
  # the robust variance and leaving out rows of weight 0 take the covariates
  # as a matrix; the fit itself reads the frame's columns, if they are it
  if (!is.null(cluster) || (!is.null(weights) && any(weights == 0))) x <- covariate_matrix(x)
  model <- list(call = call, terms = terms, formula = formula(terms),
                assign = survival::attrassign(structure(double(0), assign = mm$assign), terms),
                contrasts = mm$contrasts, xlevels = .getXlevels(terms, mf),
                na.action = attr(mf, "na.action"), y = y, x = x, rows = mf[0L],
                strata = if (!is.null(st$strata)) strata_labels(terms, mf),
                offset = if (!is.null(offset) && any(offset != 0)) offset - mean(offset),
                timefix = control$timefix, cluster = cluster)
  rm(mf, mm)  # the fit needs no more than the pieces taken from the frame
  fit <- cox_fit_checked(x, as.double(y[, "time"]), as.double(y[, "status"]), st$strata,
                         offset, weights, ties, init, control, labels)
  fit <- cox_predictors(fit, x, model$offset, weights)
  if (!is.null(cluster)) {
    fit <- robust_variance(fit, x, y, weights, st$strata, cluster, init, control)
  }
  cox_object(fit, model)
}

# coxph's covariate means: weighted, and 0 for a column whose values all lie
# in {-1, 0, 1}, so that indicator columns are not centred. `x` is a matrix
# or a list of columns (covariate_columns()); the two give the same bits.
coxph_means <- function(x, weights) {
  column <- if (is.list(x)) function(k) x[[k]] else function(k) x[, k]
  first <- if (is.list(x)) vapply(x, `[`, 0, 1L) else x[1L, ]
  means <- if (!is.list(x)) {
    if (is.null(weights)) colMeans(x) else drop(crossprod(weights, x)) / sum(weights)
  } else if (is.null(weights)) {
    vapply(x, function(v) .colMeans(v, length(v), 1L), 0)
  } else {
    vapply(x, function(v) drop(crossprod(weights, v)), 0) / sum(weights)
  }
  # only a column whose first value is -1, 0 or 1 can be one
  maybe <- which(first %in% c(-1, 0, 1))
  indicator <- vapply(maybe, function(k) all(column(k) %in% c(-1, 0, 1)), logical(1))
  means[maybe[indicator]] <- 0
  means
}

# The linear predictors as coxph gives them: centred on the means, with the
# offset (coxph's less its mean, coxph.fit's as given), a coefficient that is
# NA counting 0. x beta is formed in compiled code, in one order on every
# machine, for a matrix or a list of columns alike (and without a copy).
cox_predictors <- function(fit, x, offset, weights) {
  fit$means <- stats::setNames(coxph_means(x, weights), names(fit$coefficients))
  beta <- fit$coefficients
  beta[is.na(beta)] <- 0
  level <- offset %||% 0
  fit$linear.predictors <- linear_predictors(x, beta) + level - sum(beta * fit$means)
  if (!is.null(weights) && any(weights != 1)) fit$weights <- weights
  fit
}

linear_predictors <- function(x, beta) {
  if (is.matrix(x) && !is.double(x)) storage.mode(x) <- "double"
  .Call(C_linear_predictors$address, x, as.double(beta))
}

# The fit on a covariate matrix, its arguments checked as the wrappers check
# theirs; what it returns is named as coxph.fit names it.
cox_fit_matrix <- function(x, time, status, strata = NULL, offset = NULL, weights = NULL,
                           ties = "efron", init = NULL, control = cox_control()) {
  status <- as_status(status)
  n <- length(status)
  n_desc <- sprintf("'status' has length %d", n)
  # the .C entries' limit of 2^31 - 1 elements does not apply to the fit's pass
  x <- as_covariates(x, n, long = TRUE)
  time <- as_real_vector(time, "time", n, n_desc, allow_infinite = TRUE)
  strata <- as_strata(strata, n, n_desc)
  if (!is.null(offset)) offset <- as_real_vector(offset, "offset", n, n_desc)
  weights <- as_case_weights(weights, n, n_desc)
  ties <- as_ties(ties)
  control <- as_control(control)
  p <- ncol(x)
  check_fit_information_size(p, sprintf("'x' has %d columns", p))
  init <- if (is.null(init)) double(p) else
    as_real_vector(init, "init", p, sprintf("'x' has %d columns", p))
  # unnamed columns named as lm.fit() names them (x itself is not copied)
  if (control$timefix) time <- merged_times(time)
  fit <- cox_fit_checked(x, time, status, strata, offset, weights, ties, init, control,
                         colnames(x) %||% paste0("x", seq_len(p)))
  fit <- cox_predictors(fit, x, offset, weights)
  fit[c("n", "nevent", "coefficients", "var", "loglik", "score", "wald.test", "iter",
        "converged", "means", "linear.predictors", "method")]
}

# The fit on checked arguments: `x` a double matrix with column names,
# `time` and `status` (0/1) doubles, `strata` integer codes or NULL,
# `offset` and `weights` (not negative) doubles or NULL. Rows of weight 0
# add nothing to any sum and are left out. `labels` name the coefficients.
# The times are taken as they are: near-equal ones are merged before
# (merged_times(), with the setting timefix), so that the fit's response
# holds the times it was fitted on.
cox_fit_checked <- function(x, time, status, strata, offset, weights, ties, init, control,
                            labels = colnames(x)) {
  p <- length(labels)
  fit <- list(n = length(status), method = ties, control = control)
  fit$nevent <- if (is.null(weights)) sum(status) else sum(status[weights > 0])
  if (fit$nevent == 0) {
    warning("there are no events: the partial likelihood is flat and every coefficient is NA",
            call. = FALSE)
    return(cox_result(fit, labels, init, rep(FALSE, p),
                      list(loglik = 0, iter = 0L, end = "no events"), 0, 0))
  }
  rows <- fit_rows(x, time, status, strata, offset, weights, ties, labels)
  rows$threads <- control$threads
  evaluate <- fused_evaluator(rows)
  constant <- rows$constant
  spread <- rows$spread
  order <- rows$order
  handle <- rows$rows
  rm(rows)  # the evaluator holds what it reads
  start <- cox_start(evaluate, replace(init, constant, 0))
  roles <- column_roles(start$info, constant, spread, control$toler.chol)
  active <- roles == "estimable"
  if (any(start$gamma[!active] != 0)) {
    # a coefficient that is not estimable stays at 0, not at its initial value
    start <- cox_start(evaluate, replace(start$gamma, !active, 0))
  }
  warn_not_estimable(labels, roles)
  first_step <- newton_step(start$info, start$score, active)
  score_test <- if (any(active) && !is.null(first_step)) sum(start$score * first_step) else 0
  end <- if (any(active)) cox_newton(evaluate, start, active, control) else
    c(start, iter = 0L, end = "none")
  rm(evaluate)
  # the residuals read the rows again, but not their covariates
  .Call(C_release_covariates$address, handle)
  warn_end(end, control)
  fit <- cox_result(fit, labels, init, active, end, start$loglik, score_test)
  if (fit$converged) warn_infinite(fit, end, active, control)
  # the rows of the fit in their order, and the handle on them, for the residuals
  fit$order <- order
  fit$rows <- handle
  fit
}

cox_start <- function(evaluate, gamma) {
  start <- fit_point(gamma, evaluate(gamma))
  # the covariates' scale is checked before: at zero coefficients only the
  # offset can make exp() overflow
  if (!is.finite(start$loglik) || !all(is.finite(start$info))) {
    if (any(gamma != 0)) {
      stop_arg("the log-likelihood or information at 'init' is not finite: try smaller initial values")
    }
    stop_arg("the log-likelihood or information at zero coefficients is not finite: the offset is too large in magnitude for exp()")
  }
  start
}

cox_result <- function(fit, labels, init, active, end, loglik0, score_test) {
  p <- length(labels)
  coef <- rep(NA_real_, p)
  var <- matrix(NA_real_, p, p)
  wald <- 0
  if (any(active)) {
    coef[active] <- end$gamma[active]
    info <- end$info[active, active, drop = FALSE]
    chol_info <- tryCatch(chol(info), error = function(e) NULL)
    if (!is.null(chol_info)) {
      var[active, active] <- chol2inv(chol_info)
      delta <- end$gamma[active] - init[active]
      wald <- sum(delta * (info %*% delta))
    } else {
      wald <- NA_real_
    }
  }
  names(coef) <- labels
  dimnames(var) <- list(labels, labels)
  fit$coefficients <- coef
  fit$var <- var
  fit$loglik <- c(loglik0, end$loglik)
  fit$score <- score_test
  fit$wald.test <- wald
  fit$iter <- end$iter
  fit$converged <- identical(end$end, "converged")
  fit$aliased <- stats::setNames(!active, labels)
  fit$df <- sum(active)
  fit
}

warn_not_estimable <- function(labels, roles) {
  why <- c(constant = "constant",
           uninformative = "carry no information (constant within every risk set, as within strata)",
           collinear = "collinear with earlier ones (singular information)")
  for (role in names(why)) {
    if (any(roles == role)) {
      warning(sprintf("covariate(s) %s %s: coefficient set to NA",
                      paste(sQuote(labels[roles == role], FALSE), collapse = ", "), why[[role]]),
              call. = FALSE)
    }
  }
}

warn_end <- function(end, control) {
  if (identical(end$end, "iterations") && control$iter.max > 0L) {
    warning(sprintf("did not converge in %d iterations (iter.max); the result is the last accepted step",
                    control$iter.max), call. = FALSE)
  }
  if (identical(end$end, "singular")) {
    warning(sprintf("the information matrix became singular after %d iterations; ", end$iter),
            "the result is the last accepted step", call. = FALSE)
  }
}

# A coefficient still moving by more than toler.inf (relative) when the
# log-likelihood has stopped changing is running to infinity. A step within
# sqrt(.Machine$double.eps) of the coefficient is rounding in the score and
# the solve, not movement: below that toler.inf (as sqrt(eps) is when eps is
# below the log-likelihood's own precision) would call every fit infinite.
warn_infinite <- function(fit, end, active, control) {
  step <- newton_step(end$info, end$score, active)
  if (is.null(step)) return(invisible())
  coef <- fit$coefficients
  limit <- max(control$toler.inf, sqrt(.Machine$double.eps))
  moving <- active & abs(step) > limit * (1 + abs(coef))
  moving[is.na(moving)] <- FALSE
  if (any(moving)) {
    warning(sprintf("the log-likelihood levelled off before coefficient(s) %s: they may be infinite",
                    paste(sQuote(names(coef)[moving], FALSE), collapse = ", ")), call. = FALSE)
  }
}
