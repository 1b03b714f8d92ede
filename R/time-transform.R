# Time-transformed covariates, tt(x): the covariate of row i at event time t
# is f(x_i, t), a function of the time as well as of the row. As coxph fits
# them, the data are expanded: row i is repeated once for every event time t
# of its stratum at which it is at risk (start_i < t <= stop_i; right-censored
# rows start at -Inf), each copy the right-censored row (t, [row i has its
# event at t]), and each event time is a stratum of its own. The partial
# likelihood of the expansion is that of the time-varying covariate, since
# a stratum's one risk set is the risk set at its time. f is evaluated once,
# on the whole expansion.
#
# Cost: the expansion has one row per (row, event time at risk) pair, up to
# n times the number of event times.

# The tt() terms of the model's terms: their variables (the frame's column
# names, "tt(age)") and their positions among the terms; NULL for none.
tt_terms <- function(terms) {
  if (!length(attr(terms, "specials")$tt)) return(NULL)
  survival::untangle.specials(terms, "tt")
}

# The transforms, one function per tt() term, from coxph's argument `tt`:
# one function (for every term) or a list of one per term; without it,
# coxph's default, the rank of x within the risk set on O'Brien's scale.
tt_functions <- function(tt, count) {
  if (is.null(tt)) tt <- obrien_ranks
  if (is.function(tt)) tt <- list(tt)
  if (!is.list(tt) || !all(vapply(tt, is.function, logical(1)))) {
    stop_arg("'tt' must be a function or a list of functions, one for each tt() term")
  }
  if (length(tt) == 1L) return(rep(tt, count))
  if (length(tt) != count) {
    stop_arg("'tt' is a list of %d functions, but the formula has %d tt() terms", length(tt), count)
  }
  tt
}

# coxph's default transform: x's ranks r within each risk set of size m,
# (r - 1/2) / (m + 1/2 - r).
obrien_ranks <- function(x, time, riskset, weights) {
  unlist(tapply(x, riskset, function(v) {
    r <- rank(v)
    (r - 0.5) / (0.5 + length(r) - r)
  }))
}

# The expanded fit's rows: `rows` the data row of each, `time` its event
# time, `status` 1 where the row has its event there, and `riskset` the
# number of its event time (the fit's stratum). The event times are numbered
# as coxph numbers them, by stratum and, within one, from the last time
# down; within a risk set the rows come by decreasing stop time, censored
# before events.
tt_expansion <- function(surv, strata) {
  counting <- identical(attr(surv, "type"), "counting")
  stop <- as.double(surv[, if (counting) "stop" else "time"])
  start <- if (counting) as.double(surv[, "start"]) else rep(-Inf, length(stop))
  status <- as.double(surv[, "status"])
  strata <- strata %||% rep(1L, length(stop))
  # each stratum's event times, ascending, all strata end to end
  events <- unique(data.frame(stratum = strata[status == 1], time = stop[status == 1]))
  events <- events[order(events$stratum, events$time), ]
  first <- match(seq_len(max(strata)), events$stratum)  # NA: a stratum without events
  count <- tabulate(events$stratum, max(strata))
  # the event times of row i's stratum in (start_i, stop_i]: k = from..to
  in_stratum <- split(seq_along(stop), strata)
  from <- to <- integer(length(stop))
  for (s in names(in_stratum)) {
    rows <- in_stratum[[s]]
    times <- events$time[events$stratum == as.integer(s)]
    from[rows] <- findInterval(start[rows], times) + 1L
    to[rows] <- findInterval(stop[rows], times)
  }
  at_risk <- pmax(to - from + 1L, 0L)
  rows <- rep.int(seq_along(stop), at_risk)
  k <- sequence(at_risk, from)
  base <- first[strata[rows]] - 1L
  time <- events$time[base + k]
  # numbered by stratum, each stratum's times from the last down
  riskset <- cumsum(c(0L, count))[strata[rows]] + count[strata[rows]] - k + 1L
  place <- integer(length(stop))
  place[order(-stop, status)] <- seq_along(stop)
  keep <- order(riskset, place[rows])
  rows <- rows[keep]
  time <- time[keep]
  list(rows = rows, time = time, status = as.double(status[rows] == 1 & stop[rows] == time),
       riskset = riskset[keep])
}

# The model frame, response and strata of the expanded data, with each tt()
# term's column replaced by its transform. `transforms` is tt_terms(),
# `functions` tt_functions().
tt_expanded <- function(mf, surv, strata, transforms, functions) {
  expansion <- tt_expansion(surv, strata)
  if (!length(expansion$rows)) {
    stop_arg("there are no events, so no event times at which to evaluate the tt() terms")
  }
  attributes <- attributes(mf)[c("terms", "na.action")]
  frame <- mf[expansion$rows, , drop = FALSE]
  attr(frame, "terms") <- attributes$terms
  surv <- survival::Surv(expansion$time, expansion$status)
  weights <- stats::model.weights(frame)
  for (i in seq_along(transforms$vars)) {
    column <- transforms$vars[i]
    value <- functions[[i]](frame[[column]], expansion$time, expansion$riskset, weights)
    if (NROW(value) != nrow(frame)) {
      stop_arg("the tt() function for '%s' returned %d values, but the expanded data have %d rows (one per row and event time at risk)",
               column, NROW(value), nrow(frame))
    }
    frame[[column]] <- value
  }
  attr(frame, "na.action") <- attributes$na.action
  list(frame = frame, surv = surv, strata = expansion$riskset)
}
