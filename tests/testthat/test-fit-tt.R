# cox_fit with tt() terms, fitted on the data expanded at each event time,
# against survival::coxph on lung, veteran and pbc; and the expansion of
# (start, stop] data with strata, against the plain fit it must reproduce.

library(survival)

log_time <- function(x, t, ...) x * log(t + 20)
pbc_weights <- rep(c(1, 2.5, 0.5), length.out = nrow(pbc))
veteran_split <- survSplit(Surv(time, status) ~ ., data = veteran, cut = c(60, 150),
                           episode = "period")

tt_cases <- list(
  list(name = "lung", data = lung, tt = log_time,
       formula = Surv(time, status) ~ ph.ecog + tt(age)),
  list(name = "lung, strata, Breslow", data = lung, tt = log_time, ties = "breslow",
       formula = Surv(time, status) ~ ph.ecog + tt(age) + strata(sex)),
  list(name = "lung, coxph's default transform (ranks in the risk set)", data = lung,
       formula = Surv(time, status) ~ ph.ecog + tt(age)),
  list(name = "veteran, strata", data = veteran, tt = function(x, t, ...) x * log(t),
       formula = Surv(time, status) ~ trt + tt(karno) + strata(celltype)),
  list(name = "pbc, two terms with their own transforms, weights", data = pbc,
       weights = pbc_weights, tt = list(function(x, t, ...) x * t / 365, function(x, t, ...) pmin(x, t / 1000)),
       formula = Surv(time, status == 2) ~ log(bili) + tt(age) + tt(albumin)),
  list(name = "pbc, clusters, Breslow", data = pbc, tt = function(x, t, ...) x * log(t), ties = "breslow",
       formula = Surv(time, status == 2) ~ log(bili) + tt(age) + cluster(id)),
  list(name = "veteran split into (start, stop] rows", data = veteran_split,
       tt = function(x, t, ...) x * log(t),
       formula = Surv(tstart, time, status) ~ trt + tt(karno))
)

fit_both <- function(case) {
  args <- case[setdiff(names(case), "name")]
  list(ours = do.call(cox_fit, args), theirs = do.call(coxph, args))
}

relative <- function(a, b) max(abs(a / b - 1))

test_that("cox_fit agrees with coxph on tt() terms", {
  for (case in tt_cases) {
    fits <- fit_both(case)
    ours <- fits$ours
    theirs <- fits$theirs
    expect_identical(names(coef(ours)), names(coef(theirs)), label = case$name)
    expect_lt(relative(coef(ours), coef(theirs)), 1e-10, label = case$name)
    expect_lt(relative(sqrt(diag(vcov(ours))), sqrt(diag(vcov(theirs)))), 1e-10, label = case$name)
    expect_equal(ours$loglik, theirs$loglik, tolerance = 1e-12, label = case$name)
    if (!is.null(theirs$naive.var)) {
      expect_equal(ours$naive.var, theirs$naive.var, tolerance = 1e-10, label = case$name)
    }
    expect_identical(c(ours$n, ours$nevent), c(theirs$n, theirs$nevent), label = case$name)
    # the expanded rows; coxph orders the rows of a risk set of (start, stop]
    # data by its own sweep, so both are compared in one order
    ordered <- function(fit) {
      at <- order(fit$y[, 1L], fit$y[, 2L], fit$linear.predictors)
      list(unclass(fit$y)[at, ], unname(fit$linear.predictors)[at], unname(fit$residuals)[at])
    }
    expect_equal(ordered(ours), ordered(theirs), tolerance = 1e-10, label = case$name)
    expect_equal(ours$concordance, theirs$concordance, tolerance = 1e-10, label = case$name)
  }
})

test_that("the expansion of (start, stop] rows keeps each risk set to its stratum", {
  # an identity transform must give the plain fit; coxph's expansion of
  # stratified (start, stop] data puts other strata's rows in its risk sets
  plain <- cox_fit(Surv(tstart, time, status) ~ trt + karno + strata(celltype), veteran_split)
  expanded <- cox_fit(Surv(tstart, time, status) ~ trt + tt(karno) + strata(celltype),
                      veteran_split, tt = function(x, ...) x)
  expect_equal(unname(coef(expanded)), unname(coef(plain)), tolerance = 1e-12)
  expect_equal(expanded$var, plain$var, tolerance = 1e-10)
  right <- cox_fit(Surv(time, status) ~ trt + tt(karno) + strata(celltype), veteran,
                   tt = function(x, ...) x)
  expect_equal(coef(expanded), coef(right), tolerance = 1e-12)
})

test_that("print and summary work on tt() fits; anova of one is refused", {
  fits <- fit_both(tt_cases[[2L]])
  expect_equal(summary(fits$ours)$coefficients, summary(fits$theirs)$coefficients,
               tolerance = 1e-10)
  expect_output(print(fits$ours), "tt(age)", fixed = TRUE)
  # coxph's anova refits the sub-models on the rows as read, not expanded
  expect_error(anova(fits$ours), "no anova table of one fit with tt() terms", fixed = TRUE)
  x_fit <- cox_fit(tt_cases[[2L]]$formula, lung, tt = log_time, x = TRUE)
  x_theirs <- coxph(tt_cases[[2L]]$formula, lung, tt = log_time, x = TRUE)
  expect_equal(unname(x_fit$x), unname(x_theirs$x))
  expect_equal(x_fit$strata, x_theirs$strata)
})
