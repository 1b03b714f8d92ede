# Newton-Raphson for the Cox partial likelihood, with step-halving, on the
# rows of fit_rows(). Each point tried costs one backward pass over the
# rows, all strata in one call, which gives the log-likelihood, the score
# and the information there together (newton_pass()): a step that is
# accepted has its information already, and a halving costs one pass.
#
# The iteration is the classic one: from an accepted point, try the full
# step; if the log-likelihood fell, halve the step and count the try as an
# iteration; stop when a full (not halved) step changes the log-likelihood
# by a relative amount of at most eps.

# Solves info[active, active] %*% step = score[active]; NULL when the
# information there is not positive definite or the step is not finite.
newton_step <- function(info, score, active) {
  chol_info <- tryCatch(chol(info[active, active, drop = FALSE]), error = function(e) NULL)
  if (is.null(chol_info)) return(NULL)
  step <- double(length(score))
  step[active] <- backsolve(chol_info, backsolve(chol_info, score[active], transpose = TRUE))
  if (all(is.finite(step))) step else NULL
}

loglik_converged <- function(old, new, eps) old == new || abs(1 - old / new) <= eps

# The point `gamma` with its evaluation `e`.
fit_point <- function(gamma, e) list(gamma = gamma, loglik = e$loglik, score = e$score, info = e$info)

# `start` is an accepted point (gamma, loglik, score, info), `evaluate` an
# evaluator. Returns the last accepted point with the iteration count and
# how the iteration ended: "converged", "iterations" (limit reached) or
# "singular" (no Newton step).
cox_newton <- function(evaluate, start, active, control) {
  cur <- start
  iter <- 0L
  step <- newton_step(cur$info, cur$score, active)
  if (is.null(step)) return(c(cur, iter = iter, end = "singular"))
  trial <- cur$gamma + step
  halving <- FALSE
  while (iter < control$iter.max) {
    iter <- iter + 1L
    e <- evaluate(trial)
    finite <- is.finite(e$loglik)
    if (!halving && finite && loglik_converged(cur$loglik, e$loglik, control$eps)) {
      return(c(fit_point(trial, e), iter = iter, end = "converged"))
    }
    if (!finite || e$loglik < cur$loglik) {
      halving <- TRUE
      trial <- (cur$gamma + trial) / 2
      next
    }
    halving <- FALSE
    cur <- fit_point(trial, e)
    step <- newton_step(cur$info, cur$score, active)
    if (is.null(step)) return(c(cur, iter = iter, end = "singular"))
    trial <- cur$gamma + step
  }
  c(cur, iter = iter, end = "iterations")
}
