# Tied event times for the library's kernels, by Breslow's or Efron's method,
# with case weights. The kernels take no times: the risk set of a row is that
# row and every row after it, and a row's status multiplies its term. So ties
# are expressed by the rows and status weights the kernels are handed.
#
# Rows go in time_order(). A group is the rows of one stratum at one time t:
# d events with case weights w_i (sum W), the rest censored at t; A is the
# weighted risk w exp(eta) of the group's censored rows and of every later
# row, T = sum over the group's events of w_i exp(eta_i). The risk sums hold
# w exp(eta) because log w is added to every row's offset.
#
# Breslow: each event's term is w_i (eta_i - log(A + T)). The group's first
# row (an event: events sort first) carries the status weight W, the others
# 0; its suffix holds the whole group, so the kernel adds
#   W (eta'_first - log(A + T)),   eta'_first = eta_first + log w_first.
# Efron: the k-th event's denominator (k = 0 ... d-1) is A + (1 - k/d) T,
# each with weight W/d. A group with d >= 2 becomes d layers, each holding the
# d events with log(1/d) added to their offsets, then the censored rows. The
# suffix from the first row of layer k holds d - k layers, (1 - k/d) T, and
# A; that row carries status weight W/d, every other row 0, so the kernel adds
#   sum over k of (W/d) (eta'_first - log(A + (1 - k/d) T)),
#   eta'_first = eta_first + log w_first - log d.
# A group of one event is the same under both methods.
#
# In both, the kernel's log-likelihood misses sum_i w_i eta_i - W eta'_first
# per group (with eta' the kernel's linear predictor, offsets included):
# tie_correction() adds it. It is linear in the coefficients, x'beta plus a
# constant, so the score gains its x part and the information nothing.
# Efron's layers add sum d (d - 1) rows: at most efron_cells numbers may be
# laid out, past which ties = "breslow" (no extra rows) is the way.

efron_cells <- 1e8  # 800 MB of doubles, and within the 2^31 - 1 that .C passes

# The layout of rows in time_order(), with statuses 0/1 and positive case
# weights (NULL: all 1). `rows` are positions of the sorted rows, in the
# order passed to the kernels (Efron repeats events), with their status
# weights and the offset each gains (Efron's log(1/d), as -log(d)). The events (`event`, their
# `weight`) are described with the group they fall in (`group`, numbering
# the groups with events 1, 2, ...), and each such group by its carrier
# (`first`, the sorted row of its first event), the status weight it
# carries in all (`carried`) and that row's added offset (`first_shift`).
tie_layout <- function(time, status, weight, strata, ties, columns) {
  n <- length(time)
  starts <- c(TRUE, time[-1L] != time[-n])
  if (!is.null(strata)) starts <- starts | c(TRUE, strata[-1L] != strata[-n])
  group <- cumsum(starts)
  event <- which(status != 0)
  new_group <- !duplicated(group[event])
  with_events <- group[event][new_group]
  first <- which(starts)[with_events]
  index <- cumsum(new_group)
  d <- tabulate(index, length(first))
  total <- if (is.null(weight)) as.double(d) else
    unname(rowsum(weight[event], index, reorder = FALSE)[, 1L])
  layered <- if (ties == "efron") which(d >= 2L) else integer(0)
  # the status weight of each carrier row, their sum and the carrier's offset
  per_carrier <- total
  per_carrier[layered] <- total[layered] / d[layered]
  carried <- total
  carried[layered] <- d[layered] * per_carrier[layered]
  first_shift <- double(length(d))
  first_shift[layered] <- -log(d[layered])
  c(list(event = event, group = index,
         weight = if (is.null(weight)) rep(1, length(event)) else weight[event],
         first = first, carried = carried, first_shift = first_shift),
    layout_rows(which(starts), n, with_events, d, layered, per_carrier, columns))
}

# The rows as runs of consecutive sorted rows: a group is one run, unless it
# is `layered` (an index into `with_events`, the groups with events): then
# it is d runs of its d events (they sort first), then the run of its
# censored rows. The first row of a group with events, and of each layer,
# carries `per_carrier`; the rows of a layer gain -log(d).
layout_rows <- function(group_start, n, with_events, d, layered, per_carrier, columns) {
  size <- diff(c(group_start, n + 1L))
  in_layers <- integer(length(size))  # d of each layered group, else 0
  in_layers[with_events[layered]] <- d[layered]
  runs <- rep(1L, length(size))
  runs[with_events[layered]] <- d[layered] + 1L
  run_group <- rep(seq_along(size), runs)
  k <- sequence(runs) - 1L
  run_d <- in_layers[run_group]
  is_layer <- k < run_d
  is_tail <- run_d > 0L & k == run_d
  from <- group_start[run_group] + is_tail * run_d
  len <- size[run_group]
  len[is_layer] <- run_d[is_layer]
  len[is_tail] <- (len - run_d)[is_tail]
  if (length(layered)) check_efron_size(sum(as.double(len)), columns)
  rows <- sequence(len, from)
  carries <- double(length(size))
  carries[with_events] <- per_carrier
  carrier <- which(is_layer | (run_d == 0L & carries[run_group] > 0))
  status <- double(length(rows))
  status[cumsum(c(1L, len))[carrier]] <- carries[run_group[carrier]]
  shift <- double(length(len))
  shift[is_layer] <- -log(run_d[is_layer])
  list(rows = rows, status = status, shift = rep(shift, len))
}

check_efron_size <- function(rows, columns) {
  if (rows * max(columns, 1L) > efron_cells) {
    stop_arg(paste("Efron's method repeats each group of d tied events d times: here %.0f rows",
                   "of %d columns, more than the %.0e numbers it may lay out; use",
                   "ties = \"breslow\", which needs no extra rows"), rows, columns, efron_cells)
  }
}

# What the kernels leave out of the log-likelihood (see above), as
# list(x = its coefficient vector, constant): for each group,
# sum_i w_i eta_i - carried * eta'_first with `z` the sorted covariates and
# `offset` the sorted offsets before log w (NULL for none), `log_weight` the
# sorted log w (NULL for none).
tie_correction <- function(layout, z, offset = NULL, log_weight = NULL) {
  w <- layout$weight
  # a group of one event is its own carrier: its x parts cancel exactly, and
  # only the groups of tied events are summed
  tied <- tabulate(layout$group, length(layout$first)) > 1L
  x <- double(ncol(z))
  if (any(tied)) {
    of_tied <- tied[layout$group]
    x <- unname(colSums(rowsum(z[layout$event[of_tied], , drop = FALSE] * w[of_tied],
                               layout$group[of_tied], reorder = FALSE) -
                          layout$carried[tied] * z[layout$first[tied], , drop = FALSE]))
  }
  own <- if (!is.null(offset)) rowsum(offset[layout$event] * w, layout$group, reorder = FALSE)[, 1L]
  carried_offset <- layout$first_shift + (if (is.null(offset)) 0 else offset[layout$first]) +
    (if (is.null(log_weight)) 0 else log_weight[layout$first])
  list(x = x, constant = sum((own %||% 0) - layout$carried * carried_offset))
}

# The wrappers' rows for the kernels when times are given: sorted, laid out
# for `ties` with case `weights` (NULL: all 1; rows of weight 0 left out),
# and the correction to add (NULL when the layout is the sorted data itself:
# no tied events and no weights). `offset` may be NULL (likscore_lik takes
# none): an offset the layout needs then becomes a first column of x
# (`lead`), whose coefficient is 1.
tie_rows <- function(x, status, offset, time, weights, ties) {
  sorted <- list(x = x, status = status, offset = offset, time = time, weights = weights)
  if (!is.null(weights) && any(weights == 0)) sorted <- take_rows(sorted, weights > 0)
  # rows in strictly ascending time need no sorting, nor a copy of x
  if (is.unsorted(sorted$time, strictly = TRUE)) {
    ord <- time_order(sorted$time, sorted$status)
    if (!identical(ord, seq_along(ord))) sorted <- take_rows(sorted, ord)
  }
  layout <- tie_layout(sorted$time, sorted$status, sorted$weights, NULL, ties, ncol(x) + 1L)
  if (is.null(sorted$weights) && identical(layout$rows, seq_along(sorted$time)) &&
      identical(layout$status, sorted$status)) {
    return(list(x = sorted$x, status = sorted$status, offset = sorted$offset, correction = NULL,
                lead = FALSE))
  }
  log_weight <- if (!is.null(sorted$weights)) log(sorted$weights)
  correction <- tie_correction(layout, sorted$x, sorted$offset, log_weight)
  shift <- layout$shift + (if (is.null(log_weight)) 0 else log_weight[layout$rows])
  x <- sorted$x[layout$rows, , drop = FALSE]
  lead <- is.null(sorted$offset) && any(shift != 0)
  if (lead) x <- cbind(shift, x, deparse.level = 0)
  offset <- if (!is.null(sorted$offset)) sorted$offset[layout$rows] + shift
  list(x = x, status = layout$status, offset = offset, correction = correction, lead = lead)
}

# The kernels' log-likelihood and score with what the layout leaves out.
corrected_loglik <- function(loglik, correction, beta) {
  if (is.null(correction)) loglik else loglik + correction$constant + sum(correction$x * beta)
}

corrected_score <- function(score, correction) {
  if (is.null(correction)) score else score + correction$x
}
