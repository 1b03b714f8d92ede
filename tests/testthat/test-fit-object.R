# The fit object of cox_fit against coxph's, component by component, on the
# models whose objects are out of the ordinary: an aliased coefficient, no
# iteration from given initial values, a factor level left without rows,
# null models, strata() before other terms. Each case is a coxph call as its
# users write it; cox_fit gets the same call, with its own control where
# the case sets one.

# as for a coxph user who has attached survival
Surv <- survival::Surv
strata <- survival::strata

object_data <- local({
  d <- survival::lung
  d$age2 <- 2 * d$age
  d$ecog <- factor(d$ph.ecog)
  d
})

object_cases <- list(
  aliased = list(
    ref = quote(survival::coxph(Surv(time, status) ~ age + age2 + sex, object_data))),
  "iter.max = 0 at init with an aliased column" = list(
    ref = quote(survival::coxph(Surv(time, status) ~ age + age2 + sex, object_data,
                                init = c(0.01, 0.02, -0.5), iter.max = 0)),
    fit = quote(cox_fit(Surv(time, status) ~ age + age2 + sex, object_data,
                        init = c(0.01, 0.02, -0.5), control = cox_control(iter.max = 0)))),
  "iter.max = 0 at init with a constant column" = list(
    ref = quote(survival::coxph(Surv(time, status) ~ age + ph.ecog + I(age > 0), object_data,
                                init = c(0.01, 0.3, -0.5), iter.max = 0)),
    fit = quote(cox_fit(Surv(time, status) ~ age + ph.ecog + I(age > 0), object_data,
                        init = c(0.01, 0.3, -0.5), control = cox_control(iter.max = 0)))),
  "a factor level without rows" = list(
    ref = quote(survival::coxph(Surv(time, status) ~ ecog + age, object_data,
                                subset = ph.ecog < 3))),
  "null model" = list(ref = quote(survival::coxph(Surv(time, status) ~ 1, object_data))),
  "null model with an offset" = list(
    ref = quote(survival::coxph(Surv(time, status) ~ offset(age / 100), object_data))),
  "null model with strata" = list(
    ref = quote(survival::coxph(Surv(time, status) ~ strata(sex), object_data))),
  "strata() before the covariates" = list(
    ref = quote(survival::coxph(Surv(time, status) ~ strata(sex) + age + ecog, object_data))),
  "strata() between the covariates" = list(
    ref = quote(survival::coxph(Surv(time, status) ~ age + strata(sex) + ph.karno, object_data)))
)

# The call of a case for cox_fit: its own, or coxph's with cox_fit in its place.
fit_call <- function(case) {
  if (!is.null(case$fit)) return(case$fit)
  call <- case$ref
  call[[1L]] <- quote(cox_fit)
  call
}

# Terms and formulas compared as written (cox_fit resolves Surv() and
# strata() in an environment of its own, and marks specials of its own).
as_written <- function(v) {
  if (inherits(v, "formula")) attributes(v)[c(".Environment", "specials")] <- NULL
  v
}

# What survival's methods give on a fit, for the models that have coefficients.
object_outputs <- list(
  "predict lp, se.fit" = function(m) predict(m, se.fit = TRUE),
  "predict terms" = function(m) predict(m, type = "terms"),
  # row 28 has the level ph.ecog = 3, which the subset case leaves without rows
  "predict, newdata" = function(m) predict(m, newdata = object_data[c(1:6, 28), ], se.fit = TRUE),
  "survfit bands" = function(m) {
    s <- survival::survfit(m, newdata = object_data[c(2, 5), ])
    unclass(s)[c("surv", "std.err", "lower", "upper")]
  },
  dfbeta = function(m) residuals(m, type = "dfbeta"),
  "cox.zph" = function(m) survival::cox.zph(m)$table
)

for (label in names(object_cases)) {
  test_that(paste("the object of", label, "is coxph's"), {
    case <- object_cases[[label]]
    ref <- eval(case$ref)
    fit <- suppressWarnings(eval(fit_call(case)))
    # the concordance is the one component a fit may not keep
    expect_identical(setdiff(names(ref), c(names(fit), "concordance")), character(0))
    # and none that coxph's lacks (xlevels without factors, say) but its own three
    expect_identical(setdiff(names(fit), c(names(ref), "control", "converged", "aliased")),
                     character(0))
    for (part in setdiff(intersect(names(ref), names(fit)), "call")) {
      expect_equal(as_written(fit[[part]]), as_written(ref[[part]]),
                   tolerance = 1e-6, label = part)
    }
    expect_identical(class(fit)[-1L], class(ref))
    if (length(coef(ref)) && ref$iter > 0L) {
      for (output in names(object_outputs)) {
        expect_equal(object_outputs[[output]](fit), object_outputs[[output]](ref),
                     tolerance = 1e-6, label = output)
      }
    }
  })
}

test_that("df.residual is NULL, so that car's Wald tests work", {
  fit <- cox_fit(Surv(time, status) ~ age + sex, object_data)
  expect_null(df.residual(fit))
})

test_that("a time of Inf is an error, as in coxph", {
  d <- data.frame(time = c(1, 2, Inf, 4, 5), status = c(1, 1, 0, 1, 0), x = c(1, 3, 2, 5, 4))
  expect_error(survival::coxph(Surv(time, status) ~ x, d))
  expect_error(cox_fit(Surv(time, status) ~ x, d),
               "the response Surv\\(time, status\\) has an infinite time in row \"3\" of the data")
  expect_error(cox_fit_matrix(cbind(x = d$x), d$time, d$status), "'time' has an infinite value at element 3")
})

test_that("cox_fit_matrix returns coxph.fit's residuals, and the null fit without covariates", {
  x <- as.matrix(object_data[, c("age", "sex")])
  y <- survival::Surv(object_data$time, object_data$status)
  ref <- survival::coxph.fit(x, y, NULL, NULL, NULL, survival::coxph.control(), NULL, "efron",
                             row.names(object_data))
  fit <- cox_fit_matrix(x, object_data$time, object_data$status - 1)
  expect_equal(unname(fit$residuals), unname(ref$residuals), tolerance = 1e-8)
  time <- c(4, 1, 6, 2, 2, 5)
  status <- c(1, 0, 1, 1, 0, 1)
  ref <- survival::coxph.fit(matrix(0, 6, 0), survival::Surv(time, status), NULL, NULL, NULL,
                             survival::coxph.control(), NULL, "efron", as.character(1:6))
  fit <- cox_fit_matrix(matrix(0, 6, 0), time, status)
  for (part in c("loglik", "linear.predictors")) {
    expect_equal(fit[[part]], ref[[part]], tolerance = 1e-12, label = part)
  }
  expect_equal(unname(fit$residuals), unname(ref$residuals), tolerance = 1e-12)
  expect_length(fit$coefficients, 0L)
})

# Rows of weight 0 take no part in the fit, as if a subset had left them out.
test_that("survfit of a fit whose stratum has only rows of weight 0 is the subset's", {
  d <- object_data[!is.na(object_data$ph.ecog) & object_data$ph.ecog < 3, ]
  d$g <- factor(d$ph.ecog)
  d$w <- ifelse(d$g == "0", 0, 1)
  fit <- cox_fit(Surv(time, status) ~ age + strata(g), d, weights = w)
  ref <- survival::coxph(Surv(time, status) ~ age + strata(g), d[d$w > 0, ])
  curves <- function(m, ...) {
    s <- survival::survfit(m, ...)
    c(unclass(s)[c("n", "time", "surv", "lower", "upper", "strata")], list(summary(s)$surv))
  }
  expect_equal(curves(fit), curves(ref), tolerance = 1e-6)
  expect_equal(curves(fit, newdata = data.frame(age = 60, g = "2")),
               curves(ref, newdata = data.frame(age = 60, g = "2")), tolerance = 1e-6)
})

test_that("rows of weight 0 do not link near-equal times into one tie", {
  # 0.1 and 0.1 + 2e-8 are apart; 0.1 + 1e-8 between them is within
  # rounding of both
  d <- data.frame(time = c(0.1, 0.1 + 1e-8, 0.1 + 2e-8, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7),
                  status = c(1, 1, 1, 1, 0, 1, 1, 0, 1), x = c(0, 5, 3, 1, 0, 2, 1, 0, 1),
                  w = c(1, 0, 1, 1, 1, 1, 1, 1, 1))
  ref <- survival::coxph(Surv(time, status) ~ x, d[d$w > 0, ])
  fit <- cox_fit(Surv(time, status) ~ x, d, weights = w)
  expect_equal(coef(fit), coef(ref), tolerance = 1e-8)
  matrix_fit <- cox_fit_matrix(cbind(x = d$x), d$time, d$status, weights = d$w)
  expect_equal(matrix_fit$coefficients, coef(ref), tolerance = 1e-8)
})

test_that("strata given as a matrix are refused", {
  expect_error(cox_fit_matrix(cbind(x = 1:4), 1:4, c(1, 0, 1, 1), strata = matrix(1L, 4, 2)),
               "not an integer matrix")
})

test_that("broom reads a cox_fit as a coxph fit", {
  skip_if_not_installed("broom")
  fit <- cox_fit(Surv(time, status) ~ age + sex + ph.ecog, object_data)
  ref <- survival::coxph(Surv(time, status) ~ age + sex + ph.ecog, object_data)
  expect_equal(broom::tidy(fit, conf.int = TRUE), broom::tidy(ref, conf.int = TRUE), tolerance = 1e-6)
  expect_equal(broom::glance(fit), broom::glance(ref), tolerance = 1e-6)
  expect_equal(broom::augment(fit, data = object_data), broom::augment(ref, data = object_data),
               tolerance = 1e-6)
})

test_that("car's tests read a cox_fit as a coxph fit", {
  skip_if_not_installed("car")
  fit <- cox_fit(Surv(time, status) ~ age + sex + ecog, object_data)
  ref <- survival::coxph(Surv(time, status) ~ age + sex + ecog, object_data)
  for (test in c("Wald", "LR")) {
    expect_equal(car::Anova(fit, test.statistic = test), car::Anova(ref, test.statistic = test),
                 tolerance = 1e-6, label = test)
  }
  expect_equal(car::linearHypothesis(fit, c("age = 0", "sex = 0")),
               car::linearHypothesis(ref, c("age = 0", "sex = 0")), tolerance = 1e-6)
})

test_that("survminer draws a cox_fit as a coxph fit", {
  skip_if_not_installed("survminer")
  skip_if_not_installed("ggplot2")
  grDevices::pdf(NULL)  # some of the plots are drawn as they are made
  on.exit(grDevices::dev.off())
  d <- na.omit(object_data[, c("time", "status", "age", "sex", "ecog")])
  fit <- cox_fit(Surv(time, status) ~ age + sex, d)
  ref <- survival::coxph(Surv(time, status) ~ age + sex, d)
  drawn <- function(plot) ggplot2::layer_data(plot)
  expect_equal(drawn(survminer::ggforest(fit, data = d)), drawn(survminer::ggforest(ref, data = d)))
  expect_equal(drawn(survminer::ggadjustedcurves(fit, data = d, variable = "sex")),
               drawn(survminer::ggadjustedcurves(ref, data = d, variable = "sex")), tolerance = 1e-6)
  # survminer's own use of a deprecated tidyr function warns
  diagnostics <- function(m) {
    suppressWarnings(drawn(survminer::ggcoxdiagnostics(m, type = "deviance")),
                     classes = "lifecycle_warning_deprecated")
  }
  expect_equal(diagnostics(fit), diagnostics(ref), tolerance = 1e-6)
  zph <- survminer::ggcoxzph(survival::cox.zph(fit))
  expect_equal(drawn(zph[[1L]]), drawn(survminer::ggcoxzph(survival::cox.zph(ref))[[1L]]),
               tolerance = 1e-6)
  expect_equal(drawn(survminer::ggsurvplot(survival::survfit(fit), data = d)$plot),
               drawn(survminer::ggsurvplot(survival::survfit(ref), data = d)$plot), tolerance = 1e-6)
})

test_that("riskRegression predicts from a cox_fit as from a coxph fit", {
  skip_if_not_installed("riskRegression")
  # riskRegression reads the covariates from the fit, kept with x = TRUE
  d <- na.omit(object_data[, c("time", "status", "age", "sex")])
  d$status <- d$status - 1
  d$sex <- factor(d$sex)
  both <- function(f) {
    list(fit = cox_fit(f, d, x = TRUE), ref = survival::coxph(f, d, x = TRUE))
  }
  risk <- function(m) riskRegression::predictRisk(m, newdata = d[1:5, ], times = c(200, 400))
  stratified <- both(Surv(time, status) ~ age + strata(sex))
  expect_equal(risk(stratified$fit), risk(stratified$ref), tolerance = 1e-6)
  plain <- both(Surv(time, status) ~ age + sex)
  brier <- function(m) {
    riskRegression::Score(list(m), formula = Surv(time, status) ~ 1, data = d, times = 300,
                          metrics = "brier")$Brier$score$Brier
  }
  effects <- function(m) {
    effect <- riskRegression::ate(m, treatment = "sex", data = d, times = 300, verbose = FALSE)
    as.data.frame(effect$meanRisk)[c("estimate", "se")]
  }
  for (output in list(risk, brier, effects)) {
    expect_equal(output(plain$fit), output(plain$ref), tolerance = 1e-6)
  }
})
