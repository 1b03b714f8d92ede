# cox_fit on counting-process data, Surv(start, stop, event), against
# survival::coxph on survival's own (start, stop] data sets, with weights,
# strata and clusters (coefficients, variances, the residuals of every
# compiled type); cox_fit_matrix(start =) against agreg.fit; left
# truncation that truncates nothing against the right-censored fit; and
# survival's methods on the fits.

library(survival)

# pbc's first 312 subjects with pbcseq's laboratory values over time.
pbc_path <- local({
  base <- pbc[pbc$id <= 312, c("id", "age", "sex", "time", "status")]
  d <- tmerge(base[c("id", "age", "sex")], base, id = id, death = event(time, status == 2))
  tmerge(d, pbcseq, id = id, bili = tdc(day, bili), albumin = tdc(day, albumin),
         protime = tdc(day, protime))
})

veteran_split <- survSplit(Surv(time, status) ~ ., data = veteran, cut = c(30, 60, 90, 180),
                           episode = "period")

cgd_weights <- rep(c(1, 2.5, 0.5), length.out = nrow(cgd))

counting_cases <- list(
  list(name = "heart (jasa1)", data = heart,
       formula = Surv(start, stop, event) ~ age + year + surgery + transplant),
  list(name = "heart, clusters of subjects", data = heart,
       formula = Surv(start, stop, event) ~ age + year + surgery + transplant + cluster(id)),
  list(name = "cgd, recurrent events by subject", data = cgd,
       formula = Surv(tstart, tstop, status) ~ treat + sex + age + inherit + steroids + cluster(id)),
  list(name = "cgd, strata and weights", data = cgd, weights = cgd_weights,
       formula = Surv(tstart, tstop, status) ~ treat + age + propylac + strata(hos.cat)),
  list(name = "pbcseq, time-varying laboratory values", data = pbc_path,
       formula = Surv(tstart, tstop, death) ~ age + sex + log(bili) + log(albumin) + log(protime)),
  list(name = "survSplit of veteran, strata of the periods", data = veteran_split,
       formula = Surv(tstart, time, status) ~ trt + karno + celltype + age + strata(period))
)

fit_both <- function(case, ties) {
  args <- list(case$formula, data = case$data, ties = ties)
  if (!is.null(case$weights)) args$weights <- case$weights
  list(ours = do.call(cox_fit, args), theirs = do.call(coxph, args))
}

relative <- function(a, b) max(abs(a - b) / pmax(abs(b), 1e-300))
# The largest gap relative to the largest value.
scaled_gap <- function(a, b) max(abs(unclass(a) - unclass(b))) / max(abs(unclass(b)))

test_that("cox_fit agrees with coxph on survival's (start, stop] data sets", {
  for (case in counting_cases) {
    for (ties in c("efron", "breslow")) {
      label <- paste(case$name, ties)
      f <- fit_both(case, ties)
      expect_lt(relative(coef(f$ours), coef(f$theirs)), 1e-10, label = label)
      expect_lt(relative(sqrt(diag(vcov(f$ours))), sqrt(diag(vcov(f$theirs)))), 1e-10, label = label)
      expect_lt(relative(f$ours$loglik, f$theirs$loglik), 1e-12, label = label)
      expect_lt(max(abs(residuals(f$ours) - residuals(f$theirs))), 1e-10, label = label)
      expect_lt(max(abs(f$ours$linear.predictors - f$theirs$linear.predictors)), 1e-10, label = label)
      expect_equal(f$ours$means, f$theirs$means, tolerance = 1e-14, label = label)
      expect_equal(f$ours$concordance, f$theirs$concordance, tolerance = 1e-12, label = label)
      expect_lt(scaled_gap(vcov(f$ours), vcov(f$theirs)), 1e-12, label = label)
      for (type in c("score", "dfbeta", "dfbetas")) {
        expect_lt(scaled_gap(residuals(f$ours, type = type), residuals(f$theirs, type = type)),
                  1e-12, label = paste(label, type))
      }
      # the events' rows, named by their times, in survival's order and strata
      for (type in c("schoenfeld", "scaledsch")) {
        for (weighted in c(FALSE, TRUE)) {
          ours <- residuals(f$ours, type = type, weighted = weighted)
          theirs <- residuals(f$theirs, type = type, weighted = weighted)
          what <- paste(label, type, if (weighted) "weighted")
          expect_identical(dimnames(ours), dimnames(theirs), label = what)
          expect_identical(attr(ours, "strata"), attr(theirs, "strata"), label = what)
          expect_lt(scaled_gap(ours, theirs), 1e-12, label = what)
        }
      }
      if (!is.null(f$theirs$naive.var)) {
        expect_lt(relative(f$ours$naive.var, f$theirs$naive.var), 1e-10, label = label)
        expect_lt(relative(f$ours$rscore, f$theirs$rscore), 1e-9, label = label)
      }
    }
  }
})

test_that("the stored concordance counts the pairs at risk as survival does", {
  # tied risk scores (two values) and tied times; weights, clusters, and more
  # strata than survival keeps apart (it shifts their times instead)
  d <- heart
  d$w <- rep(c(1, 0.5, 3), length.out = nrow(d))
  d$group <- d$id %% 12
  formulas <- list(Surv(start, stop, event) ~ transplant + cluster(id),
                   Surv(start, stop, event) ~ transplant + strata(group) + cluster(id))
  for (formula in formulas) {
    ours <- cox_fit(formula, d, weights = w)
    theirs <- coxph(formula, d, weights = w)
    expect_equal(ours$concordance, theirs$concordance, tolerance = 1e-12)
    expect_gt(ours$concordance[["tied.x"]], 0)
    expect_gt(ours$concordance[["tied.xy"]], 0)
  }
  # entry before every time: the right-censored concordance
  lung2 <- na.omit(lung[c("time", "status", "age", "ph.ecog")])
  right <- cox_fit(Surv(time, status) ~ age + ph.ecog, lung2)
  entry <- cox_fit(Surv(rep(-1, nrow(lung2)), time, status) ~ age + ph.ecog, lung2)
  expect_equal(entry$concordance, right$concordance, tolerance = 1e-13)
})

test_that("entry before every time gives the right-censored fit", {
  lung2 <- na.omit(lung[c("time", "status", "age", "sex", "ph.ecog", "inst")])
  for (ties in c("efron", "breslow")) {
    right <- cox_fit(Surv(time, status) ~ age + sex + ph.ecog + strata(inst), lung2, ties = ties)
    entry <- cox_fit(Surv(rep(-1, nrow(lung2)), time, status) ~ age + sex + ph.ecog + strata(inst),
                     lung2, ties = ties)
    expect_lt(relative(coef(entry), coef(right)), 1e-13)
    expect_lt(relative(vcov(entry), vcov(right)), 1e-13)
    expect_lt(relative(entry$loglik, right$loglik), 1e-13)
    expect_lt(max(abs(residuals(entry) - residuals(right))), 1e-13)
  }
})

test_that("the score at the end and the iteration's summary (first, info) are coxph's", {
  h <- transform(heart, age2 = 2 * age)
  d <- data.frame(start = 0, stop = 1:40, event = 1, x = rep(0:1, each = 20))
  settings <- list(
    list(name = "converged", data = h, formula = Surv(start, stop, event) ~ age + surgery),
    list(name = "iterations ran out", data = h, formula = Surv(start, stop, event) ~ age + surgery,
         iter.max = 1L),
    list(name = "no iterations", data = h, formula = Surv(start, stop, event) ~ age + surgery,
         iter.max = 0L),
    list(name = "an aliased column", data = h,
         formula = Surv(start, stop, event) ~ age + age2 + surgery),
    list(name = "strata, Breslow", data = h, formula = Surv(start, stop, event) ~ age + strata(surgery),
         ties = "breslow"),
    list(name = "a coefficient running to infinity", data = d, formula = Surv(start, stop, event) ~ x))
  for (s in settings) {
    args <- c(list(s$formula, data = s$data), s[intersect(names(s), c("ties", "iter.max"))])
    ours <- suppressWarnings(do.call(cox_fit, args))
    theirs <- suppressWarnings(do.call(coxph, args))
    expect_identical(ours$info, theirs$info, label = s$name)
    expect_lt(max(abs(ours$first - theirs$first) / (1 + abs(theirs$first))), 1e-9, label = s$name)
  }
  expect_null(cox_fit(Surv(start, stop, event) ~ 1, data = h)$first)
  expect_null(cox_fit(Surv(time, status) ~ age, data = lung)$info)
})

test_that("cox_fit_matrix(start =) is to cox_fit as agreg.fit is to coxph", {
  d <- cgd
  x <- model.matrix(~ treat + age + sex + steroids, d)[, -1]
  y <- Surv(d$tstart, d$tstop, d$status)
  for (ties in c("efron", "breslow")) {
    ours <- cox_fit_matrix(x, d$tstop, d$status, start = d$tstart, strata = d$hos.cat,
                           weights = cgd_weights, ties = ties)
    theirs <- agreg.fit(x, y, strata = d$hos.cat, offset = NULL, init = NULL,
                        control = coxph.control(), weights = cgd_weights, method = ties,
                        rownames = NULL, nocenter = c(-1, 0, 1))
    expect_lt(relative(ours$coefficients, theirs$coefficients), 1e-10)
    expect_lt(relative(ours$var, theirs$var), 1e-10)
    expect_lt(relative(ours$loglik, theirs$loglik), 1e-12)
    expect_lt(max(abs(ours$linear.predictors - theirs$linear.predictors)), 1e-10)
    expect_lt(max(abs(ours$residuals - theirs$residuals)), 1e-10)
    expect_identical(ours$info, theirs$info)
    expect_lt(max(abs(ours$first - theirs$first)), 1e-8)
  }
  expect_error(cox_fit_matrix(x, d$tstop, d$status, start = d$tstop),
               "'start' must be below 'time' in every row, but row 1 is (219, 219]", fixed = TRUE)
  expect_error(cox_fit_matrix(x, d$tstop, d$status, start = d$tstart[-1]),
               "'start' has length 202, but 'status' has length 203", fixed = TRUE)
})

test_that("rows whose interval holds no event time take no part", {
  # the follow-up after the last event split off as rows of their own
  last <- max(heart$stop[heart$event == 1])
  late <- heart[heart$stop > last, ]
  late$start <- pmax(late$start, last)
  early <- heart
  early$stop[early$stop > last] <- pmax(last, early$start[early$stop > last] + 1e-3)
  early$event[early$stop != heart$stop] <- 0
  split <- rbind(early, late)
  formula <- Surv(start, stop, event) ~ age + surgery + transplant
  whole <- cox_fit(formula, heart)
  parts <- cox_fit(formula, split)
  expect_lt(relative(coef(parts), coef(whole)), 1e-12)
  expect_lt(relative(vcov(parts), vcov(whole)), 1e-12)
  expect_equal(residuals(parts)[nrow(early) + seq_len(nrow(late))], rep(0, nrow(late)),
               ignore_attr = TRUE)
})

test_that("survival's methods work on the fits as on coxph's", {
  formula <- Surv(tstart, tstop, status) ~ treat + sex + age + inherit
  ours <- cox_fit(formula, cgd)
  theirs <- coxph(formula, cgd)
  near <- function(a, b, what) expect_lt(max(abs(unlist(a) - unlist(b)), na.rm = TRUE), 1e-9, label = what)
  near(coef(summary(ours)), coef(summary(theirs)), "summary")
  for (type in c("lp", "risk", "expected", "terms", "survival")) {
    near(predict(ours, type = type), predict(theirs, type = type), type)
    near(predict(ours, cgd[1:15, ], type = type), predict(theirs, cgd[1:15, ], type = type),
         paste(type, "newdata"))
  }
  for (type in c("martingale", "deviance", "score", "schoenfeld", "dfbeta", "scaledsch")) {
    near(residuals(ours, type = type), residuals(theirs, type = type), type)
  }
  for (type in c("martingale", "score", "dfbeta")) {
    near(residuals(ours, type = type, collapse = cgd$id),
         residuals(theirs, type = type, collapse = cgd$id), paste(type, "by subject"))
  }
  near(cox.zph(ours)$table, cox.zph(theirs)$table, "cox.zph")
  near(concordance(ours)$concordance, concordance(theirs)$concordance, "concordance")
  near(anova(ours)[, 1:3], anova(theirs)[, 1:3], "anova")
  near(basehaz(ours), basehaz(theirs), "basehaz")
  # a survival curve along a covariate path
  path_formula <- Surv(tstart, tstop, death) ~ age + log(bili) + log(albumin)
  ours <- cox_fit(path_formula, pbc_path)
  theirs <- coxph(path_formula, pbc_path)
  path <- data.frame(id = 1, tstart = c(0, 500, 1500), tstop = c(500, 1500, 3000), age = 50,
                     bili = c(1, 2, 4), albumin = c(3.5, 3.2, 3), death = 0)
  a <- survfit(ours, newdata = path, id = id)
  b <- survfit(theirs, newdata = path, id = id)
  near(a$surv, b$surv, "survfit along a path")
  near(a$std.err, b$std.err, "its standard errors")
})

test_that("a handle's covariate layout is checked by every reader", {
  ns <- asNamespace("tolvane")
  x <- as.matrix(heart[c("age", "year")])
  prepare <- function(by_rows) {
    ns$fit_rows(x, heart$stop, heart$event, NULL, NULL, NULL, "efron", colnames(x),
                by_rows = by_rows)
  }
  by_rows <- prepare(TRUE)
  by_columns <- prepare(FALSE)
  counting <- ns$counting_layout(by_rows, heart$start, heart$stop, NULL)
  control <- cox_control()
  fit <- function(rows, counting) {
    .Call(ns$C_newton_fit$address, rows$rows, 1L, c(0, 0), rows$constant, rows$spread, control,
          counting)
  }
  expect_equal(fit(by_rows, counting)$coefficients,
               unname(coef(coxph(Surv(start, stop, event) ~ age + year, heart))), tolerance = 1e-10)
  by_rows_message <- "hold their covariates by rows"
  expect_error(fit(by_columns, counting), "hold their covariates by columns")
  expect_error(fit(by_rows, NULL), by_rows_message)
  expect_error(ns$evaluate_rows(by_rows$rows, c(0, 0)), by_rows_message)
  expect_error(ns$martingale_of(by_rows$rows, double(nrow(heart))), by_rows_message)
  expect_error(ns$score_residuals(by_rows$rows, x, double(nrow(heart))), by_rows_message)
})
