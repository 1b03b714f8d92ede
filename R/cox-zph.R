# cox.zph() of a cox_fit: the test of proportional hazards by a trend of
# each coefficient in a function of time g(t), the score test of the
# coefficients of x g(t) added to the model (Grambsch and Therneau), with
# the scaled Schoenfeld residuals, as survival's cox.zph() returns it.
#
# survival's cox.zph() is not generic, and at registry sizes its own
# compiled step alone costs more than the fit. The package's cox.zph() is a
# generic with survival's arguments: for a cox_fit of right-censored rows
# the test's information comes from one compiled sweep over the fit's rows
# in its order (zph_information(), src/fit/zph_test.cpp), the Schoenfeld
# residuals from the residuals' sweep, and the rest is survival's
# arithmetic in R on p x p matrices and the events' rows; every other fit
# goes to survival::cox.zph(), which also serves a cox_fit unchanged.

cox.zph <- function(fit, transform = "km", terms = TRUE, singledf = FALSE, global = TRUE) {
  UseMethod("cox.zph")
}

# survival's function, called as the user called the generic, so that the
# transform's name is the expression given.
cox.zph.default <- function(fit, transform = "km", terms = TRUE, singledf = FALSE,
                            global = TRUE) {
  call <- generic_call(match.call())
  survival_call <- call
  survival_call[[1L]] <- quote(survival::cox.zph)
  value <- eval(survival_call, parent.frame())
  value$call <- call
  value
}

cox.zph.cox_fit <- function(fit, transform = "km", terms = TRUE, singledf = FALSE,
                            global = TRUE) {
  call <- generic_call(match.call())
  # what survival refuses or treats apart (no coefficients, tt() terms,
  # (start, stop] rows) stays survival's
  if (!length(fit$coefficients) || !is.null(attr(stats::terms(fit), "specials")[["tt"]]) ||
      identical(attr(fit[["y"]], "type"), "counting")) {
    return(NextMethod())
  }
  data <- fit_data(fit)
  if (identical(attr(data$y, "type"), "counting")) return(NextMethod())
  name <- if (is.character(transform)) transform else {
    expression <- deparse(substitute(transform))
    if (length(expression) > 1L) "user" else expression
  }
  value <- zph_test(fit, data, zph_times(data$y, transform), terms, singledf, global)
  value$transform <- name
  value$call <- call
  class(value) <- "cox.zph"
  value
}

# The call as the user made it (a method's match.call() names the method).
generic_call <- function(call) {
  call[[1L]] <- as.name("cox.zph")
  call
}

# g(t) before centring, for each row: the transform named (survival's
# choices), or the function given applied to the times.
zph_times <- function(y, transform) {
  time <- as.double(y[, 1L])
  if (!is.character(transform)) {
    ttimes <- transform(time)
    if (!is.numeric(ttimes) || length(ttimes) != length(time)) {
      stop_arg("'transform' must return one number per time (%d), not %d", length(time),
               length(ttimes))
    }
    return(ttimes)
  }
  switch(transform,
         identity = time,
         rank = rank_transform(time),
         log = log(time),
         km = km_transform(time, y[, 2L] == 1),
         stop("Unrecognized transform"))
}

# Each row's place among the distinct times, sorted (`at`), and how many
# rows have each distinct time (`count`): what the rank and km transforms
# read, in linear time after the sort of the distinct times (R's rank()
# sorts all the rows).
distinct_times <- function(time) {
  distinct <- sort(unique(time))
  at <- match(time, distinct)
  list(at = at, count = tabulate(at, length(distinct)))
}

# The ranks of the times, ties given their mean rank, as rank(time).
rank_transform <- function(time) {
  d <- distinct_times(time)
  below <- cumsum(c(0, d$count))[d$at]
  below + (d$count[d$at] + 1) / 2
}

# 1 - S(t-), S the Kaplan-Meier estimate of all rows together (unweighted,
# strata pooled) just before each row's time, as survival's "km" transform.
km_transform <- function(time, event) {
  d <- distinct_times(time)
  at_risk <- rev(cumsum(rev(d$count)))
  deaths <- tabulate(d$at[event], length(d$count))
  1 - c(1, cumprod(1 - deaths / at_risk))[d$at]
}

# The components table, x, time, strata, y and var of cox.zph() from the
# fit's rows (`data`: x, strata, y) and the transformed times (`ttimes`).
zph_test <- function(fit, data, ttimes, terms, singledf, global) {
  rows <- residual_rows(data$y, fit$linear.predictors, fit$weights, data$strata, fit$method)
  # the rows sorted once, their tie groups and strata found once, for both
  # sweeps
  handle <- residual_handle(data$x, rows)
  event <- rows$status == 1
  gtime <- as.double(ttimes - mean(ttimes[event]))
  strata_count <- if (is.null(rows$strata)) 1L else max(rows$strata)
  info <- .Call(C_zph_information$address, handle, rows$eta, gtime, rows$strata, strata_count)
  schoen <- schoenfeld_residuals(handle, rows$eta)
  # the events along the fit's order, as survival sorts them
  events <- rows$order[event[rows$order]]
  weights <- if (is.null(rows$weights)) 1 else rows$weights[events]
  score <- drop(crossprod(schoen, weights * gtime[events]))
  model <- zph_terms(fit, terms)
  keep <- model$keep
  nvar <- sum(keep)
  imat <- info$imat[c(keep, keep), c(keep, keep), drop = FALSE]
  value <- list(table = zph_table(model, imat, score[keep], singledf && terms, global),
                x = unname(ttimes[events]), time = unname(rows$time[events]))
  if (!is.null(data$strata)) value$strata <- data$strata[events]
  if (!all(keep)) schoen <- schoen[, keep, drop = FALSE]
  fitted <- seq_len(nvar)
  c(value, zph_scaled(model, terms, schoen, info$used[, keep, drop = FALSE],
                      imat[fitted, fitted, drop = FALSE], value$time))
}

# The coefficients tested together (`assign`, by column number among the
# estimable ones: a term's columns, or each column alone when not `terms`),
# the estimable coefficients (`coef`) and which columns they are (`keep`).
zph_terms <- function(fit, terms) {
  coef <- fit$coefficients
  assign <- if (terms) fit$assign else stats::setNames(as.list(seq_along(coef)), names(coef))
  if (!is.list(assign)) stop("unexpected assign component")
  keep <- !is.na(coef)
  if (!all(keep)) {
    kept <- unname(unlist(assign))[keep]
    assign <- lapply(assign, function(x) {
      i <- match(x, kept, nomatch = 0)
      i[i > 0]
    })
    assign <- assign[lengths(assign) > 0]
  }
  list(assign = assign, coef = coef[keep], keep = keep)
}

# The score test of each term's trend (its columns' x g(t) coefficients at 0,
# the fit's held), and of all together: u' I^-1 u over the term's columns and
# the fit's, u = 0 for the fit's. With `singledf`, a term of several columns
# is tested along its linear predictor.
zph_table <- function(model, imat, score, singledf, global) {
  assign <- model$assign
  nvar <- length(model$coef)
  fitted <- seq_len(nvar)
  test <- double(length(assign) + 1L)
  df <- rep(1L, length(assign) + 1L)
  for (t in seq_along(assign)) {
    jj <- assign[[t]]
    kk <- c(fitted, jj + nvar)
    if (singledf && length(jj) > 1L) {
      vv <- solve(imat[kk, kk])[-fitted, -fitted]
      t1 <- sum(model$coef[jj] * score[jj])
      test[t] <- t1^2 * (model$coef[jj] %*% vv %*% model$coef[jj])
    } else {
      u <- c(double(nvar), score[jj])
      test[t] <- drop(solve(imat[kk, kk], u) %*% u)
      df[t] <- length(jj)
    }
  }
  names <- names(assign)
  if (global) {
    u <- c(double(nvar), score)
    test[length(test)] <- solve(imat, u) %*% u
    df[length(df)] <- nvar
    names <- c(names, "GLOBAL")
  }
  shown <- seq_along(names)
  table <- cbind(test, df, stats::pchisq(test, df, lower.tail = FALSE))[shown, , drop = FALSE]
  dimnames(table) <- list(names, c("chisq", "df", "p"))
  table
}

# The scaled Schoenfeld residuals (y) and the variance of their mean (var):
# each event's residuals times the inverse of the mean information per event
# over the covariates that vary in its stratum (`used`: per stratum and
# column, its events, or 0 where the column is constant), plus the
# coefficient (1 for a term of several columns, taken along its linear
# predictor when `terms`); NA in the columns constant in the stratum.
zph_scaled <- function(model, terms, sresid, used, imat, time) {
  assign <- model$assign
  for (i in assign) {
    if (length(i) > 1L && any(used[, i] == 0)) used[, i] <- apply(used[, i, drop = FALSE], 1, max)
  }
  wtmat <- matrix(0, ncol(used), ncol(used))
  for (i in seq_len(nrow(used))) wtmat <- wtmat + outer(used[i, ], used[i, ], pmin)
  vmean <- imat / ifelse(wtmat == 0, 1, wtmat)
  if (terms && any(lengths(assign) > 1L)) {
    combine <- matrix(0, ncol(sresid), length(assign))
    for (i in seq_along(assign)) {
      j <- assign[[i]]
      combine[j, i] <- if (length(j) == 1L) 1 else model$coef[j]
    }
    sresid <- sresid %*% combine
    vmean <- t(combine) %*% vmean %*% combine
    used <- used[, vapply(assign, function(x) x[1L], 1L), drop = FALSE]
  }
  # each distinct time's label made once
  distinct <- unique(time)
  dimnames(sresid) <- list(as.character(signif(distinct, 4))[match(time, distinct)],
                           names(assign))
  stratum <- rep(seq_len(nrow(used)), apply(used, 1, max))
  group <- split(seq_along(stratum), stratum)
  for (i in seq_len(nrow(used))) {
    k <- which(used[i, ] > 0)
    if (!length(k)) next
    j <- group[[as.character(i)]]
    scale <- solve(vmean[k, k, drop = FALSE])
    if (length(j) == nrow(sresid) && length(k) == ncol(sresid)) {
      # one stratum, every column varying: no copy of the rows taken apart
      sresid[] <- tcrossprod(sresid, scale)
      next
    }
    sresid[j, k] <- tcrossprod(sresid[j, k, drop = FALSE], scale)
    sresid[j, -k] <- NA
  }
  for (i in seq_along(assign)) {
    j <- assign[[i]]
    sresid[, i] <- sresid[, i] + if (length(j) == 1L) model$coef[j] else 1
  }
  list(y = sresid, var = solve(vmean))
}
