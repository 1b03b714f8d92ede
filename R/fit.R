# cox_fit(): a Cox proportional-hazards model by Newton-Raphson on the
# library's kernels, with the result in the manner of survival::coxph; and
# cox_fit_matrix(), the same fit on a covariate matrix, as coxph.fit is to
# coxph. Both end in cox_fit_checked(), the one matrix-level fitter.

cox_control <- function(eps = 1e-9, iter.max = 20L, toler.chol = .Machine$double.eps^0.75,
                        toler.inf = sqrt(eps), timefix = TRUE, threads = 1L) {
  single <- function(v) is.numeric(v) && length(v) == 1L && is.finite(v)
  positive <- function(v, name) {
    if (!single(v) || v <= 0) stop_arg("'%s' must be a single positive number", name)
    as.double(v)
  }
  if (!single(iter.max) || iter.max < 0 || iter.max > .Machine$integer.max ||
      iter.max != round(iter.max)) {
    stop_arg("'iter.max' must be a single whole number from 0 to %d", .Machine$integer.max)
  }
  # a tolerance relative to the largest information: 1 or more would leave
  # no covariate estimable
  if (!single(toler.chol) || toler.chol <= 0 || toler.chol >= 1) {
    stop_arg("'toler.chol' must be a single number between 0 and 1")
  }
  if (!single(threads) || threads < 1 || threads > .Machine$integer.max ||
      threads != round(threads)) {
    stop_arg("'threads' must be a single whole number from 1 to %d", .Machine$integer.max)
  }
  list(eps = positive(eps, "eps"), iter.max = as.integer(iter.max),
       toler.chol = as.double(toler.chol), toler.inf = positive(toler.inf, "toler.inf"),
       timefix = as_flag(timefix, "timefix"), threads = as.integer(threads))
}

# A list of settings, checked and completed with the defaults.
as_control <- function(control) {
  if (!is.list(control)) stop_arg("'control' must be a list of settings, as cox_control() makes")
  given <- names(control) %||% rep("", length(control))
  unknown <- given[!given %in% names(formals(cox_control))]
  if (length(unknown)) {
    stop_arg("'control' has unknown settings: %s (known: %s)",
             paste(ifelse(unknown == "", "(unnamed)", unknown), collapse = ", "),
             paste(names(formals(cox_control)), collapse = ", "))
  }
  do.call(cox_control, control)
}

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
  weights <- cox_weights(mf)
  y <- cox_surv(mf, control$timefix, weights)
  release_garbage(nrow(mf) * length(mf))
  terms <- terms(mf)
  st <- cox_strata(terms, mf)
  mm <- cox_model_matrix(st$terms, mf)
  offset <- cox_offset(mf)
  cluster <- cluster_ids(mf, weights, missing(robust) || is.null(robust), robust)
  p <- length(mm$names)
  check_information_size(p, sprintf("the model has %d coefficients", p))
  init <- if (missing(init) || is.null(init)) double(p) else
    as_real_vector(init, "init", p, sprintf("the model has %d coefficients", p))
  x <- mm$x
  labels <- mm$names
  # the robust variance and leaving out rows of weight 0 take the covariates
  # as a matrix; the fit itself reads the frame's columns, if they are it
  if (!is.null(cluster) || (!is.null(weights) && any(weights == 0))) x <- covariate_matrix(x)
  model <- list(call = call, terms = terms, formula = formula(terms),
                # the columns' terms are those of the terms without strata()
                assign = survival::attrassign(structure(double(0), assign = mm$assign), st$terms),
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

# The model.frame() call for the call of cox_fit, with the model's terms.
# Without an na.action of the call (nor, when `default_na`, of the data)
# model.frame() takes the one of options(), na.omit by default, which takes
# every row of the frame again (a copy of every column) even when no value
# is missing: it is handed the frame only when a value is missing.
frame_call <- function(call, terms, default_na = TRUE) {
  arguments <- c("formula", "data", "weights", "subset", "na.action", "cluster")
  mf <- call[c(1L, match(arguments, names(call), 0L))]
  mf[[1L]] <- quote(stats::model.frame)
  mf$formula <- terms
  option <- getOption("na.action")
  if (is.null(mf$na.action) && default_na && !is.null(option)) {
    mf$na.action <- when_missing(option)
  }
  mf
}

# The na.action `na_action` (a function or its name), applied only to a
# frame with a missing value; a frame without one is returned as it is, as
# na.omit, na.exclude and na.fail return it (but without the copy).
when_missing <- function(na_action) {
  if (is.character(na_action)) {
    na_action <- get(na_action, mode = "function", envir = asNamespace("stats"))
  }
  function(object, ...) {
    if (any(vapply(object, function(v) is.atomic(v) && anyNA(v), logical(1)))) {
      na_action(object, ...)
    } else {
      object
    }
  }
}

as_ties <- function(ties) {
  if (identical(ties, c("efron", "breslow"))) return("efron")
  if (!is.character(ties) || length(ties) != 1L || !ties %in% c("efron", "breslow")) {
    stop_arg("'ties' must be \"efron\" or \"breslow\" (coxph's \"exact\" is not supported)")
  }
  ties
}

as_flag <- function(v, name) {
  if (!is.logical(v) || length(v) != 1L || is.na(v)) stop_arg("'%s' must be TRUE or FALSE", name)
  v
}

# The response, checked, with times that differ only by rounding error
# merged as coxph merges them (merged_times()) when `timefix`. Rows of
# weight 0 take no part: their times neither merge nor link others.
cox_surv <- function(mf, timefix, weights = NULL) {
  cox_response(mf)
  y <- model.response(mf)
  if (timefix) {
    time <- as.double(y[, "time"])
    merged <- merged_times(time, if (!is.null(weights) && any(weights == 0)) which(weights > 0))
    if (!identical(merged, time)) y[, "time"] <- merged
  }
  y
}

# The case weights: NULL when there are none, else finite and not negative.
cox_weights <- function(mf) {
  weights <- model.weights(mf)
  if (is.null(weights)) return(NULL)
  data <- numeric_data(weights, "'weights'")
  if (is.null(data) || !is_vector_shaped(data)) {
    stop_arg("'weights' must be a numeric vector, not %s", kind_of(weights))
  }
  weights <- as.double(data)
  check_finite(weights, function(i, what) {
    sprintf("'weights' has %s in row \"%s\" of the data", what, row.names(mf)[i])
  })
  negative <- which(weights < 0)
  if (length(negative)) {
    stop_arg("'weights' must not be negative, but is %s in row \"%s\" of the data",
             format(weights[negative[1L]]), row.names(mf)[negative[1L]])
  }
  weights
}

# The strata as coxph keeps them: survival's strata() of the strata terms'
# variables, labelled "name=level".
strata_labels <- function(terms, mf) {
  strata <- attr(terms, "specials")$strata
  if (length(strata) == 1L) mf[[strata]] else survival::strata(mf[strata], shortlabel = TRUE)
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
  time <- as_real_vector(time, "time", n, n_desc)
  strata <- as_strata(strata, n, n_desc)
  if (!is.null(offset)) offset <- as_real_vector(offset, "offset", n, n_desc)
  weights <- as_case_weights(weights, n, n_desc)
  ties <- as_ties(ties)
  control <- as_control(control)
  p <- ncol(x)
  check_information_size(p, sprintf("'x' has %d columns", p))
  init <- if (is.null(init)) double(p) else
    as_real_vector(init, "init", p, sprintf("'x' has %d columns", p))
  # unnamed columns named as lm.fit() names them (x itself is not copied)
  fit <- cox_fit_checked(x, time, status, strata, offset, weights, ties, init, control,
                         colnames(x) %||% sprintf("x%d", seq_len(p)), timefix = control$timefix)
  fit <- cox_predictors(fit, x, offset, weights)
  # the martingale residuals on the times as the fit merged them
  response <- cbind(time = fit$time %||% time, status = status)
  fit$residuals <- martingale_residuals(response, fit$linear.predictors, weights, strata,
                                        fit$method, fit$order)
  names(fit$residuals) <- rownames(x)
  null_fit(fit[intersect(c("n", "nevent", "coefficients", "var", "loglik", "score", "wald.test",
                           "iter", "converged", "means", "linear.predictors", "residuals",
                           "method"), names(fit))])
}

# Strata as integer codes 1, 2, ... (NULL for none): a vector or factor of
# one label per row, none missing.
as_strata <- function(strata, n, length_of) {
  if (is.null(strata)) return(NULL)
  if (!is.atomic(strata) || !is_vector_shaped(strata)) {
    stop_arg("'strata' must be a vector or factor of one stratum per row, not %s", kind_of(strata))
  }
  if (length(strata) != n) {
    stop_arg("'strata' has length %.0f, but %s", length(strata), length_of)
  }
  missing_row <- which(is.na(strata))
  if (length(missing_row)) stop_arg("'strata' has a missing value at element %.0f", missing_row[1L])
  as.integer(factor(strata))
}

# The fit on checked arguments: `x` a double matrix with column names,
# `time` and `status` (0/1) doubles, `strata` integer codes or NULL,
# `offset` and `weights` (not negative) doubles or NULL. Rows of weight 0
# add nothing to any sum and are left out. `labels` name the coefficients;
# near-equal times are merged when `timefix`; `evaluator` makes the
# evaluation of the fit's rows (fit-newton.R).
cox_fit_checked <- function(x, time, status, strata, offset, weights, ties, init, control,
                            labels = colnames(x), timefix = FALSE,
                            evaluator = fused_evaluator) {
  p <- length(labels)
  fit <- list(n = length(status), method = ties, control = control)
  fit$nevent <- if (is.null(weights)) sum(status) else sum(status[weights > 0])
  if (fit$nevent == 0) {
    warning("there are no events: the partial likelihood is flat and every coefficient is NA",
            call. = FALSE)
    return(cox_result(fit, labels, init, rep(FALSE, p),
                      list(loglik = 0, iter = 0L, end = "no events"), 0, 0))
  }
  rows <- fit_rows(x, time, status, strata, offset, weights, ties, labels, timefix)
  rows$threads <- control$threads
  evaluate <- evaluator(rows)
  constant <- rows$constant
  spread <- rows$spread
  order <- rows$order
  merged_time <- rows$merged_time
  rm(rows)  # the evaluator holds what it reads
  start <- cox_start(evaluate, replace(init, constant, 0))
  roles <- column_roles(start$info, constant, spread, control$toler.chol)
  active <- roles == "estimable"
  # without iterations the fit is the evaluation at init, as in coxph
  evaluated_only <- control$iter.max == 0L
  if (!evaluated_only && any(start$gamma[!active] != 0)) {
    # a coefficient that is not estimable stays at 0, not at its initial value
    start <- cox_start(evaluate, replace(start$gamma, !active, 0))
  }
  warn_not_estimable(labels, roles)
  first_step <- newton_step(start$info, start$score, active)
  score_test <- if (any(active) && !is.null(first_step)) sum(start$score * first_step) else 0
  end <- if (any(active)) cox_newton(evaluate, start, active, control) else
    c(start, iter = 0L, end = "none")
  rm(evaluate)
  release_garbage(fit$n * p)
  warn_end(end, control)
  fit <- cox_result(fit, labels, init, active, end, start$loglik, score_test)
  if (evaluated_only) fit$coefficients[] <- start$gamma
  if (fit$converged) warn_infinite(fit, end, active, control)
  # the rows of the fit in their order, and the times as merged, for the
  # residuals
  fit$order <- order
  fit$time <- merged_time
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
  # as in coxph, an aliased coefficient's row and column of the variance are
  # 0, so that standard errors of predictions and curves are not NA
  var <- matrix(0, p, p)
  wald <- 0
  if (any(active)) {
    coef[active] <- end$gamma[active]
    info <- end$info[active, active, drop = FALSE]
    chol_info <- information_factor(info)
    if (!is.null(chol_info)) {
      var[active, active] <- chol2inv(chol_info)
      delta <- end$gamma[active] - init[active]
      wald <- sum(delta * (info %*% delta))
    } else {
      var[active, active] <- NA_real_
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
