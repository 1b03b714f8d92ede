# cox_fit(): a Cox proportional-hazards model by Newton-Raphson on the
# library's kernels, with the result in the manner of survival::coxph.

cox_control <- function(eps = 1e-9, iter.max = 20L, toler.chol = .Machine$double.eps^0.75,
                        toler.inf = sqrt(eps)) {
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
  list(eps = positive(eps, "eps"), iter.max = as.integer(iter.max),
       toler.chol = as.double(toler.chol), toler.inf = positive(toler.inf, "toler.inf"))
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

cox_fit <- function(formula, data, subset, na.action, init, control = cox_control()) {
  call <- match.call()
  if (missing(formula)) stop_arg("'formula' is missing: give Surv(time, status) ~ covariates")
  control <- as_control(control)
  terms <- cox_terms(formula, data)
  mf <- call[c(1L, match(c("formula", "data", "subset", "na.action"), names(call), 0L))]
  mf[[1L]] <- quote(stats::model.frame)
  mf$formula <- terms
  mf$drop.unused.levels <- TRUE
  mf <- eval(mf, parent.frame())
  if (nrow(mf) == 0L) stop_arg("there are no observations (after subset and the removal of missing values)")
  y <- cox_response(mf)
  st <- cox_strata(terms, mf)
  mm <- cox_model_matrix(st$terms, mf)
  offset <- cox_offset(mf)
  p <- length(mm$cols)
  # the offset is a column of its own in the matrices the kernels take
  check_information_size(p + !is.null(offset), if (is.null(offset))
    sprintf("the model has %d coefficients", p) else
    sprintf("the model has %d coefficients and an offset, %d columns in all", p, p + 1L))
  init <- if (missing(init) || is.null(init)) double(p) else
    as_real_vector(init, "init", p, sprintf("the model has %d coefficients", p))
  model <- list(call = call, terms = terms, formula = formula(terms), assign = mm$assign,
                contrasts = mm$contrasts, xlevels = .getXlevels(terms, mf),
                na.action = attr(mf, "na.action"), y = survival::Surv(y$time, y$status),
                x = mm$x[, mm$cols, drop = FALSE], strata = st$strata,
                offset = if (!is.null(offset) && any(offset != 0)) offset - mean(offset),
                row.names = row.names(mf), timefix = FALSE)
  rm(mf)  # the fit needs no more than the pieces taken from the frame
  fit <- cox_fit_matrix(mm, y$time, y$status, offset, st$strata, init, control)
  cox_object(fit, model)
}

# The fit on the model matrix `mm` (from cox_model_matrix).
cox_fit_matrix <- function(mm, time, status, offset, strata, init, control) {
  names <- mm$names
  p <- length(names)
  nevent <- sum(status)
  fit <- list(n = length(time), nevent = nevent, control = control)
  if (nevent == 0) {
    fit$means <- colMeans(mm$x[, mm$cols, drop = FALSE])
    warning("there are no events: the partial likelihood is flat and every coefficient is NA",
            call. = FALSE)
    return(cox_result(fit, names, init, rep(FALSE, p),
                      list(loglik = 0, iter = 0L, end = "no events"), 0, 0))
  }
  data <- cox_blocks(mm$x, mm$cols, time, status, offset, strata)
  fit$means <- data$center
  ev <- cox_evaluator(data$blocks, data$has_offset)
  start <- cox_start(ev, ifelse(data$constant, 0, init))
  roles <- column_roles(start$info, data$constant, data$spread, control$toler.chol)
  active <- roles == "estimable"
  if (any(start$gamma[!active] != 0)) {
    # a coefficient that is not estimable stays at 0, not at its initial value
    start <- cox_start(ev, ifelse(active, start$gamma, 0))
  }
  warn_not_estimable(names, roles)
  score0 <- newton_step(start$info, start$score, active)
  score_test <- if (any(active) && !is.null(score0)) sum(start$score * score0) else 0
  end <- if (any(active)) cox_newton(ev, start, active, control) else c(start, iter = 0L, end = "none")
  warn_end(end, control)
  fit <- cox_result(fit, names, init, active, end, start$loglik, score_test)
  if (fit$converged) warn_infinite(fit, end, active, control)
  fit
}

cox_start <- function(ev, gamma) {
  first <- ev$pair(gamma, gamma)[[1L]]
  start <- list(gamma = gamma, loglik = first$loglik, score = first$score,
                info = ev$information(gamma))
  if (!is.finite(start$loglik) || !all(is.finite(start$info))) {
    stop_arg("the log-likelihood or information at 'init' is not finite: try smaller initial values")
  }
  start
}

# What each column is: "constant"; "uninformative", with no information of
# its own (constant within every risk set, as a covariate constant within
# strata is); "collinear", its information implied by the columns kept
# before it (the first of a set of collinear covariates is kept, as lm()
# keeps it); or "estimable". The information is judged on covariates scaled
# to unit spread, so that the tolerance does not depend on their units.
column_roles <- function(info, constant, spread, toler) {
  roles <- ifelse(constant, "constant", "estimable")
  if (all(constant)) return(roles)
  scaled <- info * outer(spread, spread)
  d <- diag(scaled)
  tol <- toler * max(d[!constant])
  roles[!constant & !(d > tol)] <- "uninformative"
  cols <- which(roles == "estimable")
  rank_of <- function(cols) {
    attr(suppressWarnings(chol(scaled[cols, cols, drop = FALSE], pivot = TRUE, tol = tol)), "rank")
  }
  if (length(cols) && rank_of(cols) < length(cols)) {
    kept <- integer(0)
    for (j in cols) if (rank_of(c(kept, j)) > length(kept)) kept <- c(kept, j)
    roles[setdiff(cols, kept)] <- "collinear"
  }
  roles
}

cox_result <- function(fit, names, init, active, end, loglik0, score_test) {
  p <- length(names)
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
  names(coef) <- names
  dimnames(var) <- list(names, names)
  fit$coefficients <- coef
  fit$var <- var
  fit$loglik <- c(loglik0, end$loglik)
  fit$score <- score_test
  fit$wald.test <- wald
  fit$iter <- end$iter
  fit$converged <- identical(end$end, "converged")
  fit$aliased <- stats::setNames(!active, names)
  fit$df <- sum(active)
  class(fit) <- "cox_fit"
  fit
}

warn_not_estimable <- function(names, roles) {
  why <- c(constant = "constant",
           uninformative = "carry no information (constant within every risk set, as within strata)",
           collinear = "collinear with earlier ones (singular information)")
  for (role in names(why)) {
    if (any(roles == role)) {
      warning(sprintf("covariate(s) %s %s: coefficient set to NA",
                      paste(sQuote(names[roles == role], FALSE), collapse = ", "), why[[role]]),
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
# log-likelihood has stopped changing is running to infinity.
warn_infinite <- function(fit, end, active, control) {
  step <- newton_step(end$info, end$score, active)
  if (is.null(step)) return(invisible())
  coef <- fit$coefficients
  moving <- active & abs(step) > control$toler.inf * (1 + abs(coef))
  moving[is.na(moving)] <- FALSE
  if (any(moving)) {
    warning(sprintf("the log-likelihood levelled off before coefficient(s) %s: they may be infinite",
                    paste(sQuote(names(coef)[moving], FALSE), collapse = ", ")), call. = FALSE)
  }
}
