# cox_fit against survival::coxph on survival's data sets, which have tied
# event times, for both tie methods; with strata, case weights, an offset
# and clusters. Then the tie layout itself on a fixture small enough to
# check by hand, and what the layout must refuse.

set.seed(12)
weighted_lung <- transform(survival::lung, w = runif(nrow(survival::lung), 0.2, 3))
colon_death <- subset(survival::colon, etype == 2)

data_sets <- list(
  lung = list(Surv(time, status) ~ age + sex + ph.ecog, survival::lung),
  veteran = list(Surv(time, status) ~ trt + celltype + karno + age, survival::veteran),
  pbc = list(Surv(time, status == 2) ~ age + edema + log(bili) + albumin, survival::pbc),
  colon = list(Surv(time, status) ~ rx + extent + node4, colon_death),
  ovarian = list(Surv(futime, fustat) ~ age + ecog.ps + rx, survival::ovarian),
  "rats, strata" = list(Surv(time, status) ~ rx + strata(sex), survival::rats),
  "lung, weights, offset and strata" = list(
    Surv(time, status) ~ age + ph.ecog + offset(0.002 * (age - 60)^2) + strata(sex),
    weighted_lung, weights = quote(w)),
  "pbc, whole weights" = list(Surv(time, status == 2) ~ age + log(bili), survival::pbc,
                              weights = quote(1 + (trt == 1))),
  "colon, offset" = list(Surv(time, status) ~ rx + node4 + offset(0.01 * age), colon_death),
  "rats, clusters" = list(Surv(time, status) ~ rx + cluster(litter), survival::rats),
  "lung, robust" = list(Surv(time, status) ~ age + sex, survival::lung, robust = TRUE)
)

# The same call of cox_fit and of coxph, with survival attached for coxph
# (its formula needs Surv, strata and cluster).
both_fits <- function(case, ties) {
  args <- list(formula = case[[1L]], data = case[[2L]], ties = ties)
  args <- c(args, case[-(1:2)])
  fit <- do.call(cox_fit, args)
  environment(args$formula) <- asNamespace("survival")
  list(fit = fit, ref = do.call(survival::coxph, args))
}

for (label in names(data_sets)) for (ties in c("efron", "breslow")) {
  test_that(sprintf("cox_fit matches coxph on %s, ties = \"%s\"", label, ties), {
    fits <- both_fits(data_sets[[label]], ties)
    fit <- fits$fit
    ref <- fits$ref
    expect_equal(coef(fit), coef(ref), tolerance = 1e-8)
    expect_equal(sqrt(diag(fit$var)), sqrt(diag(ref$var)), tolerance = 1e-6, ignore_attr = TRUE)
    expect_equal(fit$naive.var, ref$naive.var, tolerance = 1e-6, ignore_attr = TRUE)
    expect_equal(fit$loglik, ref$loglik, tolerance = 1e-10)
    expect_equal(c(fit$score, fit$wald.test, fit$rscore), c(ref$score, ref$wald.test, ref$rscore),
                 tolerance = 1e-6, ignore_attr = TRUE)
    expect_identical(fit$iter, ref$iter)
    expect_identical(c(fit$n, fit$nevent), c(ref$n, ref$nevent))
    expect_identical(fit$method, ties)
    expect_equal(fit$means, ref$means, tolerance = 1e-12)
    expect_equal(unname(fit$linear.predictors), unname(ref$linear.predictors), tolerance = 1e-8)
    expect_identical(fit$weights, ref$weights)
    expect_identical(unclass(fit$y), unclass(ref$y))
    expect_true(fit$converged)
  })
}

test_that("ties default to Efron's method, and a fit at init gives coxph's sums there", {
  fit <- cox_fit(Surv(time, status) ~ age + ph.ecog, weighted_lung, weights = w,
                 init = c(0.02, 0.4), control = cox_control(iter.max = 0))
  ref <- survival::coxph(survival::Surv(time, status) ~ age + ph.ecog, weighted_lung, weights = w,
                         init = c(0.02, 0.4), iter.max = 0)
  expect_identical(fit$method, "efron")
  expect_equal(fit$loglik, ref$loglik, tolerance = 1e-12)
  expect_equal(fit$naive.var, ref$naive.var, tolerance = 1e-10, ignore_attr = TRUE)
  expect_equal(fit$score, ref$score, tolerance = 1e-10)
})

test_that("times equal up to rounding are merged as coxph merges them, unless timefix = FALSE", {
  d <- data.frame(time = c(1, 1 + 1e-13, 2, 2 - 1e-14, 3, 3, 4, 5), status = c(1, 1, 1, 1, 0, 1, 1, 0),
                  x = c(0.5, -1, 2, 0, 1, -0.5, 1.5, 0.2))
  for (timefix in c(TRUE, FALSE)) {
    fit <- cox_fit(Surv(time, status) ~ x, d, control = cox_control(timefix = timefix))
    ref <- survival::coxph(survival::Surv(time, status) ~ x, d, timefix = timefix)
    expect_equal(coef(fit), coef(ref), tolerance = 1e-8)
    expect_equal(fit$loglik, ref$loglik, tolerance = 1e-10)
    expect_identical(fit$timefix, timefix)
  }
  expect_false(isTRUE(all.equal(coef(cox_fit(Surv(time, status) ~ x, d)),
                                coef(cox_fit(Surv(time, status) ~ x, d,
                                             control = list(timefix = FALSE))))))
})

test_that("rows of weight 0 are left out of the fit and of the object, as by a subset", {
  d <- transform(survival::lung, w = ifelse(seq_along(time) %% 7 == 0, 0, 1))
  fit <- cox_fit(Surv(time, status) ~ age + sex, d, weights = w)
  kept <- cox_fit(Surv(time, status) ~ age + sex, d[d$w > 0, ])
  expect_equal(coef(fit), coef(kept), tolerance = 1e-12)
  expect_equal(fit$loglik, kept$loglik, tolerance = 1e-12)
  expect_identical(fit$nevent, kept$nevent)
  expect_identical(fit$n, kept$n)
  expect_equal(fit$linear.predictors, kept$linear.predictors, tolerance = 1e-12)
  expect_equal(residuals(fit, type = "score"), residuals(kept, type = "score"), tolerance = 1e-10)
})

test_that("a cluster() term is recorded in the call as coxph records it, as 'cluster'", {
  fit <- cox_fit(Surv(time, status) ~ rx + cluster(litter), survival::rats)
  expect_identical(fit$call$cluster, quote(litter))
  expect_identical(deparse(fit$call$formula), "Surv(time, status) ~ rx")
  by_argument <- cox_fit(Surv(time, status) ~ rx, survival::rats, cluster = litter)
  expect_identical(by_argument$var, fit$var)
  # both ways: the same clusters are one call (as update() adding the term
  # makes it); different ones take the argument, with coxph's warning
  both <- cox_fit(Surv(time, status) ~ rx + cluster(litter), survival::rats, cluster = litter)
  expect_identical(both$var, fit$var)
  expect_identical(both$call, fit$call)
  expect_warning(other <- cox_fit(Surv(time, status) ~ rx + cluster(litter), survival::rats,
                                  cluster = sex),
                 "clusters given both as a cluster() term and as 'cluster': the cluster() term is ignored",
                 fixed = TRUE)
  expect_identical(other$var, cox_fit(Surv(time, status) ~ rx, survival::rats, cluster = sex)$var)
})

test_that("cluster() with robust = FALSE keeps the model-based variance, with a warning", {
  expect_warning(fit <- cox_fit(Surv(time, status) ~ rx + cluster(litter), survival::rats,
                                robust = FALSE),
                 "cluster() with robust = FALSE: the clusters are not used", fixed = TRUE)
  ref <- cox_fit(Surv(time, status) ~ rx, survival::rats)
  expect_identical(fit$var, ref$var)
  expect_null(fit$naive.var)
})

# Times 1, 1, 1, 2, 2, 3 with events at rows 1, 2, 4, 5, 6 (row 3 censored at
# 1): two groups of two tied events, one single event.
hand <- list(time = c(1, 1, 1, 2, 2, 3), status = c(1, 1, 0, 1, 1, 1),
             weight = c(2, 1, 1, 0.5, 0.5, 3))

test_that("the layout of tied rows is Breslow's carrier row or Efron's layers", {
  d <- hand
  breslow <- tie_layout(d$time, d$status, d$weight, NULL, "breslow", 2L)
  expect_identical(breslow$rows, 1:6)
  expect_identical(breslow$status, c(3, 0, 0, 1, 0, 3))
  expect_identical(breslow$shift, double(6))
  efron <- tie_layout(d$time, d$status, d$weight, NULL, "efron", 2L)
  # each group of two events twice (layers 0 and 1), its censored row after
  expect_identical(efron$rows, c(1L, 2L, 1L, 2L, 3L, 4L, 5L, 4L, 5L, 6L))
  expect_identical(efron$status, c(1.5, 0, 1.5, 0, 0, 0.5, 0, 0.5, 0, 3))
  expect_identical(efron$shift, c(rep(-log(2), 4), 0, rep(-log(2), 4), 0))
  expect_identical(efron$carried, c(3, 1, 3))
  # strata split a group
  split <- tie_layout(d$time, d$status, d$weight, c(1, 2, 2, 2, 2, 2), "breslow", 2L)
  expect_identical(split$status, c(2, 1, 0, 1, 0, 3))
})

test_that("the layout gives Efron's and Breslow's sums, against coxph.detail", {
  d <- transform(hand, x = c(0.3, -1, 2, 0.5, 1, -0.2), z = c(1, 0, 0, 1, 1, 0))
  beta <- c(0.4, -0.7)
  for (ties in c("efron", "breslow")) {
    ref <- survival::coxph(survival::Surv(time, status) ~ x + z, d, weights = weight, init = beta,
                           ties = ties, iter.max = 0, robust = FALSE)
    detail <- survival::coxph.detail(ref)
    x <- cbind(d$x, d$z)
    score <- cox_score(beta, x, d$status, time = d$time, ties = ties, weights = d$weight)
    expect_equal(unname(score), unname(colSums(detail$score)), tolerance = 1e-13)
    expect_equal(cox_information(beta, x, d$status, time = d$time, ties = ties, weights = d$weight),
                 apply(detail$imat, 1:2, sum), tolerance = 1e-13, ignore_attr = TRUE)
    expect_equal(cox_loglik(beta, x, d$status, time = d$time, ties = ties, weights = d$weight),
                 ref$loglik[1], tolerance = 1e-13)
  }
})

test_that("Efron's method takes no extra rows in the fit; the wrappers' layout has a limit", {
  d <- data.frame(time = c(rep(1, 20000), 2:201), status = c(rep(1, 20000), rep(0:1, 100)),
                  x = c(rep(0:1, 10000), rep(c(1, 1, 1, 0), 50)))
  fit <- cox_fit(Surv(time, status) ~ x, d)
  ref <- survival::coxph(survival::Surv(time, status) ~ x, d)
  expect_equal(fit$loglik, ref$loglik, tolerance = 1e-10)
  expect_lt(abs(coef(fit) - coef(ref)), 1e-8)
  expect_error(cox_loglik(0, d$x, d$status, time = d$time),
               paste("Efron's method repeats each group of d tied events d times: here 400000200 rows",
                     "of 2 columns, more than the 1e+08 numbers it may lay out; use ties = \"breslow\",",
                     "which needs no extra rows"), fixed = TRUE)
  expect_no_error(cox_loglik(0, d$x, d$status, time = d$time, ties = "breslow"))
})
