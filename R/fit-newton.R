# Newton-Raphson for the Cox partial likelihood, with step-halving, on the
# blocks of strata_blocks(). Each step costs two passes over the data: one
# likscore_lik call gives log-likelihood and score at the full Newton step
# and at the half step together, so a halving usually needs no pass of its
# own, and one info_lik call gives the information where the step lands.
#
# The iteration is the classic one: from an accepted point, try the full
# step; if the log-likelihood fell, halve the step and count the try as an
# iteration; stop when a full (not halved) step changes the log-likelihood
# by a relative amount of at most eps.

# Log-likelihood, score and information of the blocks, strata added up, with
# what the tie layout's kernels leave out (`correction`, from
# tie_correction(): linear in the coefficients, so the information needs
# none). The coefficient vectors `g` exclude the offset column's fixed 1.
cox_evaluator <- function(blocks, has_offset, correction = list(x = 0, constant = 0)) {
  lead <- if (has_offset) 1 else numeric(0)
  own <- function(v) if (has_offset) v[-1L] else v
  pair <- function(g1, g2) {
    b1 <- c(lead, g1)
    b2 <- c(lead, g2)
    q <- length(b1)
    res <- double(2L * q + 2L)
    loglik <- c(0, 0)
    for (b in blocks) {
      res <- c_loglik_score(b1, b2, b$x, b$status, res)
      loglik <- loglik + res[c(q + 1L, 2L * q + 2L)]
    }
    first <- seq_len(q)
    missed <- correction$constant + c(sum(correction$x * g1), sum(correction$x * g2))
    list(list(loglik = loglik[1L] + missed[1L], score = own(res[first]) + correction$x),
         list(loglik = loglik[2L] + missed[2L], score = own(res[q + 1L + first]) + correction$x))
  }
  information <- function(g) {
    b <- c(lead, g)
    q <- length(b)
    info <- double(q * q)
    for (blk in blocks) info <- c_information(b, blk$x, blk$status, blk$zero, info)
    info <- matrix(info, q, q)
    if (has_offset) info[-1L, -1L, drop = FALSE] else info
  }
  list(pair = pair, information = information)
}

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

# `start` is an accepted point (gamma, loglik, score, info). Returns the last
# accepted point with the iteration count and how the iteration ended:
# "converged", "iterations" (limit reached) or "singular" (no Newton step).
cox_newton <- function(ev, start, active, control) {
  cur <- start
  iter <- 0L
  step <- newton_step(cur$info, cur$score, active)
  if (is.null(step)) return(c(cur, iter = iter, end = "singular"))
  trial <- cur$gamma + step
  halving <- FALSE
  pending <- NULL  # the half step's evaluation, made with the full step's
  while (iter < control$iter.max) {
    iter <- iter + 1L
    if (is.null(pending)) {
      half <- (cur$gamma + trial) / 2
      both <- ev$pair(trial, half)
      e <- both[[1L]]
      pending <- list(gamma = half, eval = both[[2L]])
    } else {
      e <- pending$eval
      pending <- NULL
    }
    finite <- is.finite(e$loglik)
    if (!halving && finite && loglik_converged(cur$loglik, e$loglik, control$eps)) {
      cur <- accept(ev, trial, e)
      return(c(cur, iter = iter, end = "converged"))
    }
    if (!finite || e$loglik < cur$loglik) {
      halving <- TRUE
      trial <- if (is.null(pending)) (cur$gamma + trial) / 2 else pending$gamma
      next
    }
    halving <- FALSE
    pending <- NULL
    cur <- accept(ev, trial, e)
    step <- newton_step(cur$info, cur$score, active)
    if (is.null(step)) return(c(cur, iter = iter, end = "singular"))
    trial <- cur$gamma + step
  }
  c(cur, iter = iter, end = "iterations")
}

accept <- function(ev, gamma, e) {
  list(gamma = gamma, loglik = e$loglik, score = e$score, info = ev$information(gamma))
}
