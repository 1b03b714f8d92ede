# survival's post-estimation functions on a cox_fit against the same
# functions on the coxph fit of the same model: one fit on lung's tied
# times (Efron's method) with case weights, a factor, strata and a row
# dropped for a missing value; then the same with clusters.

post_data <- local({
  d <- survival::lung[, c("time", "status", "age", "sex", "ph.ecog", "inst")]
  d$ecog <- factor(pmin(d$ph.ecog, 2), labels = c("asymptomatic", "ambulatory", "in bed"))
  # whole weights: with others coxph (and cox_fit) take a robust variance
  d$w <- rep(c(1, 2, 3), length.out = nrow(d))
  stopifnot(anyNA(d$ecog), anyDuplicated(d$time[d$status == 2]) > 0)
  d
})
post_formula <- Surv(time, status) ~ age + ecog + strata(sex)

# The cox_fit and the coxph fit of a model on `data` (a name, found where
# fit_both is called), each call holding the formula itself, so that update()
# and the methods that read the data again evaluate it anew.
fit_both <- function(f, data = quote(post_data), fits = c("fit", "ref")) {
  where <- parent.frame()
  environment(f) <- list2env(list(Surv = survival::Surv, strata = survival::strata), parent = where)
  calls <- list(fit = bquote(cox_fit(.(f), .(data), weights = w)),
                ref = bquote(survival::coxph(.(f), .(data), weights = w)))
  lapply(calls[fits], eval, where)
}
post_fits <- fit_both(post_formula)

# What a survfit holds, without the call.
curves <- function(s) unclass(s)[c("time", "n.risk", "n.event", "n.censor", "surv", "std.err",
                                   "cumhaz", "std.chaz", "lower", "upper", "strata")]

post_newdata <- post_data[c(1:4, 14, 100), ]

residual_types <- c("martingale", "deviance", "score", "schoenfeld", "scaledsch", "dfbeta",
                    "dfbetas")
post_cases <- c(
  list(
    coef = coef, vcov = vcov, confint = confint, fitted = fitted,
    logLik = function(m) c(logLik(m), attr(logLik(m), "df"), nobs(logLik(m))),
    AIC = AIC, BIC = BIC, nobs = nobs, extractAIC = extractAIC,
    "survfit" = function(m) curves(survival::survfit(m)),
    "survfit, newdata" = function(m) curves(survival::survfit(m, newdata = post_newdata[-5, ])),
    basehaz = survival::basehaz,
    "basehaz, not centred" = function(m) survival::basehaz(m, centered = FALSE),
    cox.zph = function(m) unclass(survival::cox.zph(m))[c("table", "x", "y", "var")],
    concordance = function(m) unclass(survival::concordance(m))[c("concordance", "count", "var")],
    model.matrix = model.matrix,
    "model.matrix, data" = function(m) model.matrix(m, data = post_newdata),
    model.frame = function(m) structure(model.frame(m), terms = NULL),
    formula = function(m) deparse(formula(m)),
    terms = function(m) attr(terms(m), "term.labels"),
    "anova, two nested fits" = function(m) anova(update(m, . ~ . - age), m),
    update = function(m) coef(update(m, . ~ . - age)),
    # on complete rows, where dropping a term adds no rows
    drop1 = function(m) drop1(update(m, data = na.omit(post_data)), test = "Chisq"),
    step = function(m) coef(step(update(m, data = na.omit(post_data)), trace = 0)),
    summary = function(m) summary(m)[c("coefficients", "conf.int", "rsq", "concordance", "robscore")]
  ),
  stats::setNames(lapply(residual_types, function(type) function(m) residuals(m, type = type)),
                  paste("residuals", residual_types)),
  unlist(lapply(c("lp", "risk", "expected", "terms", "survival"), function(type) {
    stats::setNames(list(
      function(m) predict(m, type = type),
      function(m) predict(m, type = type, se.fit = TRUE),
      function(m) predict(m, newdata = post_newdata, type = type, se.fit = TRUE)),
      paste0("predict ", type, c("", ", se.fit", ", newdata")))
  }), recursive = FALSE)
)

# The same with clusters and the robust variance, but for anova, which
# neither gives (its tests assume independent rows).
clustered_fits <- fit_both(Surv(time, status) ~ age + ecog + strata(sex) + cluster(inst))

for (label in names(post_cases)) {
  test_that(paste("on a cox_fit,", label, "gives what it gives on coxph's fit"), {
    case <- post_cases[[label]]
    expect_equal(case(post_fits$fit), case(post_fits$ref), tolerance = 1e-6)
    if (!grepl("^anova", label)) {
      expect_equal(case(clustered_fits$fit), case(clustered_fits$ref), tolerance = 1e-6,
                   label = "with clusters")
    }
  })
}

test_that("print shows coxph's table, with robust standard errors too", {
  shown <- function(m) {
    lines <- trimws(utils::capture.output(print(m)))
    lines[-seq_len(which(lines == "")[1])]  # less the call
  }
  for (fits in list(post_fits, clustered_fits)) {
    expect_identical(shown(fits$fit), shown(fits$ref))
  }
  expect_output(print(clustered_fits$fit), "se\\(coef\\) robust se +z +p")
})

test_that("with a robust variance, anova is an error, as for coxph", {
  expect_error(anova(clustered_fits$fit), "robust variance")
  expect_error(anova(update(clustered_fits$fit, . ~ . - age), clustered_fits$fit), "robust variance")
})

test_that("anova of one fit refits each model with the fit's case weights", {
  # survival's anova.coxph refits without the case weights; the table is
  # checked against coxph's fits of the smaller models, weights kept
  table <- anova(post_fits$fit)
  smaller <- update(post_fits$ref, . ~ . - ecog, subset = !is.na(ecog))
  expect_equal(table$loglik, c(post_fits$ref$loglik, smaller$loglik[2])[c(1, 3, 2)],
               tolerance = 1e-8)
  expect_equal(table$Df, c(NA, 1, 2))
  expect_identical(row.names(table), c("NULL", "age", "ecog"))
  # without weights, survival's table exactly
  unweighted <- lapply(fit_both(Surv(time, status) ~ age + strata(sex) + ecog),
                       function(m) eval(stats::update(m, weights = NULL, evaluate = FALSE)))
  expect_equal(anova(unweighted$fit), anova(unweighted$ref), tolerance = 1e-6)
  # with an offset and no strata (where survival's own anova.coxph fails)
  offset <- fit_both(Surv(time, status) ~ age + offset(age / 100) + ecog)
  smaller <- update(offset$ref, . ~ . - ecog, subset = !is.na(ecog))
  expect_equal(anova(offset$fit)$loglik, c(offset$ref$loglik, smaller$loglik[2])[c(1, 3, 2)],
               tolerance = 1e-8)
})

test_that("anova, update, drop1 and step refit with cox_fit, never with coxph", {
  fit <- post_fits$fit
  trace(survival::coxph, quote(stop("refitted with coxph")), print = FALSE,
        where = asNamespace("survival"))
  on.exit(untrace(survival::coxph, where = asNamespace("survival")))
  expect_error(survival::coxph(post_formula, post_data), "refitted with coxph")
  expect_s3_class(anova(fit), "anova")
  complete <- update(fit, data = na.omit(post_data))
  expect_s3_class(complete, "cox_fit")
  expect_s3_class(drop1(complete), "anova")
  expect_s3_class(step(complete, trace = 0), "cox_fit")
})

test_that("deviance, residuals and the model matrix answer on a cox_fit", {
  fit <- post_fits$fit
  expect_equal(deviance(fit), -2 * fit$loglik[2])
  expect_length(residuals(fit), fit$n)
  expect_length(fitted(fit), fit$n)
  # the model matrix has no intercept column, and is found from a fit made
  # where the data are local
  local_fit <- local({
    dd <- post_data[1:150, ]
    cox_fit(Surv(time, status) ~ age + ecog, dd)
  })
  expect_identical(colnames(model.matrix(local_fit)), c("age", "ecogambulatory", "ecogin bed"))
  expect_identical(nrow(model.matrix(local_fit)), local_fit$n)
  # without its data a stratified fit still has its whole summary: the
  # concordance was stored at fit time
  gone <- local({
    dd <- post_data
    cox_fit(Surv(time, status) ~ age + strata(sex), dd)
  })
  environment(gone$terms) <- new.env(parent = globalenv())
  s <- expect_silent(summary(gone))
  ref <- summary(survival::coxph(Surv(time, status) ~ age + strata(sex), post_data))
  expect_equal(s$concordance, ref$concordance, tolerance = 1e-12)
  expect_identical(rownames(s$coefficients), "age")
})

test_that("summary names a single coefficient's interval and checks the level", {
  one <- summary(cox_fit(Surv(time, status) ~ age, post_data), conf.int = 0.9)
  expect_identical(rownames(one$conf.int), "age")
  # coxph's labels: the level in percent after "."
  for (level in c(0.9, 0.975)) {
    expect_identical(colnames(summary(post_fits$fit, conf.int = level)$conf.int),
                     colnames(summary(post_fits$ref, conf.int = level)$conf.int))
  }
  expect_output(print(one), "\nage +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+\n")
  for (bad in list(2, 0, 1, -0.5, NA_real_, c(0.9, 0.95), "0.95", NULL)) {
    expect_error(summary(post_fits$fit, conf.int = bad), "'conf.int' must be a single number between 0 and 1")
  }
})

test_that("rows of weight 0 are as if left out of the data", {
  weightless <- transform(post_data, w = ifelse(seq_along(w) %% 5 == 0, 0, w))
  kept <- weightless[weightless$w > 0, ]
  fit <- fit_both(post_formula, quote(weightless), "fit")$fit
  ref <- fit_both(post_formula, quote(kept), "ref")$ref
  for (label in c("predict expected, se.fit", "predict lp", "survfit", "cox.zph", "concordance",
                  "summary", "model.matrix", paste("residuals", residual_types))) {
    expect_equal(post_cases[[label]](fit), post_cases[[label]](ref), tolerance = 1e-6, label = label)
  }
})

test_that("a model without coefficients is coxph's null model", {
  null <- fit_both(Surv(time, status) ~ strata(sex))
  fit <- null$fit
  ref <- null$ref
  expect_s3_class(fit, "coxph.null")
  expect_equal(residuals(fit), residuals(ref), tolerance = 1e-6)
  expect_equal(curves(survival::survfit(fit)), curves(survival::survfit(ref)), tolerance = 1e-6)
  expect_error(survival::cox.zph(fit), "no score residuals for a Null model")
})

test_that("martingale residuals follow coxph's with tied times, case weights and strata", {
  d <- survival::lung
  d$w <- rep(c(1, 2, 0.5), length.out = nrow(d))
  f <- Surv(time, status) ~ age + ph.karno + strata(sex)
  environment(f) <- list2env(list(Surv = survival::Surv, strata = survival::strata))
  for (ties in c("breslow", "efron")) {
    for (weighted in c(FALSE, TRUE)) {
      ref <- survival::coxph(f, d, ties = ties, weights = if (weighted) w)
      rows <- as.integer(names(ref$residuals))
      w <- if (weighted) d$w[rows] else rep(1, length(rows))
      label <- sprintf("%s, %s", ties, if (weighted) "weighted" else "unweighted")
      expect_equal(tolvane:::martingale_residuals(ref$y, ref$linear.predictors, w, d$sex[rows], ties),
                   unname(ref$residuals), tolerance = 1e-10, label = label)
      # rows of weight 0, events among them, change no other row's residual
      # (coxph takes no such rows)
      extra <- c(seq_along(rows), seq_len(40))
      zero <- seq_along(extra) > length(rows)
      expect_equal(tolvane:::martingale_residuals(ref$y[extra], c(ref$linear.predictors, rnorm(40)),
                                                  ifelse(zero, 0, w[extra]), d$sex[rows][extra],
                                                  ties)[!zero],
                   unname(ref$residuals), tolerance = 1e-10, label = paste(label, "with rows of weight 0"))
    }
  }
})

# Integer times with many ties, three strata, case weights and an offset.
mart_data <- with_seed(31, {
  n <- 80
  data.frame(time = sample(10, n, TRUE), status = rbinom(n, 1, 0.7), x = rnorm(n),
             g = sample(c("a", "b", "c"), n, TRUE), w = sample(c(0.5, 1, 2), n, TRUE),
             o = runif(n, -1, 1))
})

test_that("martingale residuals are coxph's on tied times: a table of cases", {
  env <- list2env(list(Surv = survival::Surv, strata = survival::strata))
  cases <- list(
    list(label = "one stratum", f = "Surv(time, status) ~ x"),
    list(label = "strata", f = "Surv(time, status) ~ x + strata(g)", strata = TRUE),
    list(label = "case weights", f = "Surv(time, status) ~ x", weighted = TRUE),
    list(label = "an offset", f = "Surv(time, status) ~ x + offset(o)"),
    list(label = "strata, weights, offset", f = "Surv(time, status) ~ x + offset(o) + strata(g)",
         strata = TRUE, weighted = TRUE))
  d <- mart_data
  for (case in cases) for (ties in c("breslow", "efron")) {
    label <- paste(case$label, ties)
    f <- stats::as.formula(case$f, env = env)
    ref <- survival::coxph(f, d, ties = ties, weights = if (isTRUE(case$weighted)) w)
    expected <- unname(residuals(ref, "martingale"))
    w <- if (isTRUE(case$weighted)) d$w
    strata <- if (isTRUE(case$strata)) d$g
    eta <- ref$linear.predictors
    mart <- function(...) tolvane:::martingale_residuals(ref$y, ..., ties)
    expect_equal(mart(eta, w, strata), expected, tolerance = 1e-10, label = label)
    # tied rows taken in another order; every eta shifted past exp()'s range
    shuffled <- with_seed(5, order(d$g, d$time, runif(nrow(d))))
    if (is.null(strata)) shuffled <- with_seed(5, order(d$time, runif(nrow(d))))
    expect_equal(mart(eta, w, strata, order = shuffled), expected, tolerance = 1e-12,
                 label = paste(label, "in another order"))
    expect_equal(mart(eta + 800, w, strata), expected, tolerance = 1e-10,
                 label = paste(label, "with eta + 800"))
  }
  # rows of weight 0, events among them, are in no sum; their residual is NaN
  ref <- survival::coxph(stats::as.formula("Surv(time, status) ~ x + strata(g)", env = env), d,
                         weights = w)
  extra <- c(seq_len(nrow(d)), which(d$status == 1)[1:5], 1:3)
  zero <- seq_along(extra) > nrow(d)
  got <- tolvane:::martingale_residuals(ref$y[extra], c(ref$linear.predictors, rnorm(8)),
                                        ifelse(zero, 0, d$w[extra]), d$g[extra], "efron")
  expect_equal(got[!zero], unname(ref$residuals), tolerance = 1e-10)
  expect_true(all(is.nan(got[zero])))
})

test_that("the residuals' .Call routine refuses what would take it out of bounds", {
  ok <- list(time = c(1, 2, 3), status = c(1, 0, 1), weights = NULL, strata = NULL,
             order = 1:3, ties = "efron", eta = c(0, 0, 0))
  # the rows prepared as the fit prepares them, then their residuals
  call_with <- function(...) {
    a <- utils::modifyList(ok, list(...), keep.null = TRUE)
    rows <- .Call(tolvane:::C_prepare_rows, NULL, a$order, a$time, a$status, a$strata, NULL,
                  a$weights, a$ties, FALSE, NULL)$rows
    .Call(tolvane:::C_martingale_residuals, rows, a$eta)
  }
  # dH = 1/3 at time 1 and 1 at time 3; the rows of the order alone: 1/2, 1
  expect_equal(call_with(), c(2, -1, -1) / 3)
  expect_identical(call_with(order = c(1L, 3L)), c(1 / 2, NaN, -1 / 2))
  expect_identical(call_with(time = double(), status = double(), eta = double(),
                             order = integer()), double())
  bad <- list(
    list(list(time = 1:3), "'time' must be a double vector"),
    list(list(status = c(1, 0)), "'time' has length 3, expected 2"),
    list(list(eta = 1:3), "'eta' must be a double vector"),
    list(list(eta = c(0, 0)), "'eta' has length 2, expected 3"),
    list(list(weights = c(1, 1)), "'weights' has length 2, expected 3"),
    list(list(strata = c(1, 1, 2)), "'strata' must be NULL or an integer vector of length 3"),
    list(list(order = c(1, 2, 3)), "'order' must be an integer vector"),
    list(list(order = c(0L, 1L)), "'order' element 1 is not a row number from 1 to 3"),
    list(list(order = c(1L, 4L)), "'order' element 2 is not a row number from 1 to 3"),
    list(list(order = c(1L, NA)), "'order' element 2 is not a row number from 1 to 3"),
    list(list(ties = NA), "'ties' must be \"efron\" or \"breslow\""))
  for (b in bad) expect_error(do.call(call_with, b[[1]]), b[[2]], fixed = TRUE)
  expect_error(.Call(tolvane:::C_martingale_residuals, list(), c(0, 0, 0)),
               "'rows' must be the rows of a fit", fixed = TRUE)
})
