# cox_fit against survival::coxph with Breslow's method on data without tied
# event times (timefix off, so coxph merges no nearly equal times).

simulated <- local({
  set.seed(20261222)
  n <- 400
  d <- data.frame(x1 = rnorm(n), x2 = runif(n, -1, 1),
                  grp = factor(sample(c("lo", "mid", "hi"), n, TRUE)),
                  site = sample(1:4, n, TRUE), dose = rnorm(n, sd = 0.5))
  lp <- 0.7 * d$x1 - 0.4 * d$x2 + 0.3 * (d$grp == "hi") + d$dose
  event <- rexp(n, exp(lp) * d$site / 2)
  cens <- rexp(n, 0.8)
  d$time <- pmin(event, cens)
  d$status <- as.numeric(event <= cens)
  d$x1[c(5, 17)] <- NA
  stopifnot(!anyDuplicated(d$time))
  # the same times as ranks of the event times: each event at a rank of its
  # own, each censored row tied with the last event before it (at risk there
  # and no later, as before), in the rows' random order
  d$tied_time <- findInterval(d$time, sort(d$time[d$status == 1]))
  first_at <- tapply(d$status, d$tied_time, function(s) s[1])
  stopifnot(any(first_at == 0 & tapply(d$status, d$tied_time, max) == 1))
  # covariates on very different scales: an age in days (sd about 2,000)
  # beside a 0/1 covariate, and spreads of 1e-4 and 1e4
  d$days <- round(365.25 * (50 + 10 * d$x2))
  d$hi <- as.numeric(d$grp == "hi")
  d$tiny <- 1e-4 * d$x2
  d$large <- 1e4 * d$dose
  d
})

# survival is not attached here: the formula finds Surv() and strata() in an
# environment of its own (cox_fit needs no such help).
reference <- function(formula, ...) {
  environment(formula) <- list2env(list(Surv = survival::Surv, strata = survival::strata),
                                   parent = environment(formula))
  survival::coxph(formula, simulated, ties = "breslow",
                  control = survival::coxph.control(timefix = FALSE), ...)
}

models <- list(
  plain = Surv(time, status) ~ x1 + x2 + grp,
  strata = Surv(time, status) ~ x1 + x2 + grp + strata(site),
  offset = Surv(time, status) ~ x1 + x2 + offset(dose),
  "strata and offset" = Surv(time, status) ~ x1 + grp + offset(dose) + strata(site),
  "two strata terms" = Surv(time, status) ~ x2 + strata(site) + strata(grp),
  interaction = Surv(time, status) ~ x1 * x2 + grp,
  "events tied with censored rows" = Surv(tied_time, status) ~ x1 + x2 + grp,
  "events tied with censored rows, strata" = Surv(tied_time, status) ~ x1 + grp + strata(site),
  "days beside 0/1" = Surv(time, status) ~ days + hi,
  "1e-4 beside 1e4" = Surv(time, status) ~ tiny + large + x1
)

# coxph's Wald test inverts the variance of the covariates as given, with a
# relative tolerance that sets aside the direction of a 1e4 covariate beside
# a 1e-4 one; on the same model with unit-scale covariates it gives the
# Wald test (and score test) of the model as cox_fit does.
unit_scale <- list("1e-4 beside 1e4" = Surv(time, status) ~ I(tiny * 1e4) + I(large * 1e-4) + x1)

for (label in names(models)) {
  test_that(paste("cox_fit matches coxph:", label), {
    fit <- cox_fit(models[[label]], simulated)
    ref <- reference(models[[label]])
    expect_equal(coef(fit), coef(ref), tolerance = 1e-8)
    expect_equal(sqrt(diag(vcov(fit))), sqrt(diag(vcov(ref))), tolerance = 1e-6)
    expect_equal(unname(vcov(fit)), unname(vcov(ref)), tolerance = 1e-6)
    expect_equal(fit$loglik, ref$loglik, tolerance = 1e-10)
    tests <- if (is.null(unit_scale[[label]])) ref else reference(unit_scale[[label]])
    expect_equal(c(fit$score, fit$wald.test), unname(c(tests$score, tests$wald.test)),
                 tolerance = 1e-6)
    expect_identical(fit$iter, ref$iter)
    expect_identical(c(fit$n, fit$nevent), c(ref$n, ref$nevent))
    expect_true(fit$converged)
  })
}

test_that("numeric covariates are read from the frame's columns with the model matrix's bits", {
  d <- transform(simulated, site = as.integer(site))
  columns <- cox_fit(Surv(tied_time, status) ~ x1 + days + site + offset(dose), d)
  matrix <- cox_fit(Surv(tied_time, status) ~ I(x1) + I(days) + I(site) + offset(dose), d)
  for (part in c("coefficients", "var", "loglik", "linear.predictors", "means", "residuals")) {
    expect_identical(unname(columns[[part]]), unname(matrix[[part]]), label = part)
  }
  expect_identical(names(coef(columns)), c("x1", "days", "site"))
  bad <- transform(d, days = replace(days, 3L, Inf))
  expect_error(cox_fit(Surv(time, status) ~ x2 + days, bad),
               "covariate 'days' has an infinite value in row \"3\" of the data")
})

test_that("initial values, subset and na.action pass through as for coxph", {
  f <- Surv(time, status) ~ x1 + x2
  fit <- cox_fit(f, simulated, subset = site != 2, init = c(0.5, 0.1))
  ref <- survival::coxph(survival::Surv(time, status) ~ x1 + x2, simulated, subset = site != 2,
                         init = c(0.5, 0.1), ties = "breslow",
                         control = survival::coxph.control(timefix = FALSE))
  expect_equal(coef(fit), coef(ref), tolerance = 1e-8)
  expect_equal(c(fit$loglik, fit$score, fit$wald.test),
               c(ref$loglik, ref$score, ref$wald.test), tolerance = 1e-8)
  expect_identical(fit$na.action, ref$na.action)
  expect_error(cox_fit(f, simulated, na.action = na.fail), "missing values")
})

test_that("from a far start the fit still reaches coxph's", {
  for (init in list(c(8, -8), c(-6, 10))) {
    f <- Surv(time, status) ~ x1 + x2
    fit <- cox_fit(f, simulated, init = init)
    ref <- reference(f, init = init)
    expect_true(fit$converged)
    expect_equal(coef(fit), coef(ref), tolerance = 1e-8)
    expect_equal(sqrt(diag(vcov(fit))), sqrt(diag(vcov(ref))), tolerance = 1e-6)
    expect_equal(fit$loglik, ref$loglik, tolerance = 1e-10)
  }
})

test_that("a '.' stands for the other columns of data, less those of strata() and offset()", {
  d <- simulated[c("time", "status", "x1", "x2", "grp", "site", "dose")]
  cases <- list(
    list(Surv(time, status) ~ ., Surv(time, status) ~ x1 + x2 + grp + site + dose),
    list(Surv(time, status) ~ . + strata(site) + offset(dose),
         Surv(time, status) ~ x1 + x2 + grp + strata(site) + offset(dose)),
    list(Surv(time, status) ~ . - grp, Surv(time, status) ~ x1 + x2 + site + dose))
  for (case in cases) {
    fit <- cox_fit(case[[1]], d)
    expect_identical(names(coef(fit)), names(coef(cox_fit(case[[2]], d))))
    expect_equal(coef(fit), coef(reference(case[[2]])), tolerance = 1e-8)
  }
})

test_that("iter.max = 0 evaluates the model at init, as coxph does", {
  f <- Surv(time, status) ~ x1 + x2 + grp
  fit <- cox_fit(f, simulated, init = c(0.2, 0, 0.1, -0.1), control = cox_control(iter.max = 0))
  ref <- survival::coxph(survival::Surv(time, status) ~ x1 + x2 + grp, simulated,
                         init = c(0.2, 0, 0.1, -0.1), ties = "breslow",
                         control = survival::coxph.control(timefix = FALSE, iter.max = 0))
  expect_equal(coef(fit), coef(ref), tolerance = 1e-12)
  expect_equal(vcov(fit), vcov(ref), tolerance = 1e-8)
  expect_equal(fit$score, ref$score, tolerance = 1e-8)
})

test_that("summary and logLik give coxph's tables and tests", {
  f <- Surv(time, status) ~ x1 + x2 + grp + strata(site)
  fit <- summary(cox_fit(f, simulated))
  ref <- summary(reference(f))
  expect_equal(fit$coefficients, ref$coefficients, tolerance = 1e-6)
  expect_equal(fit$conf.int, ref$conf.int, tolerance = 1e-6)
  # coxph's summary rounds its Wald statistic to two decimals, as does
  # cox_fit's: compare them with its fit's own
  model <- reference(f)
  expect_equal(unname(c(fit$logtest[["test"]], fit$waldtest[["test"]], fit$sctest[["test"]])),
               unname(c(2 * diff(model$loglik), round(model$wald.test, 2), model$score)),
               tolerance = 1e-8)
  for (test in c("logtest", "waldtest", "sctest")) {
    expect_identical(fit[[test]][["df"]], ref[[test]][["df"]])
    expect_equal(fit[[test]][["pvalue"]], ref[[test]][["pvalue"]], tolerance = 1e-3)
  }
  expect_equal(logLik(cox_fit(f, simulated)), logLik(reference(f)), tolerance = 1e-10)
  expect_identical(nobs(cox_fit(f, simulated)), reference(f)$nevent)
})

test_that("print and summary show the coefficient table and the tests", {
  fit <- cox_fit(Surv(time, status) ~ x1 + grp, simulated)
  expect_output(print(fit), "coef exp\\(coef\\) se\\(coef\\)")
  expect_output(print(fit), "Likelihood ratio test=.* on 3 df")
  expect_output(print(fit), "n= 398, number of events= ")
  expect_output(print(summary(fit)), "Score \\(logrank\\) test = ")
  expect_output(print(summary(fit)), "lower .95 upper .95")
  expect_output(print(cox_fit(Surv(time, status) ~ strata(site), simulated)), "Null model")
})

test_that("Surv and strata need not be attached, and survival:: works too", {
  f <- survival::Surv(time, status) ~ x1 + survival::strata(site)
  environment(f) <- new.env(parent = baseenv())
  fit <- cox_fit(f, simulated)
  ref <- reference(Surv(time, status) ~ x1 + strata(site))
  expect_equal(coef(fit), coef(ref), tolerance = 1e-8)
})
