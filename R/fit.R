# cox_fit(): a Cox proportional-hazards model by Newton-Raphson on the
# library's kernels, with the result in the manner of survival::coxph; and
# cox_fit_matrix(), the same fit on a covariate matrix, as coxph.fit is to
# coxph. Both end in cox_fit_checked(), the one matrix-level fitter.

cox_fit <- function(formula, data, weights, subset, na.action, init, control,
                    ties = c("efron", "breslow"), singular.ok = TRUE, robust, model = FALSE,
                    x = FALSE, y = TRUE, tt, method = ties, id, cluster, istate, statedata,
                    nocenter = c(-1, 0, 1), ...) {
  call <- match.call()
  if (missing(formula)) stop_arg("'formula' is missing: give Surv(time, status) ~ covariates")
  refuse_formula_list(formula)
  refuse_arguments(names(call))
  ties <- if (missing(method)) as_ties(ties) else as_ties_or_method(ties, method, !missing(ties))
  dots <- match.call(expand.dots = FALSE)$...
  control <- call_control(if (!missing(control)) control, list(...),
                          names(dots) %||% rep("", length(dots)))
  stored <- c(x = as_flag(x, "x"), y = as_flag(y, "y"), model = as_flag(model, "model"))
  singular_ok <- as_flag(singular.ok, "singular.ok")
  nocenter <- as_nocenter(nocenter)
  clustered <- split_cluster(cox_terms(formula, data))
  call <- cluster_call(call, clustered$cluster, clustered$terms)
  own_na <- !missing(data) && !is.null(attr(data, "na.action"))
  mf <- eval(frame_call(call, clustered$terms, !own_na), parent.frame())
  if (nrow(mf) == 0L) stop_arg("there are no observations (after subset and the removal of missing values)")
  weights <- cox_weights(mf)
  terms <- terms(mf)
  transforms <- tt_terms(terms)
  # right-censored times merged by the fit as it sorts its rows (one sort)
  fit_merges <- control$timefix && is.null(transforms)
  surv <- cox_surv(mf, control$timefix, weights, fit_merges)
  st <- cox_strata(terms, mf)
  n_data <- nrow(mf)
  if (!is.null(transforms)) {
    if (stored[["model"]]) stop_arg("model = TRUE is not supported for models with tt() terms, as in coxph")
    expanded <- tt_expanded(mf, surv, st$strata, transforms,
                            tt_functions(if (!missing(tt)) tt, length(transforms$vars)))
    mf <- expanded$frame
    surv <- expanded$surv
    st$strata <- expanded$strata
    weights <- cox_weights(mf)
  }
  mm <- cox_model_matrix(st$terms, mf, st$left_out)
  offset <- cox_offset(mf)
  y <- unclass(surv)  # its columns, without the method's copy of the attributes
  cluster <- cluster_ids(mf, y[, "status"], weights, missing(robust) || is.null(robust), robust)
  p <- length(mm$names)
  check_fit_information_size(p, sprintf("the model has %d coefficients", p))
  init <- if (missing(init) || is.null(init)) double(p) else
    as_real_vector(init, "init", p, sprintf("the model has %d coefficients", p))
  covariates <- mm$x
  labels <- mm$names
  counting <- identical(attr(surv, "type"), "counting")
  # leaving out rows of weight 0 and x = TRUE take the covariates as a
  # matrix; the fit itself and its compiled residuals read the frame's
  # columns, if they are it
  if ((!is.null(weights) && any(weights == 0)) || stored[["x"]]) {
    covariates <- covariate_matrix(covariates)
  }
  model <- list(call = call, terms = terms, formula = formula(terms),
                # the columns' terms are those of the terms without strata()
                assign = term_columns(mm, st$terms),
                contrasts = mm$contrasts, xlevels = frame_levels(terms, mf, mm, st$strata),
                na.action = attr(mf, "na.action"), y = surv, x = covariates, rows = mf[0L],
                # with tt() terms the strata are the event times of the expansion
                strata = if (!is.null(transforms)) st$strata else
                  if (!is.null(st$strata)) strata_labels(terms, mf),
                offset = if (!is.null(offset) && any(offset != 0)) offset - mean(offset),
                timefix = control$timefix, cluster = cluster, stored = stored, nocenter = nocenter,
                frame = if (stored[["model"]]) mf, frame_assign = frame_assign(mm$assign, st$dropped))
  rm(mf, mm)  # the fit needs no more than the pieces taken from the frame
  if (counting && n_data >= counting_collect_rows) collect_garbage()
  fit <- cox_fit_checked(covariates, as.double(y[, if (counting) "stop" else "time"]),
                         as.double(y[, "status"]), st$strata, offset, weights, ties, init,
                         control, labels, start = if (counting) as.double(y[, "start"]),
                         merge = fit_merges && !counting)
  if (fit_merges && !counting) {
    surv <- fitted_response(surv, fit$time, weights)
    model$y <- surv
    fit$time <- NULL
  }
  fit$n <- n_data  # the rows of the data, not of the expansion, as coxph counts them
  if (!singular_ok) refuse_singular(fit$coefficients)
  fit <- cox_predictors(fit, covariates, model$offset, weights, nocenter, counting)
  if (!is.null(cluster)) {
    fit <- robust_variance(fit, covariates, surv, weights, st$strata, cluster, init, control)
  }
  if (counting) {
    # the fit's rows served the robust variance: the object keeps no n x p
    # copy, and the steps that make it run without the one the fit sorted
    fit$counting_rows <- NULL
    if (n_data >= counting_collect_rows) collect_garbage()
  }
  cox_object(fit, model)
}

# What a large (start, stop] fit leaves to R's garbage collector, which,
# with the data resident, collects it late: Surv(start, stop, event)'s
# temporaries (some five n-length vectors for each column of the response)
# before the fit sorts its covariates, and the fit's sorted copy of them
# with its scratch once the fit is done, before the object's steps
# allocate theirs. Left to R, either would add about the covariates' size
# to the fit's peak at 1e6 x 20; a collection there takes some 50 ms, 1 %
# of the fit.
counting_collect_rows <- 1e5
collect_garbage <- function() invisible(gc(verbose = FALSE))

# The model matrix's columns of each term, as survival's attrassign() gives
# them; where each term is one column of the frame (covariate_columns()),
# without its factor() and split().
term_columns <- function(mm, terms) {
  if (!is.list(mm$x)) return(survival::attrassign(structure(double(0), assign = mm$assign), terms))
  stats::setNames(as.list(seq_along(mm$names)), mm$names)
}

# The levels of the frame's factors, as .getXlevels() gives them, or NULL
# when there are none (coxph then stores no xlevels); where every covariate
# is a numeric column of the frame and there are no strata, NULL without its
# deparse of every variable.
frame_levels <- function(terms, mf, mm, strata) {
  if (!is.list(mm$x) || !is.null(strata)) {
    levels <- .getXlevels(terms, mf)
    if (length(levels)) levels
  }
}

# As coxph stops with singular.ok = FALSE, once the fit has named (in a
# warning) why each NA coefficient is not estimable.
refuse_singular <- function(coefficients) {
  aliased <- is.na(coefficients)
  if (any(aliased)) {
    stop_arg("covariate(s) %s not estimable (coefficient NA), and singular.ok = FALSE",
             paste(sQuote(names(coefficients)[aliased], FALSE), collapse = ", "))
  }
}

# coxph's covariate means: weighted, and 0 for a column whose values all lie
# in `nocenter` (by default {-1, 0, 1}, so that indicator columns are not
# centred). `x` is a matrix or a list of columns (covariate_columns()); the
# two give the same bits (src/fit/covariate_means.h).
# `means`, when given, holds the unweighted means of the columns, as the
# prepared rows found them (the same bits: a long double sum in the rows'
# order), which are then not summed again.
coxph_means <- function(x, weights, nocenter = c(-1, 0, 1), means = NULL) {
  if (is.matrix(x) && !is.double(x)) storage.mode(x) <- "double"
  .Call(C_covariate_means$address, x, weights, nocenter, means)
}

# The linear predictors as coxph gives them: centred on the means, with the
# offset (coxph's less its mean, coxph.fit's as given), a coefficient that is
# NA counting 0. x beta is formed in compiled code, in one order on every
# machine, for a matrix or a list of columns alike (and without a copy).
# On counting-process data the means are not weighted, as coxph's.
cox_predictors <- function(fit, x, offset, weights, nocenter = c(-1, 0, 1), counting = FALSE) {
  # the prepared rows' centres are the unweighted means of all rows
  fit$means <- coxph_means(x, if (!counting) weights, nocenter, if (is.null(weights)) fit$center)
  fit$center <- NULL
  names(fit$means) <- names(fit$coefficients)
  beta <- fit$coefficients
  beta[is.na(beta)] <- 0
  fit$linear.predictors <- linear_predictors(x, beta, offset, sum(beta * fit$means))
  if (!is.null(weights) && any(weights != 1)) fit$weights <- weights
  fit
}

# x beta, or (x beta + offset) - center, formed in compiled code in one
# pass (an offset NULL adding 0, as in R).
linear_predictors <- function(x, beta, offset = NULL, center = NULL) {
  if (is.matrix(x) && !is.double(x)) storage.mode(x) <- "double"
  .Call(C_linear_predictors$address, x, as.double(beta), offset, center)
}

# The fit on a covariate matrix, its arguments checked as the wrappers check
# theirs; what it returns is named as coxph.fit names it. Plain arguments
# and a fit that ends plainly take one compiled call (plain_matrix_fit());
# the rest, the checked path, which checks, warns and says what is wrong.
cox_fit_matrix <- function(x, time, status, strata = NULL, offset = NULL, weights = NULL,
                           ties = "efron", init = NULL, control = cox_control(),
                           nocenter = c(-1, 0, 1), start = NULL) {
  fit <- if (is.null(start)) {
    plain_matrix_fit(x, time, status, strata, offset, weights, ties, init, control, nocenter)
  }
  fit %||% checked_matrix_fit(x, time, status, strata, offset, weights, ties, init, control,
                              nocenter, start)
}

# The steps of checked_matrix_fit() in one compiled call, for arguments that
# need no conversion and a fit that needs no warning; NULL otherwise
# (src/call/matrix_fit_call.cpp says which). The value is the checked
# path's, bit for bit.
plain_matrix_fit <- function(x, time, status, strata, offset, weights, ties, init, control,
                             nocenter) {
  .Call(C_matrix_fit$address, x, time, status, strata, offset, weights, ties, init, control,
        nocenter)
}

checked_matrix_fit <- function(x, time, status, strata, offset, weights, ties, init, control,
                               nocenter, start) {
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
  nocenter <- as_nocenter(nocenter)
  p <- ncol(x)
  check_fit_information_size(p, sprintf("'x' has %d columns", p))
  init <- if (is.null(init)) double(p) else
    as_real_vector(init, "init", p, sprintf("'x' has %d columns", p))
  if (!is.null(start)) {
    start <- as_start_times(start, time, n, n_desc)
    if (control$timefix) {
      y <- merged_intervals(cbind(start = start, stop = time), positive_rows(weights))
      start <- y[, "start"]
      time <- y[, "stop"]
    }
  }
  # unnamed columns named as lm.fit() names them (x itself is not copied)
  fit <- cox_fit_checked(x, time, status, strata, offset, weights, ties, init, control,
                         colnames(x) %||% sprintf("x%d", seq_len(p)), start = start,
                         merge = is.null(start) && control$timefix)
  time <- fit$time %||% time
  fit <- cox_predictors(fit, x, offset, weights, nocenter, !is.null(start))
  fit$residuals <- if (is.null(start) && !is.null(fit$rows)) {
    martingale_of(fit$rows, fit$linear.predictors)
  } else if (is.null(start)) {
    martingale_residuals(cbind(time, status), fit$linear.predictors, weights, strata, fit$method)
  } else {
    counting_residuals(fit, n)
  }
  names(fit$residuals) <- rownames(x)
  kept <- c("n", "nevent", "coefficients", "var", "loglik", "score", "wald.test", "iter",
            "converged", "means", "linear.predictors", "residuals", "method")
  null_fit(fit[c(kept, if (!is.null(start)) c("first", "info"))])
}

# What coxph's fit on (start, stop] data adds: the score at the end point
# (first) and its summary of the iteration (info): the rank of the
# information (the estimable columns), rescalings of the start (the fit
# never rescales: a start that overflows is an error), the trials halved,
# and 1 if the iterations ran out.
counting_summary <- function(value, control) {
  ran_out <- identical(value$end, "iterations") && control$iter.max > 0L
  list(first = value$first,
       info = c(rank = sum(value$roles == 0L), rescale = 0L, "step halving" = value$halvings,
                convergence = as.integer(ran_out)))
}

# The start times of counting-process rows, (start, time]: finite, each
# below its row's time.
as_start_times <- function(start, time, n, length_of) {
  start <- as_real_vector(start, "start", n, length_of)
  empty <- which(!(start < time))
  if (length(empty)) {
    stop_arg("'start' must be below 'time' in every row, but row %.0f is (%s, %s]", empty[1L],
             format(start[empty[1L]]), format(time[empty[1L]]))
  }
  start
}

# The fit on checked arguments: `x` a double matrix with column names,
# `time` and `status` (0/1) doubles, `strata` integer codes or NULL,
# `offset` and `weights` (not negative) doubles or NULL. Rows of weight 0
# add nothing to any sum and are left out. `labels` name the coefficients.
# The times are taken as they are: near-equal ones are merged before
# (merged_times(), with the setting timefix), so that the fit's response
# holds the times it was fitted on. With `start` (doubles below `time`) the
# rows are (start, time] intervals of counting-process data; the fit then
# carries the martingale residuals of its rows in their order. With
# `merge`, near-equal times are merged first (as merged_times() merges
# them) and the fit carries the merged times as `time`. Right-censored fits
# keep their prepared rows (`rows`) for the residuals that follow, counting
# fits theirs with their layout (`counting_rows`, counting_rows()'s form).
cox_fit_checked <- function(x, time, status, strata, offset, weights, ties, init, control,
                            labels = colnames(x), start = NULL, merge = FALSE) {
  p <- length(labels)
  fit <- list(n = length(status), method = ties, control = control)
  fit$nevent <- if (is.null(weights)) sum(status) else sum(status[weights > 0])
  if (fit$nevent == 0) {
    warning("there are no events: the partial likelihood is flat and every coefficient is NA",
            call. = FALSE)
    return(cox_result(fit, labels, no_event_value(p)))
  }
  rows <- fit_rows(x, time, status, strata, offset, weights, ties, labels,
                   by_rows = !is.null(start), merge = merge)
  if (!is.null(start)) rows$counting <- counting_layout(rows, start, time, strata)
  value <- newton_fit(rows, init, control)
  order <- rows$order
  if (value$end == "not finite") {
    # the covariates' scale is checked before: at zero coefficients only the
    # offset can make exp() overflow
    if (!value$at_zero) {
      stop_arg("the log-likelihood or information at 'init' is not finite: try smaller initial values")
    }
    stop_arg("the log-likelihood or information at zero coefficients is not finite: the offset is too large in magnitude for exp()")
  }
  if (any(value$roles != 0L)) warn_not_estimable(labels, column_role_names[value$roles + 1L])
  warn_end(value, control)
  if (any(value$infinite)) warn_infinite(labels[value$infinite])
  fit <- cox_result(fit, labels, value)
  if (!is.null(start)) fit[c("first", "info")] <- counting_summary(value, control)
  # without iterations the fit is the evaluation at init, as in coxph
  if (control$iter.max == 0L) fit$coefficients[] <- init
  fit$order <- order  # the rows of the fit in their order, for the residuals
  if (merge) fit$time <- rows$time
  if (!is.null(start)) {
    fit$sorted_residuals <- counting_residuals_at(rows, fit$coefficients)
    fit$counting_rows <- rows
  } else {
    fit$rows <- rows$rows
  }
  fit$center <- rows$center  # the covariates' means over the rows of the fit
  fit
}

# The fit's components from the value of newton_fit(): a coefficient that
# is not estimable is NA; as in coxph, its row and column of the variance
# are 0, so that standard errors of predictions and curves are not NA.
cox_result <- function(fit, labels, value) {
  active <- value$roles == 0L
  coef <- value$coefficients
  coef[!active] <- NA_real_
  names(coef) <- labels
  var <- value$var
  if (!all(active)) {
    var[!active, ] <- 0
    var[, !active] <- 0
  }
  dimnames(var) <- list(labels, labels)
  fit$coefficients <- coef
  fit$var <- var
  fit$loglik <- value$loglik
  fit$score <- value$score
  fit$wald.test <- value$wald.test
  fit$iter <- value$iter
  fit$converged <- value$end == "converged"
  names(active) <- labels
  fit$aliased <- !active
  fit$df <- sum(active)
  fit
}

# The value of a fit without events: every coefficient NA.
no_event_value <- function(p) {
  list(end = "no events", roles = rep(1L, p), coefficients = rep(NA_real_, p), loglik = c(0, 0),
       score = 0, iter = 0L, var = matrix(NA_real_, p, p), wald.test = 0)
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
# log-likelihood has stopped changing is running to infinity (newton_fit()
# finds them).
warn_infinite <- function(labels) {
  warning(sprintf("the log-likelihood levelled off before coefficient(s) %s: they may be infinite",
                  paste(sQuote(labels, FALSE), collapse = ", ")), call. = FALSE)
}
