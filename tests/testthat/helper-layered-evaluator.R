# The fit's evaluation through the library's .C entries, on the layered
# rows of R/ties.R: the reference the fused pass is tested against, and a
# cox_fit_checked() that evaluates through a given evaluator.

# The fit's evaluation through the library's .C entries, on the layered rows
# of R/ties.R (Efron's layers, Breslow's carrier rows, log w in the offset,
# the correction added in R): the reference the fused pass is tested
# against. One block per stratum; an offset column first, coefficient 1
# (likscore_lik takes no offset, and 0 + offset * 1 is the offset exactly).
layered_evaluator <- function(rows) {
  n <- nrow(rows$x)
  group <- run_ids(rows$group_ends %||% seq_len(n), n)
  stratum <- run_ids(rows$stratum_ends %||% n, n)
  # the layout needs the events of a group first (merged times may not be)
  first <- order(group, -rows$status)
  rows[c("x", "status", "weights", "offset")] <- take_rows(rows[c("x", "status", "weights", "offset")], first)
  layout <- tie_layout(group, rows$status, rows$weights, stratum, rows$ties, ncol(rows$x) + 1L)
  log_weight <- if (!is.null(rows$weights)) log(rows$weights)
  correction <- tie_correction(layout, rows$x, rows$offset, log_weight)
  level <- (rows$offset %||% 0) + (log_weight %||% 0) + double(n)
  z <- cbind(level, rows$x, deparse.level = 0)[layout$rows, , drop = FALSE]
  z[, 1L] <- z[, 1L] + layout$shift
  blocks <- split_strata(z, layout$status, stratum[layout$rows])
  function(g) {
    b <- c(1, g)
    q <- length(b)
    res <- double(2L * q + 2L)
    info <- double(q * q)
    loglik <- 0
    for (blk in blocks) {
      res <- c_loglik_score(b, b, blk$x, blk$status, res)
      loglik <- loglik + res[q + 1L]
      info <- c_information(b, blk$x, blk$status, blk$zero, info)
    }
    list(loglik = loglik + correction$constant + sum(correction$x * g),
         score = res[seq_len(q)][-1L] + correction$x,
         info = matrix(info, q, q)[-1L, -1L, drop = FALSE])
  }
}

# The rows of each stratum as a block of its own; strata without events add
# nothing to any sum and are left out.
split_strata <- function(z, status, strata) {
  n <- nrow(z)
  starts <- if (is.null(strata)) 1L else which(c(TRUE, strata[-1L] != strata[-n]))
  ends <- c(starts[-1L] - 1L, n)
  blocks <- Map(function(from, to) {
    rows <- from:to
    if (all(status[rows] == 0)) return(NULL)
    if (from == 1L && to == n) return(list(x = z, status = status, zero = double(n)))
    list(x = z[rows, , drop = FALSE], status = status[rows], zero = double(length(rows)))
  }, starts, ends)
  Filter(Negate(is.null), blocks)
}

# cox_fit_checked() evaluating the fit's rows through `evaluator` (a
# function of the rows returning the evaluation at a coefficient vector) in
# place of the fused pass.
fit_checked_with <- function(evaluator) {
  fitter <- cox_fit_checked
  environment(fitter) <- list2env(list(fused_evaluator = evaluator),
                                  parent = environment(cox_fit_checked))
  fitter
}
