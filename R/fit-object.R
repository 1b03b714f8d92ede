# The fit as survival's coxph methods read it. A cox_fit object carries every
# component of a coxph(x = FALSE) fit, with the same meaning, and inherits
# from "coxph", so that predict, residuals, survfit, cox.zph, concordance and
# the rest work on it unchanged; like coxph they re-read the covariates
# through model.frame(fit) when they need them.
#
# The fitter gives coxph's means and linear predictors (cox_predictors());
# this file adds the martingale residuals M_i = delta_i - r_i H(t_i),
# r_i = exp(eta_i), with H the baseline cumulative hazard of the tie method
# (below). Concordance is not stored: concordance() and summary() compute it
# when asked.

# `model$x` is the model matrix without intercept, `model$y` the Surv
# response, both in the rows of the model frame; `model$strata` the strata
# (NULL for none).
cox_object <- function(fit, model) {
  if (!is.null(fit$weights) && any(fit$weights == 0)) {
    pieces <- without_weightless_rows(fit, model)
    fit <- pieces$fit
    model <- pieces$model
  }
  weights <- fit$weights %||% rep(1, nrow(model$y))
  fit$residuals <- stats::setNames(
    martingale_residuals(model$y, fit$linear.predictors, weights, model$strata, fit$method),
    model$row.names)
  # coxph's var is unnamed (vcov() names it), and its df, when present, holds
  # the degrees of freedom of penalised terms, which cox.zph and anova read
  fit$var <- unname(fit$var)
  if (!is.null(fit$naive.var)) fit$naive.var <- unname(fit$naive.var)
  fit$df <- NULL
  # kept as coxph(x = FALSE) keeps them: the methods re-read x and the
  # strata from the data
  model[c("x", "strata", "cluster", "row.names")] <- NULL
  # a model without coefficients is coxph's "coxph.null", which survival's
  # methods treat as such (cox.zph refuses it, for one)
  structure(c(fit, model[!vapply(model, is.null, TRUE)]),
            class = c("cox_fit", if (!length(fit$coefficients)) "coxph.null", "coxph"))
}

# Rows of weight 0 have no part in the fit. The object leaves them out, as
# if a subset had, and model.frame(fit) leaves them out when it reads the
# data again: survival's methods, written for coxph (which refuses such
# rows), would count their events in Efron's sums. Means, linear predictors
# and the centred offset are those of the rows kept.
without_weightless_rows <- function(fit, model) {
  kept <- fit$weights > 0
  rowwise <- c("y", "x", "strata", "row.names", "offset")
  model[rowwise] <- take_rows(model[rowwise], kept)
  if (!is.null(model$offset)) model$offset <- model$offset - mean(model$offset)
  weights <- fit$weights[kept]
  fit$weights <- NULL
  fit <- cox_predictors(fit, model$x, model$offset, weights)
  fit$n <- sum(kept)
  list(fit = fit, model = model)
}

# model.frame() of a fit: survival's, less the rows of weight 0.
model.frame.cox_fit <- function(formula, ...) {
  mf <- NextMethod()
  weights <- stats::model.weights(mf)
  if (is.null(weights) || all(weights != 0)) return(mf)
  structure(mf[weights != 0, , drop = FALSE], na.action = attr(mf, "na.action"))
}

# Baseline cumulative hazard. Within a stratum let S0(t) = sum of w_j r_j
# over the rows with t_j >= t. At a time with d events (of positive case
# weight; a row of weight 0 has no part in the fit) of total case weight
# W and weighted risk T = sum of w_j r_j over the events:
#   Breslow: dH = W / S0;
#   Efron:   the events leave the risk set in d equal parts, so
#            dH = sum_{k=0}^{d-1} (W/d) / (S0 - (k/d) T) for the rows censored
#            there, and an event, at risk in part k with weight (1 - k/d),
#            gets dH_event = sum_k (1 - k/d) (W/d) / (S0 - (k/d) T).
# A row's H(t_i) is the sum of dH up to its time, with dH_event in place of
# dH at its own time when it is an event.
martingale_residuals <- function(y, eta, weights, strata, method) {
  n <- length(eta)
  if (!n) return(double(0))
  time <- y[, 1L]
  status <- y[, 2L]
  stratum <- if (is.null(strata)) rep(1L, n) else as.integer(factor(strata))
  # r_i up to one factor shared by all rows, which cancels in every ratio
  big <- log(.Machine$double.xmax)
  risk <- exp(if (any(eta > big)) eta + big - (1 + max(eta)) else eta)
  ord <- order(stratum, time)
  s <- stratum[ord]
  first <- c(TRUE, s[-1L] != s[-n] | time[ord][-1L] != time[ord][-n])
  group <- cumsum(first)
  wr <- (weights * risk)[ord]
  at_risk <- run_cumsum(wr, s, reverse = TRUE)[first]
  # d counts the events of positive weight: one of weight 0 is in no risk set
  sums <- rowsum(cbind(status * (weights > 0), weights * status,
                       weights * risk * status)[ord, , drop = FALSE], group, reorder = FALSE)
  steps <- hazard_steps(at_risk, sums[, 1L], sums[, 2L], sums[, 3L], method == "efron")
  cumulative <- run_cumsum(steps$all, s[first])
  h <- cumulative[group]
  event <- status[ord] != 0
  h[event] <- h[event] + (steps$event - steps$all)[group[event]]
  residuals <- double(n)
  residuals[ord] <- status[ord] - risk[ord] * h
  residuals
}

# Cumulative sums of `v` restarting at each run of equal values of `run`
# (the rows of a stratum, which are contiguous in sorted order), from the
# first row of a run on, or from its last row back when `reverse`. Short
# runs (as matched sets are) are summed a position at a time across all
# runs, one vector operation per position; longer ones a run at a time. ave()
# would split and regroup every row, which costs more than the rest of the
# residuals.
run_cumsum <- function(v, run, reverse = FALSE) {
  n <- length(run)
  ends <- c(which(run[-1L] != run[-n]), n)
  starts <- c(1L, ends[-length(ends)] + 1L)
  size <- ends - starts + 1L
  if (max(size) <= 64L) {
    step <- if (reverse) -1L else 1L
    from <- if (reverse) ends else starts
    for (k in seq_len(max(size) - 1L)) {
      at <- from[size > k] + step * k
      v[at] <- v[at] + v[at - step]
    }
    return(v)
  }
  for (k in seq_along(starts)) {
    rows <- starts[k]:ends[k]
    v[rows] <- if (reverse) rev(cumsum(rev(v[rows]))) else cumsum(v[rows])
  }
  v
}

# dH for the censored rows and for the events of each time (see above).
hazard_steps <- function(at_risk, d, wd, td, efron) {
  all <- wd / at_risk
  all[wd == 0] <- 0  # no events (or none of weight): no step, even where nothing is at risk
  event <- all
  split <- if (efron) which(d >= 2) else integer(0)
  if (length(split)) {
    g <- rep(split, d[split])
    part <- (sequence(d[split]) - 1) / d[g]
    term <- (wd[g] / d[g]) / (at_risk[g] - part * td[g])
    all[split] <- rowsum(term, g, reorder = FALSE)[, 1L]
    event[split] <- rowsum(term * (1 - part), g, reorder = FALSE)[, 1L]
  }
  list(all = all, event = event)
}
