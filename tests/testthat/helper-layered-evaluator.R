# The fit's evaluation through the library's .C entries, on the layered
# rows of R/ties.R: the reference the fused pass is tested against; the
# fused pass as an evaluator of the same form; and a reference fit in R
# (Newton-Raphson with step-halving on either) that the compiled fit
# (newton_fit()) is tested against.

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

# The evaluation of the fit's rows at a coefficient vector g through the
# fused pass: list(loglik, score, info).
fused_evaluator <- function(rows) {
  force(rows)
  function(g) {
    newton_pass(g, rows$x, rows$status, rows$weights, rows$offset, rows$group_ends,
                rows$stratum_ends, rows$ties, rows$threads %||% 1L)
  }
}

# Solves info[active, active] %*% step = score[active] with R's chol() and
# backsolve(); NULL when the information there is not positive definite or
# the step is not finite.
reference_step <- function(info, score, active) {
  chol_info <- tryCatch(chol(info[active, active, drop = FALSE]), error = function(e) NULL)
  if (is.null(chol_info)) return(NULL)
  step <- double(length(score))
  step[active] <- backsolve(chol_info, backsolve(chol_info, score[active], transpose = TRUE))
  if (all(is.finite(step))) step else NULL
}

# Newton-Raphson with step-halving in R, every coefficient estimable, from
# `init` through `evaluate`: list(coefficients, loglik (start, end), iter,
# end, var, halvings). From an accepted point the full step is tried; if the
# log-likelihood falls (or is not finite) the trial is halved towards it,
# each try an iteration; a full step that changes the log-likelihood by a
# relative eps at most converges.
reference_fit <- function(evaluate, init, control = cox_control()) {
  halvings <- 0L
  at <- function(g) c(list(gamma = g), evaluate(g))
  cur <- start <- at(init)
  active <- rep(TRUE, length(init))
  iter <- 0L
  end <- "iterations"
  step <- reference_step(cur$info, cur$score, active)
  halving <- FALSE
  trial <- if (!is.null(step)) cur$gamma + step
  while (!is.null(step) && iter < control$iter.max) {
    iter <- iter + 1L
    e <- at(trial)
    finite <- is.finite(e$loglik)
    if (!halving && finite &&
        (cur$loglik == e$loglik || abs(1 - cur$loglik / e$loglik) <= control$eps)) {
      cur <- e
      end <- "converged"
      break
    }
    if (!finite || e$loglik < cur$loglik) {
      halving <- TRUE
      halvings <- halvings + 1L
      trial <- (cur$gamma + trial) / 2
      next
    }
    halving <- FALSE
    cur <- e
    step <- reference_step(cur$info, cur$score, active)
    if (is.null(step)) end <- "singular" else trial <- cur$gamma + step
  }
  list(coefficients = cur$gamma, loglik = c(start$loglik, cur$loglik), iter = iter, end = end,
       var = chol2inv(chol(cur$info)), halvings = halvings)
}
