# cox_newton() on a fake evaluator of one coefficient: the log-likelihood is
# -(g - 1)^2, but the score and the information (4, whose Cholesky factor
# 2 keeps the steps exact) make each Newton step `overshoot` times the step
# to the maximum, so that the half step or smaller steps have to be taken. Each case says how the iteration must end,
# where, after how many iterations and with how many paired passes (a pass
# evaluates the full step and the half step together).

fake_evaluator <- function(overshoot = 1, finite_below = Inf, singular_from = Inf) {
  calls <- 0L
  value <- function(g) {
    list(loglik = if (g < finite_below) -(g - 1)^2 else NaN, score = 4 * overshoot * (1 - g))
  }
  list(pair = function(g1, g2) {
         calls <<- calls + 1L
         list(value(g1), value(g2))
       },
       information = function(g) matrix(if (g >= singular_from) 0 else 4),
       calls = function() calls)
}

newton_cases <- list(
  list(name = "exact steps converge when a full step no longer changes the log-likelihood",
       ev = list(), iter.max = 20L, end = "converged", gamma = 1, iter = 2L, passes = 2L),
  list(name = "the iteration limit ends at the last accepted point",
       ev = list(), iter.max = 1L, end = "iterations", gamma = 1, iter = 1L, passes = 1L),
  # from 0 the full step to 3 falls; the half step to 1.5, evaluated with it, is
  # taken without a pass of its own
  list(name = "a falling full step reuses the half step's evaluation",
       ev = list(overshoot = 3), iter.max = 2L, end = "iterations", gamma = 1.5, iter = 2L,
       passes = 1L),
  list(name = "a non-finite full step is halved like a falling one",
       ev = list(overshoot = 3, finite_below = 2), iter.max = 2L, end = "iterations",
       gamma = 1.5, iter = 2L, passes = 1L),
  # full step to 10 and half step to 5 both fall; 2.5 needs a new pass (with
  # 1.25), and 1.25 is taken from it
  list(name = "repeated halving makes a new pass for the quarter step",
       ev = list(overshoot = 10), iter.max = 4L, end = "iterations", gamma = 1.25, iter = 4L,
       passes = 2L),
  list(name = "an information singular at an accepted point ends the iteration there",
       ev = list(singular_from = 0.5), iter.max = 20L, end = "singular", gamma = 1, iter = 1L,
       passes = 1L),
  list(name = "an information singular at the start takes no step",
       ev = list(singular_from = -1), iter.max = 20L, end = "singular", gamma = 0, iter = 0L,
       passes = 0L)
)

for (case in newton_cases) {
  test_that(paste("cox_newton:", case$name), {
    ev <- do.call(fake_evaluator, case$ev)
    start <- c(list(gamma = 0), ev$pair(0, 0)[[1L]], list(info = ev$information(0)))
    calls_before <- ev$calls()
    end <- cox_newton(ev, start, TRUE, list(eps = 1e-9, iter.max = case$iter.max))
    expect_identical(end$end, case$end)
    expect_identical(end$gamma, case$gamma)
    expect_identical(end$iter, case$iter)
    expect_identical(ev$calls() - calls_before, case$passes)
    # the point returned carries its own evaluation
    expect_identical(end$loglik, -(case$gamma - 1)^2)
  })
}
