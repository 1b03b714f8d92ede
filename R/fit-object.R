# The fit as survival's coxph methods read it. A cox_fit object carries every
# component of a coxph(x = FALSE) fit, with the same meaning, and inherits
# from "coxph", so that predict, residuals, survfit, cox.zph, concordance and
# the rest work on it unchanged; like coxph they re-read the covariates
# through model.frame(fit) when they need them.
#
# The fitter gives coxph's means and linear predictors (cox_predictors());
# this file adds the martingale residuals M_i = delta_i - r_i H(t_i),
# r_i = exp(eta_i), with H the baseline cumulative hazard of the tie method
# (martingale_of(), compiled in tolvane_call), and the concordance
# as coxph stores it (stored_concordance(), R/fit-residuals.R).

# `model$x` is the covariates (a matrix without intercept, or the frame's
# columns), `model$y` the Surv response, both in the rows of the model frame;
# `model$rows` the frame without its columns (for its row names);
# `model$strata` the strata (NULL for none); `model$stored` which of x, y and
# the model frame (`model$frame`) the object keeps, as coxph's arguments x,
# y and model say.
cox_object <- function(fit, model) {
  # the frame's row names, as characters only now: at a row each, they would
  # have held memory through the whole fit
  model$row.names <- row.names(model$rows)
  model$rows <- NULL
  # of every row, while the fit's prepared rows are those of the data's
  residuals <- fit_residuals(fit, model)
  pieces <- NULL  # the fit and model less the rows of weight 0, if any
  if (!is.null(fit$weights) && any(fit$weights == 0)) {
    residuals <- residuals[fit$weights > 0]
    pieces <- without_weightless_rows(fit, model)
    fit <- pieces$fit
    model <- pieces$model
  }
  fit$residuals <- stats::setNames(residuals, model$row.names)
  # computed once, here, as coxph does: summary() reads it
  fit$concordance <- fit_concordance_value(fit, model, if (is.null(pieces)) fit$rows)
  # the fit's order of the rows (4 bytes a row) spares residuals() a sort:
  # kept as an attribute, coxph's components being all the object holds;
  # that of a tt() expansion is not the data's
  order <- if (!time_expanded(model)) fit$order
  fit[c("order", "sorted_residuals", "rows")] <- NULL
  # coxph's var is unnamed (vcov() names it), and its df, when present, holds
  # the degrees of freedom of penalised terms, which cox.zph and anova read
  fit$var <- unname(fit$var)
  if (!is.null(fit$naive.var)) fit$naive.var <- unname(fit$naive.var)
  fit$df <- NULL
  model <- stored_parts(model)
  model[c("cluster", "row.names", "stored", "nocenter", "frame", "frame_assign")] <- NULL
  # a model without coefficients is coxph's "coxph.null", which survival's
  # methods treat as such (cox.zph refuses it, for one)
  null <- !length(fit$coefficients)
  structure(c(null_fit(fit), model[!vapply(model, is.null, TRUE)]),
            class = c("cox_fit", if (null) "coxph.null", "coxph"), order = order)
}

# Whether the fit's rows are a tt() expansion of the data's.
time_expanded <- function(model) length(attr(model$terms, "specials")$tt) > 0L

# A fit without coefficients as coxph and coxph.fit return it: the
# log-likelihood once, and no coefficients, variance, tests or iterations.
null_fit <- function(fit) {
  if (length(fit$coefficients)) return(fit)
  fit$loglik <- fit$loglik[1L]
  fit[c("coefficients", "var", "score", "wald.test", "iter", "converged", "aliased", "means",
        "first", "info")] <- NULL
  fit
}

# What coxph keeps of the data: by default (x = FALSE) not the covariates
# nor the strata, which the methods re-read from the data; with x = TRUE
# the model matrix, with the frame's row names, coxph's assign and the
# contrasts, and the strata; the response unless y = FALSE; the model frame
# with model = TRUE.
stored_parts <- function(model) {
  if (model$stored[["x"]]) {
    dimnames(model$x) <- list(model$row.names, colnames(model$x))
    attr(model$x, "assign") <- model$frame_assign
    attr(model$x, "contrasts") <- model$contrasts
  } else {
    model[c("x", "strata")] <- NULL
  }
  if (!model$stored[["y"]]) model$y <- NULL
  model$model <- model$frame
  model
}

# The martingale residuals of the rows of the model: on counting-process
# data those the fit's last pass gave in the order of its rows (0 for all
# when there were no events, as nothing is then at risk of any), else
# those of the fit's prepared rows (fit$rows; martingale_residuals() for a
# fit without them, one without events).
fit_residuals <- function(fit, model) {
  if (!identical(attr(model$y, "type"), "counting")) {
    if (!is.null(fit$rows)) return(martingale_of(fit$rows, fit$linear.predictors))
    return(martingale_residuals(unclass(model$y), fit$linear.predictors, fit$weights, model$strata,
                                fit$method, fit$order))
  }
  counting_residuals(fit, nrow(model$y))
}

# The concordance as coxph stores it (stored_concordance()), read from the
# fit's prepared rows (fit$rows) where the fit kept them for the rows of the
# model; else (no events, (start, stop] rows, rows of weight 0 left out)
# from rows prepared here on the stop times and status in the fit's order.
fit_concordance_value <- function(fit, model, rows = fit$rows) {
  counting <- identical(attr(model$y, "type"), "counting")
  if (!is.null(rows) && !counting) {
    # nothing of n rows made here: an allocation that size could start a
    # garbage collection of the fit's temporaries inside this step
    return(stored_concordance(rows, fit$linear.predictors, model$cluster))
  }
  # the response's columns taken from one plain copy: each `[` of a Surv
  # object copies the whole matrix, and as.double() of a named column again
  y <- unclass(model$y)
  dimnames(y) <- NULL
  start <- if (counting) y[, 1L]
  if (counting) y <- y[, 2:3, drop = FALSE]
  rows <- residual_rows(y, fit$linear.predictors, fit$weights, model$strata, fit$method,
                        fit$order)
  stored_concordance(residual_handle(NULL, rows), fit$linear.predictors, model$cluster, start,
                     if (counting) rows$time)
}

# The n rows' martingale residuals from those of the fit's rows in its order.
counting_residuals <- function(fit, n) {
  residuals <- double(n)
  if (!is.null(fit$sorted_residuals)) residuals[fit$order] <- fit$sorted_residuals
  residuals
}

# Rows of weight 0 have no part in the fit. The object leaves them out, as
# if a subset had, and model.frame(fit) leaves them out when it reads the
# data again: survival's methods, written for coxph (which refuses such
# rows), would count their events in Efron's sums. Means, linear predictors
# and the centred offset are those of the rows kept.
without_weightless_rows <- function(fit, model) {
  kept <- fit$weights > 0
  rowwise <- c("y", "x", "strata", "row.names", "offset", "cluster")
  model[rowwise] <- take_rows(model[rowwise], kept)
  if (!is.null(model$offset)) model$offset <- model$offset - mean(model$offset)
  if (!is.null(model$frame)) model$frame <- frame_rows(model$frame, kept)
  weights <- fit$weights[kept]
  fit$weights <- NULL
  # the fit's order of its rows, as rows of the rows kept
  if (!is.null(fit$order)) fit$order <- cumsum(kept)[fit$order]
  fit <- cox_predictors(fit, model$x, model$offset, weights, model$nocenter,
                        identical(attr(model$y, "type"), "counting"))
  fit$n <- sum(kept)
  list(fit = fit, model = model)
}

# model.frame() of a fit: survival's, less the rows of weight 0, and less
# the strata that only those rows had (as the fit's xlevels leave them out).
model.frame.cox_fit <- function(formula, ...) {
  mf <- NextMethod()
  weights <- stats::model.weights(mf)
  if (is.null(weights) || all(weights != 0)) return(mf)
  frame_rows(mf, weights != 0)
}

# The rows `kept` (logical) of a model frame, with its na.action; a stratum
# left without rows is no level of the strata.
frame_rows <- function(mf, kept) {
  rows <- structure(mf[kept, , drop = FALSE], na.action = attr(mf, "na.action"))
  for (k in attr(stats::terms(mf), "specials")$strata) rows[[k]] <- droplevels(rows[[k]])
  rows
}
