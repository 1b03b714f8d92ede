# cox_newton() on a fake evaluator of one coefficient: the log-likelihood is
# -(g - 1)^2, but the score and the information (4, whose Cholesky factor
# 2 keeps the steps exact) make each Newton step `overshoot` times the step
# to the maximum, so that the half step or smaller steps have to be taken. Each case says how the iteration must end,
# where, after how many iterations and with how many evaluations (one pass
# each, giving the log-likelihood, score and information at one point).

fake_evaluator <- function(overshoot = 1, finite_below = Inf, singular_from = Inf) {
  calls <- 0L
  value <- function(g) {
    list(loglik = if (g < finite_below) -(g - 1)^2 else NaN, score = 4 * overshoot * (1 - g))
  }
  list(evaluate = function(g) {
         calls <<- calls + 1L
         c(value(g), list(info = matrix(if (g >= singular_from) 0 else 4)))
       },
       calls = function() calls)
}

newton_cases <- list(
  list(name = "exact steps converge when a full step no longer changes the log-likelihood",
       ev = list(), iter.max = 20L, end = "converged", gamma = 1, iter = 2L, passes = 2L),
  list(name = "the iteration limit ends at the last accepted point",
       ev = list(), iter.max = 1L, end = "iterations", gamma = 1, iter = 1L, passes = 1L),
  # from 0 the full step to 3 falls; the half step to 1.5 is evaluated and taken
  list(name = "a falling full step is halved, with one evaluation for the half step",
       ev = list(overshoot = 3), iter.max = 2L, end = "iterations", gamma = 1.5, iter = 2L,
       passes = 2L),
  list(name = "a non-finite full step is halved like a falling one",
       ev = list(overshoot = 3, finite_below = 2), iter.max = 2L, end = "iterations",
       gamma = 1.5, iter = 2L, passes = 2L),
  # the steps to 10, 5 and 2.5 all fall; 1.25 is taken
  list(name = "repeated halving evaluates each halved step once",
       ev = list(overshoot = 10), iter.max = 4L, end = "iterations", gamma = 1.25, iter = 4L,
       passes = 4L),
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
    start <- fit_point(0, ev$evaluate(0))
    calls_before <- ev$calls()
    end <- cox_newton(ev$evaluate, start, TRUE, list(eps = 1e-9, iter.max = case$iter.max))
    expect_identical(end$end, case$end)
    expect_identical(end$gamma, case$gamma)
    expect_identical(end$iter, case$iter)
    expect_identical(ev$calls() - calls_before, case$passes)
    # the point returned carries its own evaluation
    expect_identical(end$loglik, -(case$gamma - 1)^2)
  })
}
