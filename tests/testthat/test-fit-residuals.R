# The residuals made after the fit in compiled code (score, dfbeta, dfbetas,
# Schoenfeld, scaled Schoenfeld), the robust variance made from them and the
# concordance stored at fit time, against survival's on a table of small
# fits: tied times under both methods, case weights, strata, clusters,
# offsets and an aliased coefficient.

set.seed(21)
res_lung <- na.omit(survival::lung[, c("time", "status", "age", "sex", "ph.ecog", "wt.loss", "inst")])
res_lung$w <- runif(nrow(res_lung), 0.3, 3)
res_lung$month <- round(res_lung$time / 30)  # many tied times
res_lung$age2 <- 2 * res_lung$age            # aliased with age
res_lung$site <- sprintf("site %02d", res_lung$inst)  # clusters named by strings

residual_cases <- list(
  "no ties" = list(Surv(time, status) ~ age + sex + ph.ecog, transform(res_lung, time = time + runif(nrow(res_lung)))),
  "ties" = list(Surv(month, status) ~ age + sex + wt.loss, res_lung),
  "ties, weights" = list(Surv(month, status) ~ age + factor(ph.ecog), res_lung, weights = quote(w)),
  "ties, strata" = list(Surv(month, status) ~ age + wt.loss + strata(inst), res_lung),
  "weights, strata, offset" = list(Surv(month, status) ~ age + ph.ecog + offset(0.01 * wt.loss) + strata(sex),
                                   res_lung, weights = quote(w)),
  "clusters" = list(Surv(month, status) ~ age + sex + cluster(inst), res_lung),
  "clusters, weights, strata" = list(Surv(month, status) ~ age + wt.loss + strata(sex) + cluster(inst),
                                     res_lung, weights = quote(w)),
  "tie groups of many rows, clusters" = list(Surv(ceiling(time / 200), status) ~ age + sex + cluster(inst),
                                             res_lung),
  "robust without clusters" = list(Surv(month, status) ~ age + sex, res_lung, robust = TRUE),
  "clusters of a character id" = list(Surv(month, status) ~ age + ph.ecog, res_lung, id = quote(site)),
  "aliased coefficient" = list(Surv(month, status) ~ age + sex + age2, res_lung),
  "one coefficient" = list(Surv(month, status) ~ age, res_lung)
)

residual_fits <- function(case, ties) {
  args <- c(list(formula = case[[1L]], data = case[[2L]], ties = ties), case[-(1:2)])
  fit <- suppressWarnings(do.call(cox_fit, args))
  environment(args$formula) <- asNamespace("survival")
  list(fit = fit, ref = do.call(survival::coxph, args))
}

for (label in names(residual_cases)) for (ties in c("efron", "breslow")) {
  test_that(sprintf("residuals, robust variance and concordance are coxph's: %s, %s", label, ties), {
    fits <- residual_fits(residual_cases[[label]], ties)
    fit <- fits$fit
    ref <- fits$ref
    for (type in c("score", "dfbeta", "dfbetas", "schoenfeld", "scaledsch")) {
      got <- residuals(fit, type)
      want <- residuals(ref, type)
      expect_equal(got, want, tolerance = 1e-12, info = type)
      expect_identical(attributes(got), attributes(want), info = type)
    }
    groups <- res_lung$inst
    expect_equal(residuals(fit, "dfbeta", collapse = groups, weighted = TRUE),
                 residuals(ref, "dfbeta", collapse = groups, weighted = TRUE), tolerance = 1e-12)
    expect_equal(residuals(fit, "schoenfeld", weighted = TRUE),
                 residuals(ref, "schoenfeld", weighted = TRUE), tolerance = 1e-12)
    expect_equal(fit$concordance, ref$concordance, tolerance = 1e-12)
    expect_identical(names(fit$concordance), names(ref$concordance))
    if (!is.null(ref$naive.var)) {
      expect_equal(fit$var[!fit$aliased, !fit$aliased], ref$var[!fit$aliased, !fit$aliased],
                   tolerance = 1e-12)
      expect_equal(fit$naive.var, ref$naive.var, tolerance = 1e-12, ignore_attr = TRUE)
      expect_equal(fit$rscore, ref$rscore, tolerance = 1e-12)
      expect_equal(fit$wald.test, ref$wald.test, tolerance = 1e-12)
    }
  })
}

test_that("summary reads the stored concordance, and cox.zph and na.exclude work on the residuals", {
  fit <- cox_fit(Surv(month, status) ~ age + sex + strata(inst), res_lung)
  ref <- survival::coxph(Surv(month, status) ~ age + sex + strata(inst), res_lung)
  expect_equal(summary(fit)$concordance, summary(ref)$concordance, tolerance = 1e-12)
  fit$concordance[["std"]] <- 1  # what summary shows is what the fit stores
  expect_identical(summary(fit)$concordance[["se(C)"]], 1)
  expect_equal(survival::cox.zph(fit)$table, survival::cox.zph(ref)$table, tolerance = 1e-10)
  gappy <- survival::lung
  fit <- cox_fit(Surv(time, status) ~ age + ph.ecog, gappy, na.action = na.exclude)
  ref <- survival::coxph(Surv(time, status) ~ age + ph.ecog, gappy, na.action = na.exclude)
  expect_equal(residuals(fit, "dfbeta"), residuals(ref, "dfbeta"), tolerance = 1e-12)
  expect_identical(nrow(residuals(fit, "score")), nrow(gappy))
})

test_that("rows of weight 0 take no part in the residuals or the concordance", {
  weights <- ifelse(seq_len(nrow(res_lung)) %% 7 == 0, 0, res_lung$w)
  fit <- cox_fit(Surv(month, status) ~ age + sex, res_lung, weights = weights)
  sub <- cox_fit(Surv(month, status) ~ age + sex, res_lung[weights > 0, ], weights = w)
  expect_equal(residuals(fit, "score"), residuals(sub, "score"), tolerance = 1e-12)
  expect_equal(residuals(fit, "schoenfeld"), residuals(sub, "schoenfeld"), tolerance = 1e-12)
  expect_equal(fit$concordance, sub$concordance, tolerance = 1e-12)
  # the clusters' sums and the robust variance leave them out too
  fit <- cox_fit(Surv(month, status) ~ age + sex + cluster(inst), res_lung, weights = weights)
  sub <- cox_fit(Surv(month, status) ~ age + sex + cluster(inst), res_lung[weights > 0, ], weights = w)
  expect_equal(fit$var, sub$var, tolerance = 1e-12)
  expect_equal(fit$rscore, sub$rscore, tolerance = 1e-12)
})

test_that("the compiled routines check the rows they are given", {
  ns <- asNamespace("tolvane")
  y <- survival::Surv(c(1, 2, 3), c(1, 0, 1))
  rows <- ns$residual_rows(y, c(0, 0.5, 1), NULL, NULL, "efron")
  x <- matrix(c(1, 2, 3), 3, 1)
  handle <- ns$residual_handle(x, rows)
  expect_error(ns$score_residuals(rows, x, rows$eta), "'rows' must be the rows of a fit")
  expect_error(ns$score_residuals(handle, x, rows$eta[1:2]), "'eta' has length 2, expected 3")
  expect_error(ns$score_residuals(handle, x, rows$eta, diag(2)), "'times' has length 4, expected 1")
  expect_error(ns$score_residuals(handle, x[1:2, , drop = FALSE], rows$eta),
               "'x' has 2 rows, the data 3")
  expect_error(ns$score_residuals(handle, x, rows$eta, scale = c(1, 2)),
               "'scale' has length 2, expected 1")
  expect_error(ns$cluster_crossproduct(handle, list(rows$eta), c(1L, 2L, 3L), 2L),
               "not a cluster number from 1 to 2")
  expect_error(ns$cluster_crossproduct(handle, list(rows$eta), c(1L, 2L), 2L),
               "'cluster' must be an integer vector of length 3")
  rows$order <- c(1L, 2L, 4L)
  expect_error(ns$residual_handle(x, rows), "not a row number from 1 to 3")
  expect_error(ns$stored_concordance(rows, rows$eta), "'rows' must be the rows of a fit")
  expect_error(ns$stored_concordance(handle, c(0, NaN, 1)), "'eta' must be finite")
  expect_error(ns$stored_concordance(handle, rows$eta, c(1L, 2L)),
               "'cluster' must be an integer vector of length 3")
  expect_error(ns$stored_concordance(handle, rows$eta, c(2L, 0L, 1L)),
               "'cluster' element 2 is not a cluster number from 1 to 2")
  stop <- c(1, 2, 3)
  expect_error(ns$stored_concordance(handle, rows$eta, start = c(0, 2, 0), stop = stop),
               "'start' must be below 'stop'")
  expect_error(ns$stored_concordance(handle, rows$eta, start = c(0, 0), stop = stop),
               "'start' has length 2, expected 3")
})
