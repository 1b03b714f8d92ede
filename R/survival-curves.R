# Survival curves of a cox_fit, and the expected number of events of its
# rows. survfit() of a coxph fit re-reads the model frame and sums the risk
# sets in R with rowsum() at every distinct time; here the baseline hazard
# curve comes from one compiled sweep over the fit's rows
# (src/fit/hazard_curve.cpp): the weight at risk, the events and censored
# rows, the cumulative hazard H(t), its variance term V(t) and the
# mean-covariate term X(t) at each time of each stratum. The curve of a
# covariate vector z is then, as survfit.coxph() forms it,
#   S(t; z) = exp(-H(t))^r,  r = exp(z'b + offset - center),
#   se      = r sqrt(V(t) + d' Var(b) d),  d = H(t) z - X(t),
# with the same components, in the same layout, as survival's object, so
# that print, summary, plot, quantile and basehaz work on it unchanged.
# What the sweep does not cover goes to survival's method (curve_covered()).
survfit.cox_fit <- function(formula, newdata, se.fit = TRUE, conf.int = 0.95, individual = FALSE,
                            stype = 2, ctype, conf.type = c("log", "log-log", "plain", "none",
                                                            "logit", "arcsin"),
                            censor = TRUE, start.time, id, influence = FALSE,
                            na.action = stats::na.pass, type, ...) {
  object <- formula
  others <- !missing(type) || !missing(start.time) || !missing(id) || !missing(individual)
  if (others || !curve_covered(object, !missing(newdata), stype)) return(NextMethod())
  # ctype 1 is Breslow's hazard (Nelson-Aalen's), 2 Efron's
  if (missing(ctype)) ctype <- if (object$method == "efron") 2L else 1L
  if (!isTRUE(ctype %in% 1:2)) return(NextMethod())
  call <- match.call()
  call[[1L]] <- as.name("survfit")
  data <- curve_data(object, se.fit)
  if (nrow(data$y) != object$n) return(NextMethod())
  target <- curve_target(object, if (!missing(newdata)) newdata,
                         if (!missing(na.action)) list(na.action = na.action))
  curve <- baseline_curve(object, data, se.fit, c("breslow", "efron")[ctype])
  result <- curve_of(curve, target, object$var, se.fit)
  if (!censor) result <- without_censored_times(result)
  curve_intervals(result, se.fit, if (se.fit) match.arg(conf.type) else "none", conf.int, call)
}

# Whether the compiled curve covers the fit: a right-censored fit with
# coefficients, without interaction terms, tt() or frailty terms, the
# hazard's survival curve (stype 2), and with `newdata` only for a model
# without strata and offset. The rest (and the type, start.time, id and
# individual arguments) is survival's.
curve_covered <- function(object, newdata, stype) {
  terms <- object$terms
  specials <- attr(terms, "specials")
  y <- object[["y"]]
  if (inherits(object, c("coxphms", "coxph.null")) || !length(object$coefficients)) return(FALSE)
  if (!isTRUE(stype == 2) || !is.null(object$frail) || length(specials$tt)) return(FALSE)
  if (!object$method %in% c("efron", "breslow")) return(FALSE)
  if (any(attr(terms, "order") > 1L)) return(FALSE)
  if (!is.null(y) && !identical(attr(y, "type"), "right")) return(FALSE)
  !newdata || (!length(specials$strata) && is.null(attr(terms, "offset")))
}

# What the curve reads of the fit's rows: the response, the strata and, for
# the standard errors, the covariates; the model frame is read again
# (fit_data()) only for those the fit does not keep.
curve_data <- function(object, se) {
  stratified <- length(attr(object$terms, "specials")$strata) > 0L
  if (se || stratified || is.null(object[["y"]])) return(fit_data(object))
  list(y = object[["y"]])
}

# The curve's baseline from the compiled sweep over the fit's rows `data`
# (fit_data()): r = exp(eta - mean offset), the offset's mean weighted as
# survfit.coxph() takes it, and with `se` the covariates the variance reads.
# Times, counts and sums per time of each stratum; the strata's labels.
baseline_curve <- function(object, data, se, ties) {
  weights <- object$weights
  offset <- object$offset
  center <- if (is.null(offset)) 0 else if (is.null(weights)) mean(offset) else
    sum(offset * (weights / sum(weights)))
  rows <- residual_rows(data$y, object$linear.predictors - center, weights, data$strata,
                        object$method)
  prepared <- prepared_rows(NULL, rows$order, rows$time, rows$status, rows$strata, NULL,
                            rows$weights, rows$ties)
  curve <- .Call(C_hazard_curve$address, prepared$rows, rows$eta, if (se) double_columns(data$x),
                 ties)
  curve$time <- rows$time[curve$row]
  if (!is.null(data$strata)) {
    first <- curve$row[cumsum(curve$strata) - curve$strata + 1L]
    names(curve$strata) <- as.character(data$strata[first])
  }
  curve
}

# The covariates as the compiled curve reads them: a double matrix, or a
# list of double columns.
double_columns <- function(x) {
  if (is.list(x)) return(lapply(x, function(column) if (is.double(column)) column else as.double(column)))
  if (!is.double(x)) storage.mode(x) <- "double"
  x
}

# The covariates z of the curves (a matrix, a row each), their risks r
# against the fit's centre, and their names: the fit's means, or the rows of
# `newdata` read as survfit.coxph() reads them, with the na.action given
# (`na_action`, a list of it) or else model.frame()'s default.
curve_target <- function(object, newdata, na_action) {
  beta <- ifelse(is.na(object$coefficients), 0, object$coefficients)
  center <- sum(object$means * beta)
  if (is.null(newdata)) return(list(x = matrix(object$means, 1L), risk = 1, names = NULL))
  if (is.vector(newdata, "numeric")) {
    if (is.null(names(newdata))) stop_arg("'newdata' must be a data frame")
    newdata <- data.frame(as.list(newdata), stringsAsFactors = FALSE)
  }
  terms <- stats::delete.response(object$terms)
  levels <- object$xlevels[match(attr(terms, "term.labels"), names(object$xlevels), nomatch = 0)]
  mf <- do.call(stats::model.frame, c(list(terms, newdata, xlev = levels), na_action))
  x <- stats::model.matrix(terms, mf)[, -1L, drop = FALSE]
  list(x = x, risk = exp(c(x %*% beta) - center), names = row.names(x))
}

# survfit.coxph()'s components from the baseline `curve` and the `target`
# covariates: one curve (vectors) for one row of them, a column each for
# more; the strata's times one after the other.
curve_of <- function(curve, target, var, se) {
  risk <- target$risk
  several <- nrow(target$x) > 1L
  result <- list(n = curve$n, time = curve$time, n.risk = curve$n.risk, n.event = curve$n.event,
                 n.censor = curve$n.censor)
  if (length(curve$strata) > 1L) result$strata <- curve$strata
  surv <- exp(-curve$cumhaz)
  if (several) {
    result$surv <- outer(surv, risk, "^")
    dimnames(result$surv) <- list(NULL, target$names)
  } else {
    result$surv <- surv^risk
  }
  result$cumhaz <- if (several) outer(curve$cumhaz, risk, "*") else curve$cumhaz * risk
  if (se) result$std.err <- curve_std_err(curve, target, var)
  result
}

# The standard error of each target's cumulative hazard at each time:
# r sqrt(V + d' Var(b) d), d = H z - X.
curve_std_err <- function(curve, target, var) {
  z <- target$x
  std_err <- vapply(seq_len(nrow(z)), function(i) {
    d <- outer(curve$cumhaz, z[i, ]) - curve$xbar
    sqrt((curve$variance + rowSums((d %*% var) * d)) * target$risk[i]^2)
  }, double(length(curve$cumhaz)))
  if (nrow(z) > 1L) std_err else drop(std_err)
}

# censor = FALSE: only the times with events, as survfit.coxph() keeps them.
without_censored_times <- function(result) {
  keep <- result$n.event > 0
  if (!is.null(result$strata)) {
    labels <- factor(rep(names(result$strata), result$strata), levels = names(result$strata))
    result$strata <- c(table(labels[keep]))
  }
  lapply(result, function(x) {
    if (is.matrix(x)) x[keep, , drop = FALSE] else if (length(x) == length(keep)) x[keep] else x
  })
}

# The standard errors' layout and the confidence limits of survival's
# (its own survfit_confint()), the call and the classes.
curve_intervals <- function(result, se, conf.type, conf.int, call) {
  if (se) {
    result$logse <- TRUE
    result$std.chaz <- result$std.err
  }
  if (se && conf.type != "none") {
    confint <- utils::getFromNamespace("survfit_confint", "survival")
    ci <- confint(result$surv, result$std.err, logse = TRUE, conf.type, conf.int)
    result <- c(result, list(lower = ci$lower, upper = ci$upper, conf.type = conf.type,
                             conf.int = conf.int))
  }
  result$call <- call
  structure(result, class = c("survfitcox", "survfit"))
}

# predict() of a cox_fit: the expected number of events of the fit's own
# rows (type "expected"), and exp(-expected) (type "survival"), from what
# the fit stores, as predict.coxph() takes them: the status less the
# martingale residual. survival's method re-reads the model frame and the
# model matrix there, only to use neither; every other prediction is its.
predict.cox_fit <- function(object, newdata, type = c("lp", "risk", "expected", "terms", "survival"),
                            se.fit = FALSE, na.action = stats::na.pass, terms = names(object$assign),
                            collapse, reference = c("strata", "sample", "zero"), ...) {
  type <- match.arg(type)
  y <- object[["y"]]
  if (!type %in% c("expected", "survival") || !missing(newdata) || !isFALSE(se.fit) ||
      is.null(y) || !length(object$residuals)) {
    return(NextMethod())
  }
  pred <- y[, ncol(y)] - object$residuals
  if (type == "survival") pred <- exp(-pred)
  if (!is.null(object$na.action)) pred <- stats::napredict(object$na.action, pred)
  if (!missing(collapse) && !is.null(collapse)) {
    if (length(collapse) != length(object$residuals)) stop_arg("'collapse' has length %d, but the fit has %d rows",
                                                       length(collapse), length(object$residuals))
    pred <- drop(rowsum(pred, collapse))
  }
  pred
}
