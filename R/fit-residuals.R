# The residuals of a fit after it, and its concordance, in compiled code
# (src/fit/: score_residuals.cpp, concordance.cpp, martingale_residuals.cpp),
# each a sweep or two over the fit's rows in the fit's order, O(n p): the
# score residuals and what is made of them (dfbeta, dfbetas, the robust
# variance), the Schoenfeld residuals, the concordance. residuals() of a
# cox_fit gives survival's values, through survival's generic.

# The fit's rows as the compiled residuals read them: the Surv response `y`,
# the linear predictors `eta`, the case weights (NULL: all 1), the strata
# (NULL: none) and the tie method; `order` the rows of the fit sorted by
# stratum, then time (NULL: the rows of positive weight, sorted here).
residual_rows <- function(y, eta, weights, strata, method, order = NULL) {
  time <- as.double(y[, 1L])
  status <- as.double(y[, 2L])
  stratum <- if (!is.null(strata)) if (is.factor(strata)) as.integer(strata) else stratum_codes(strata)
  if (!is.null(weights)) weights <- as.double(weights)
  if (is.null(order)) {
    kept <- if (!is.null(weights) && any(weights == 0)) which(weights > 0)
    order <- sorted_rows(time, status, stratum, kept)
  }
  list(time = time, status = status, eta = as.double(eta), weights = weights, strata = stratum,
       order = order, ties = method)
}

# The compiled handle on `rows` (residual_rows()) as the residual sweeps
# read them: sorted, their tie groups and strata found once
# (prepared_rows()), with their covariates `x` (a matrix, a list of
# columns, or NULL for none) in that order, centred.
residual_handle <- function(x, rows) {
  prepared_rows(x, rows$order, rows$time, rows$status, rows$strata, NULL, rows$weights,
                rows$ties)$rows
}

# The residuals of the rows of a handle (residual_handle(), or the fit's own
# from fit_rows()) at `eta`, the linear predictors of the data's rows: the
# score residuals of the covariates `x` (the data's n x p matrix; NaN in
# rows not the fit's), times `times` (p x p) when given (the dfbeta
# residuals, for the variance), each column then times `scale`, each row
# times its case weight when `weighted`, all formed in the same pass over
# the data's rows in their order; the Schoenfeld residuals (the events in the
# fit's order, x p); and the martingale residuals (n). Each .Call names its
# registered routine so that R CMD check resolves it.
score_residuals <- function(rows, x, eta, times = NULL, scale = NULL, weighted = FALSE) {
  if (!is.null(times)) times <- as.double(times)
  if (!is.null(scale)) scale <- as.double(scale)
  if (is.matrix(x) && !is.double(x)) storage.mode(x) <- "double"
  .Call(C_score_residuals$address, rows, x, as.double(eta), times, scale, as.logical(weighted))
}

schoenfeld_residuals <- function(rows, eta) {
  .Call(C_schoenfeld_residuals$address, rows, as.double(eta))
}

martingale_of <- function(rows, eta) .Call(C_martingale_residuals$address, rows, as.double(eta))

# What the robust variance reads of C, the case-weighted score residuals
# summed within clusters 1 .. K (`cluster`; NULL: each row its own), at
# each vector of linear predictors in the list `eta` (or one number for all
# rows), all in one sweep over
# the rows: for each, C'C (p x p) and the column sums of C, without C
# itself.
cluster_crossproduct <- function(rows, eta, cluster = NULL, clusters = NULL) {
  if (!is.null(cluster)) {
    cluster <- as.integer(cluster)
    clusters <- as.integer(clusters %||% max(cluster))
  }
  .Call(C_cluster_crossproduct$address, rows, lapply(eta, as.double), cluster, clusters)
}

# The martingale residuals M_i = delta_i - r_i H(t_i), r_i = exp(eta_i), with
# H the baseline cumulative hazard of `method` ("efron" or "breslow") in row
# i's stratum; the compiled code (src/fit/martingale_residuals.cpp) gives the
# formulas. `y` is the Surv response, `weights` the case weights (NULL: all
# 1), `strata` the strata (NULL: none); `order` the rows of the fit sorted by
# stratum, then time (NULL: the rows of positive weight, sorted here). Rows
# not in `order` get NaN.
martingale_residuals <- function(y, eta, weights, strata, method, order = NULL) {
  rows <- residual_rows(y, eta, weights, strata, method, order)
  martingale_of(residual_handle(NULL, rows), rows$eta)
}

# The concordance as coxph stores it, named as there: the counts of pairs
# concordant, discordant and tied (coxph's reversal: a larger linear
# predictor should go with a shorter time), the concordance, and the
# standard error from the influence of each cluster (NULL: each row its own).
# `rows` is the fit's prepared rows (fit_rows()'s handle, or
# residual_handle()'s), `eta` the linear predictors of the data's rows;
# `start` and `stop`: the rows' start and stop times when they are (start,
# stop] intervals, the stop times those the rows were prepared on.
stored_concordance <- function(rows, eta, cluster = NULL, start = NULL, stop = NULL) {
  # as.double() of a named double vector copies it: the routine reads no names
  plain <- function(v) if (is.double(v) || is.null(v)) v else as.double(v)
  counts <- .Call(C_concordance$address, rows, plain(eta),
                  if (!is.null(cluster)) as.integer(cluster),
                  if (!is.null(cluster)) as.integer(max(cluster, 0L)),
                  if (!is.null(start)) plain(start), if (!is.null(start)) plain(stop))
  pairs <- sum(counts[1:3])
  somers <- if (pairs > 0) (counts[[1L]] - counts[[2L]]) / pairs else NA_real_
  c(concordant = counts[[2L]], discordant = counts[[1L]], tied.x = counts[[3L]],
    tied.y = counts[[4L]], tied.xy = counts[[5L]], concordance = 1 - (somers + 1) / 2,
    std = if (pairs > 0) sqrt(counts[[6L]] / 4) else NA_real_)
}

# residuals() of a cox_fit: survival's residuals.coxph() with the score and
# Schoenfeld residuals, and what is made of them, from the compiled sweeps
# (survival's own forms the score residuals in time growing with the square
# of n). The other types are survival's, which read what the fit stores.
# Everything after the sweep (dfbeta's product with the variance, the
# weighting, na.action, collapse, the names) is as residuals.coxph() does it.
residuals.cox_fit <- function(object, type = c("martingale", "deviance", "score", "schoenfeld",
                                               "dfbeta", "dfbetas", "scaledsch", "partial"),
                              collapse = FALSE, weighted = (type %in% c("dfbeta", "dfbetas")),
                              ...) {
  type <- match.arg(type)
  compiled <- c("score", "dfbeta", "dfbetas", "schoenfeld", "scaledsch")
  if (!type %in% compiled || !length(object$coefficients)) return(NextMethod())
  data <- fit_data(object)
  counting <- identical(attr(data$y, "type"), "counting")
  if (missing(weighted)) weighted <- type %in% c("dfbeta", "dfbetas")
  # an aliased coefficient's row and column of the variance count as 0, as
  # in coxph's
  vv <- object$naive.var %||% object$var
  vv <- drop(replace(vv, is.na(vv), 0))
  # in the order the fit kept (NULL for an object without it: sorted here)
  rows <- if (counting) {
    counting_rows(data$x, data$y, object$weights, data$strata, object$method,
                  attr(object, "order"))
  } else {
    residual_rows(data$y, object$linear.predictors, object$weights, data$strata, object$method,
                  attr(object, "order"))
  }
  if (type %in% c("schoenfeld", "scaledsch")) {
    # (start, stop] rows from the counting sweep
    rr <- if (counting) counting_schoenfeld(rows, data$y, object$linear.predictors) else
      list(residuals = schoenfeld_residuals(residual_handle(data$x, rows), rows$eta), rows = rows)
    weights <- object$weights %||% rep(1, length(rr$rows$time))
    return(schoenfeld_as_coxph(object, rr$residuals, rr$rows, data$strata, vv, weights, type,
                               weighted))
  }
  # dfbeta and dfbetas as survival forms them, rr %*% vv (whose columns are
  # unnamed), dfbetas then scaled by the standard errors, and the case
  # weights, all made in the pass that forms the residuals (the rows only
  # need their tie groups: no sorted copy of the covariates); (start, stop]
  # rows from the counting sweep
  scaled <- type %in% c("dfbeta", "dfbetas")
  scale <- if (type == "dfbetas") sqrt(1 / diag(as.matrix(vv)))
  rr <- if (counting) {
    counting_scores(rows, object$linear.predictors, if (scaled) vv, scale, weighted)
  } else {
    score_residuals(residual_handle(NULL, rows), data$x, rows$eta, if (scaled) vv, scale,
                    weighted)
  }
  columns <- if (!scaled) names(object$coefficients)
  if (ncol(rr) > 1L) {
    dimnames(rr) <- list(names(object$residuals), columns)
  } else {
    rr <- stats::setNames(drop(rr), names(object$residuals))
  }
  if (!is.null(object$na.action)) rr <- stats::naresid(object$na.action, rr)
  if (!missing(collapse)) {
    n <- if (is.matrix(rr)) nrow(rr) else length(rr)
    if (length(collapse) != n) stop_arg("'collapse' has length %d, but the residuals have %d rows",
                                        length(collapse), n)
    rr <- drop(rowsum(rr, collapse))
  }
  rr
}

# The covariates, strata and response of a fit's rows: those it keeps
# (x = TRUE, y = TRUE), or read from its data again as the fit read them.
fit_data <- function(object) {
  stored <- list(x = object[["x"]], strata = object$strata, y = object[["y"]])
  if (!is.null(stored$x) && !is.null(stored$y)) return(stored)
  # a fit that left out no row for missing values finds none when it reads
  # its data again: na.pass then spares na.omit()'s copy of the frame
  mf <- if (is.null(object$na.action) && is.null(object$model)) {
    stats::model.frame(object, na.action = stats::na.pass)
  } else {
    stats::model.frame(object)
  }
  st <- cox_strata(object$terms, mf)
  list(x = stored$x %||% cox_model_matrix(st$terms, mf, st$left_out)$x,
       strata = if (!is.null(st$strata)) strata_labels(object$terms, mf),
       y = stored$y %||% cox_surv(mf, object$timefix, stats::model.weights(mf)))
}

# The Schoenfeld residuals `rr` (events x p, in the fit's order) as
# residuals.coxph() returns them: one row per event named by its time, the
# events' strata counted in attr "strata", weighted when asked (by the
# weights in the rows' original order, as survival takes them), and scaled
# by the variance and the number of events for "scaledsch".
schoenfeld_as_coxph <- function(object, rr, rows, strata, vv, weights, type, weighted) {
  deaths <- rows$status[rows$order] == 1
  if (ncol(rr) == 1L) rr <- drop(rr)
  if (weighted) rr <- rr * weights[deaths]
  if (!is.null(strata)) attr(rr, "strata") <- table(strata[rows$order][deaths])
  time <- rows$time[rows$order][deaths]
  if (is.matrix(rr)) dimnames(rr) <- list(time, names(object$coefficients)) else names(rr) <- time
  if (type == "scaledsch") {
    ndead <- sum(deaths)
    coef <- ifelse(is.na(object$coefficients), 0, object$coefficients)
    if (!is.matrix(rr)) {
      rr <- rr * vv * ndead + coef
    } else {
      cname <- colnames(rr)
      rr <- drop(rr %*% vv * ndead + rep(coef, each = nrow(rr)))
      colnames(rr) <- cname
    }
  }
  rr
}
