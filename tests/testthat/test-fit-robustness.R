# cox_fit on data that has no finite or unique answer, and on bad input:
# each case ends with a clear warning or error, and where there is a result
# it can be inspected. Nothing may crash or loop without end.

small <- local({
  set.seed(5)
  d <- data.frame(time = rexp(30), status = rep(c(1, 0, 1), 10), x = rnorm(30),
                  z = runif(30), k = 3, g = rep(1:3, each = 10))
  d$x2 <- 2 * d$x - 1
  d
})

# One row with a matrix covariate of as many columns as a model may have
# (m) and one more (m2).
wide_model <- local({
  d <- data.frame(time = 1, status = 1, o = 0)
  d$m <- matrix(0, 1, 46340)
  d$m2 <- matrix(0, 1, 46341)
  d$m3 <- matrix(0, 1, 40000)
  d
})

# Value and warning messages of a call.
with_warnings <- function(code) {
  messages <- character(0)
  value <- withCallingHandlers(code, warning = function(w) {
    messages <<- c(messages, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = messages)
}

test_that("perfectly separated data: the coefficient runs off, with a warning", {
  d <- data.frame(time = 1:10, status = 1, x = rep(c(1, 0), each = 5))
  r <- with_warnings(cox_fit(Surv(time, status) ~ x, d, control = cox_control(iter.max = 1000)))
  expect_identical(r$warnings, "the log-likelihood levelled off before coefficient(s) 'x': they may be infinite")
  expect_gt(coef(r$value)[["x"]], 15)
  expect_gt(sqrt(vcov(r$value)[1, 1]), 1000)
  expect_lt(r$value$iter, 1000)
  expect_true(is.finite(logLik(r$value)))
  # no convergence test that can never pass: the iteration still ends
  r <- with_warnings(cox_fit(Surv(time, status) ~ x, d,
                             control = cox_control(iter.max = 1000, eps = 1e-300)))
  expect_lt(r$value$iter, 1000)
  expect_length(r$warnings, 1L)
})

test_that("a constant covariate gets NA and the others their own fit", {
  r <- with_warnings(cox_fit(Surv(time, status) ~ x + k + z, small))
  expect_identical(r$warnings, "covariate(s) 'k' constant: coefficient set to NA")
  without <- cox_fit(Surv(time, status) ~ x + z, small)
  expect_equal(coef(r$value)[c("x", "z")], coef(without), tolerance = 1e-10)
  expect_true(is.na(coef(r$value)[["k"]]))
  # as in coxph, its row and column of the variance are 0
  expect_true(all(vcov(r$value)["k", ] == 0) && all(vcov(r$value)[, "k"] == 0))
  expect_identical(unname(r$value$aliased), c(FALSE, TRUE, FALSE))
  expect_identical(logLik(r$value), logLik(without))
  expect_output(print(r$value), "k +NA +NA +0.0000 +NA +NA")
})

test_that("a covariate constant within strata is not estimable either", {
  d <- small
  d$level <- d$g * 0.5
  for (f in list(Surv(time, status) ~ x + level + strata(g), Surv(time, status) ~ level + strata(g))) {
    r <- with_warnings(cox_fit(f, d))
    expect_identical(r$warnings, paste("covariate(s) 'level' carry no information (constant within",
                                       "every risk set, as within strata): coefficient set to NA"))
    expect_true(is.na(coef(r$value)[["level"]]))
  }
})

test_that("collinear covariates: the later one gets NA", {
  r <- with_warnings(cox_fit(Surv(time, status) ~ x + z + x2, small))
  expect_identical(r$warnings,
                   "covariate(s) 'x2' collinear with earlier ones (singular information): coefficient set to NA")
  expect_equal(coef(r$value)[c("x", "z")], coef(cox_fit(Surv(time, status) ~ x + z, small)),
               tolerance = 1e-10)
})

test_that("collinear sets among many columns: the later ones set aside, as by coxph", {
  set.seed(11)
  n <- 300
  x <- matrix(rnorm(n * 70), n, 70)
  x[, 10] <- 0.5 * x[, 4]
  x[, 64] <- x[, 1] + x[, 2]  # the last column of the first 64 and the first after them
  x[, 65] <- x[, 3] - x[, 64]
  x[, 70] <- x[, 66] - 2 * x[, 10]
  d <- data.frame(time = rexp(n), status = rep(c(1, 1, 0), 100))
  d$x <- x
  r <- with_warnings(cox_fit(Surv(time, status) ~ x, d))
  expect_identical(r$warnings, paste("covariate(s) 'x10', 'x64', 'x65', 'x70' collinear with earlier",
                                     "ones (singular information): coefficient set to NA"))
  ref <- survival::coxph(survival::Surv(time, status) ~ x, d, ties = "breslow")
  expect_identical(is.na(coef(r$value)), is.na(coef(ref)))
  expect_equal(coef(r$value), coef(ref), tolerance = 1e-6)
})

test_that("all rows censored: a flat likelihood, NA coefficients and a warning", {
  d <- small
  d$status <- 0
  r <- with_warnings(cox_fit(Surv(time, status) ~ x + z, d))
  expect_identical(r$warnings, "there are no events: the partial likelihood is flat and every coefficient is NA")
  expect_identical(unname(coef(r$value)), c(NA_real_, NA_real_))
  expect_identical(r$value$loglik, c(0, 0))
  expect_identical(r$value$nevent, 0)
  expect_output(print(r$value), "number of events= 0")
  expect_output(print(summary(r$value)), "on 0 df")
})

test_that("one row: nothing is estimable, with a warning", {
  r <- with_warnings(cox_fit(Surv(time, status) ~ x, small[1, ]))
  expect_identical(r$warnings, "covariate(s) 'x' constant: coefficient set to NA")
  expect_identical(unname(coef(r$value)), NA_real_)
  expect_identical(r$value$loglik, c(0, 0))
  expect_identical(r$value$n, 1L)
})

test_that("too few iterations: a warning and the last accepted step", {
  r <- with_warnings(cox_fit(Surv(time, status) ~ x + z, small, control = cox_control(iter.max = 1)))
  expect_identical(r$warnings,
                   "did not converge in 1 iterations (iter.max); the result is the last accepted step")
  expect_false(r$value$converged)
  expect_output(print(r$value), "did not converge")
  expect_gt(r$value$loglik[2], r$value$loglik[1])
})

test_that("a model without covariates reports its log-likelihood", {
  fit <- cox_fit(Surv(time, status) ~ 1, small)
  expect_length(coef(fit), 0L)
  expect_equal(fit$loglik, cox_loglik(numeric(0), matrix(0, 30, 0), small$status,
                                          time = small$time))
  expect_output(print(fit), "Null model")
})

bad_fits <- list(
  list("formula not a formula", quote(cox_fit("time ~ x", small)),
       "'formula' must be a formula such as Surv(time, status) ~ x1 + x2, not a character vector"),
  list("formula missing", quote(cox_fit(data = small)),
       "'formula' is missing: give Surv(time, status) ~ covariates"),
  list("no response", quote(cox_fit(~ x, small)),
       "the response must be a survival time, Surv(time, status), not NULL"),
  list("response not a Surv", quote(cox_fit(time ~ x, small)),
       "the response must be a survival time, Surv(time, status), not a numeric vector"),
  list("factor status in Surv()", quote(cox_fit(Surv(time, factor(status)) ~ x, small)),
       "multi-state data (a Surv() response whose event is a factor) are not supported: use survival::coxph(), or fit each transition as a right-censored model"),
  list("interval-censored response", quote(cox_fit(Surv(time, time + 1, status, type = "interval") ~ x, small)),
       "the response must be right-censored, Surv(time, status), or counting-process data, Surv(start, stop, event); type \"interval\" is not supported"),
  list("an interval emptied by merging near-equal times", quote(cox_fit(Surv(time, time * (1 + 1e-12), status) ~ x, small)),
       sprintf("the interval of row 1 is (%s, %s], of length 0 once times that differ only by rounding are merged (cox_control(timefix = FALSE) keeps them apart)", format(small$time[1]), format(small$time[1] * (1 + 1e-12)))),
  list("missing covariate with na.fail", quote(cox_fit(Surv(time, status) ~ x, transform(small, x = x / (x > 0) * 0), na.action = na.fail)),
       "missing values in object"),
  list("infinite covariate", quote(cox_fit(Surv(time, status) ~ x, transform(small, x = x / (x > 0)))),
       "covariate 'x' has an infinite value in row \"1\" of the data"),
  list("infinite second covariate of a model matrix", quote(cox_fit(Surv(time, status) ~ factor(g) + x, transform(small, x = replace(x, 5, -Inf)))),
       "covariate 'x' has an infinite value in row \"5\" of the data"),
  list("NaN covariate with na.pass", quote(cox_fit(Surv(time, status) ~ z + x, transform(small, x = replace(x, 9, NaN)), na.action = na.pass)),
       "covariate 'x' has a missing value (NA/NaN) in row \"9\" of the data"),
  list("infinite offset", quote(cox_fit(Surv(time, status) ~ x + offset(ifelse(g == 1 & x < 0, Inf, 0)), small)),
       "the offset has an infinite value in row \"1\" of the data"),
  list("infinite offset after subset", quote(cox_fit(Surv(time, status) ~ x + offset(ifelse(g == 3 & x < 0, Inf, 0)), small, subset = g > 1)),
       "the offset has an infinite value in row \"22\" of the data"),
  list("init too long", quote(cox_fit(Surv(time, status) ~ x, small, init = c(0, 0))),
       "'init' has length 2, but the model has 1 coefficients"),
  list("init with NA", quote(cox_fit(Surv(time, status) ~ x, small, init = NA_real_)),
       "'init' has a missing value (NA/NaN) at element 1"),
  list("init character", quote(cox_fit(Surv(time, status) ~ x, small, init = "0")),
       "'init' must be a numeric vector, not a character vector"),
  list("init too large", quote(cox_fit(Surv(time, status) ~ x, small, init = 1e6)),
       "the log-likelihood or information at 'init' is not finite: try smaller initial values"),
  list("offset too large for exp()", quote(cox_fit(Surv(time, status) ~ x + offset(2000 * (g == 1)), small)),
       "the log-likelihood or information at zero coefficients is not finite: the offset is too large in magnitude for exp()"),
  list("covariate too large for its sum of squares", quote(cox_fit(Surv(time, status) ~ z + x, transform(small, x = x * 1e154))),
       "covariate 'x' is too large for double precision (values 2.18e+154 from its mean): its information, a sum of squares over 30 rows, would overflow; rescale it"),
  list("covariate varying too little for its squares", quote(cox_fit(Surv(time, status) ~ x + z, transform(small, z = z * 1e-160))),
       "covariate 'z' varies too little for double precision (spread 2.85e-161): the squares its information is made of would underflow; rescale it"),
  list("na.pass with a missing stratum", quote(cox_fit(Surv(time, status) ~ x + strata(g), transform(small, g = replace(g, 4, NA)), na.action = na.pass)),
       "'strata(g)' has a missing value in row \"4\" of the data"),
  list("na.pass with a missing time", quote(cox_fit(Surv(time, status) ~ x, transform(small, time = replace(time, 3, NA)), na.action = na.pass)),
       "the response Surv(time, status) has a missing time in row \"3\" of the data"),
  list("na.pass with a missing status", quote(cox_fit(Surv(time, status) ~ x, transform(small, status = replace(status, 7, NA)), na.action = "na.pass")),
       "the response Surv(time, status) has a missing status in row \"7\" of the data"),
  list("control not a list", quote(cox_fit(Surv(time, status) ~ x, small, control = 5)),
       "'control' must be a list of settings, as cox_control() or coxph.control() makes"),
  list("control with an unknown setting", quote(cox_fit(Surv(time, status) ~ x, small, control = list(tol = 1))),
       "'control' has unknown settings: tol (known: eps, iter.max, toler.chol, toler.inf, timefix, threads)"),
  list("control eps not positive", quote(cox_fit(Surv(time, status) ~ x, small, control = list(eps = 0))),
       "'eps' must be a single positive number"),
  list("control iter.max fractional", quote(cox_fit(Surv(time, status) ~ x, small, control = list(iter.max = 2.5))),
       "'iter.max' must be a single whole number from 0 to 2147483647"),
  list("control iter.max beyond the integers", quote(cox_fit(Surv(time, status) ~ x, small, control = list(iter.max = 1e10))),
       "'iter.max' must be a single whole number from 0 to 2147483647"),
  list("control toler.chol not below 1", quote(cox_fit(Surv(time, status) ~ x, small, control = list(toler.chol = 1))),
       "'toler.chol' must be a single number between 0 and 1"),
  list("control toler.inf NA", quote(cox_fit(Surv(time, status) ~ x, small, control = list(toler.inf = NA))),
       "'toler.inf' must be a single positive number"),
  list("no rows left", quote(cox_fit(Surv(time, status) ~ x, small, subset = x > 100)),
       "there are no observations (after subset and the removal of missing values)"),
  list("two cluster() terms", quote(cox_fit(Surv(time, status) ~ x + cluster(g) + cluster(k), small)),
       "a formula may have only one cluster() term"),
  list("missing cluster id with na.pass", quote(cox_fit(Surv(time, status) ~ x + cluster(ifelse(g == 2, NA, g)), small, na.action = na.pass)),
       "the cluster has a missing value in row \"11\" of the data"),
  list("cluster() in an interaction", quote(cox_fit(Surv(time, status) ~ x * cluster(g), small)),
       "cluster() terms cannot appear in interactions"),
  list("negative weight", quote(cox_fit(Surv(time, status) ~ x, small, weights = x)),
       "'weights' must not be negative, but is -0.6511225 in row \"1\" of the data"),
  list("infinite weight", quote(cox_fit(Surv(time, status) ~ x, small, weights = 1 / (g - 1))),
       "'weights' has an infinite value in row \"1\" of the data"),
  list("ties not a method", quote(cox_fit(Surv(time, status) ~ x, small, ties = "exact")),
       "ties = \"exact\" (the exact partial likelihood) is not supported: use ties = \"efron\" (the default, which comes closest) or \"breslow\", or survival::coxph(ties = \"exact\")"),
  list("ties not a method at all", quote(cox_fit(Surv(time, status) ~ x, small, ties = "e")),
       "'ties' must be \"efron\" or \"breslow\" (or the start of one, as \"bre\")"),
  list("robust not a flag", quote(cox_fit(Surv(time, status) ~ x, small, robust = NA)),
       "'robust' must be TRUE or FALSE"),
  list("timefix not a flag", quote(cox_fit(Surv(time, status) ~ x, small, control = list(timefix = 1))),
       "'timefix' must be TRUE or FALSE"),
  list("control threads zero", quote(cox_fit(Surv(time, status) ~ x, small, control = list(threads = 0))),
       "'threads' must be a single whole number from 1 to 2147483647"),
  list("survival::frailty() term", quote(cox_fit(Surv(time, status) ~ x + survival::frailty(g), small)),
       "term 'frailty(g)' is a penalised term, which cox_fit does not fit (of coxph's special terms it takes strata(), cluster() and offset()): use survival::coxph()"),
  list("pspline() term", quote(cox_fit(Surv(time, status) ~ pspline(x), small)),
       "term 'pspline(x)' is a penalised term, which cox_fit does not fit (of coxph's special terms it takes strata(), cluster() and offset()): use survival::coxph()"),
  list("ridge() term", quote(cox_fit(Surv(time, status) ~ ridge(x, z), small)),
       "term 'ridge(x, z)' is a penalised term, which cox_fit does not fit (of coxph's special terms it takes strata(), cluster() and offset()): use survival::coxph()"),
  list("tt a number", quote(cox_fit(Surv(time, status) ~ tt(x), small, tt = 3)),
       "'tt' must be a function or a list of functions, one for each tt() term"),
  list("tt a list of the wrong length", quote(cox_fit(Surv(time, status) ~ tt(x), small, tt = list(identity, identity))),
       "'tt' is a list of 2 functions, but the formula has 1 tt() terms"),
  list("tt function of the wrong length", quote(cox_fit(Surv(time, status) ~ tt(x), small, tt = function(x, ...) x[-1])),
       "the tt() function for 'tt(x)' returned 324 values, but the expanded data have 325 rows (one per row and event time at risk)"),
  list("tt() term without events", quote(cox_fit(Surv(time, 0 * status) ~ tt(x), small)),
       "there are no events, so no event times at which to evaluate the tt() terms"),
  list("model = TRUE with a tt() term", quote(cox_fit(Surv(time, status) ~ tt(x), small, model = TRUE)),
       "model = TRUE is not supported for models with tt() terms, as in coxph"),
  list("istate = of a multi-state model", quote(cox_fit(Surv(time, status) ~ x, small, istate = g)),
       "argument 'istate' serves multi-state models, which cox_fit does not fit: use survival::coxph()"),
  list("a list of formulas", quote(cox_fit(list(Surv(time, status) ~ x, 1:2 ~ z), small)),
       "a list of formulas describes a multi-state model, which cox_fit does not fit: use survival::coxph()"),
  list("settings both in control and as arguments",
       quote(cox_fit(Surv(time, status) ~ x, small, control = cox_control(), iter = 3)),
       "give the settings either as 'control' or as further arguments (here iter), not both"),
  list("a further argument that is no setting", quote(cox_fit(Surv(time, status) ~ x, small, iter.max = 3, wieghts = z)),
       "unused argument(s) wieghts: the further arguments of cox_fit are the settings of cox_control() (eps, iter.max, toler.chol, toler.inf, timefix, threads, outer.max)"),
  list("ties and method disagree", quote(cox_fit(Surv(time, status) ~ x, small, ties = "efron", method = "breslow")),
       "'ties' and 'method' (its old name) give different tie methods: give one of them"),
  list("method not a method", quote(cox_fit(Surv(time, status) ~ x, small, method = "cox")),
       "'method' must be \"efron\" or \"breslow\" (or the start of one, as \"bre\")"),
  list("singular.ok = FALSE with a collinear covariate", quote(suppressWarnings(cox_fit(Surv(time, status) ~ x + x2, small, singular.ok = FALSE))),
       "covariate(s) 'x2' not estimable (coefficient NA), and singular.ok = FALSE"),
  list("x not a flag", quote(cox_fit(Surv(time, status) ~ x, small, x = "yes")),
       "'x' must be TRUE or FALSE"),
  list("nocenter not numbers", quote(cox_fit(Surv(time, status) ~ x, small, nocenter = "0")),
       "'nocenter' must be a numeric vector without missing values (or NULL), not a character vector"),
  list("offset of two columns", quote(cox_fit(Surv(time, status) ~ x + offset(cbind(z, z)), small)),
       "the offset must be one number per row of the data, not a double matrix"),
  list("'.' without data", quote(cox_fit(Surv(small$time, small$status) ~ .)),
       "'.' in the formula stands for the columns of 'data', but no 'data' was given"),
  # .C's limit of 2^31 - 1 elements does not bind the fit, which passes them by .Call
  list("more columns than .C could pass, refused by memory only",
       quote(with_memory(16e9, cox_fit(Surv(time, status) ~ m2, wide_model))),
       "the model has 46341 coefficients: the 46341 x 46341 information matrices need about 103.1 GB of memory, more than the 16.0 GB available"),
  list("an offset takes no column",
       quote(with_memory(16e9, cox_fit(Surv(time, status) ~ m + offset(o), wide_model))),
       "the model has 46340 coefficients: the 46340 x 46340 information matrices need about 103.1 GB of memory, more than the 16.0 GB available"),
  list("more columns than the memory can hold", quote(with_memory(16e9, cox_fit(Surv(time, status) ~ m3, wide_model))),
       "the model has 40000 coefficients: the 40000 x 40000 information matrices need about 76.8 GB of memory, more than the 16.0 GB available")
)

for (case in bad_fits) {
  test_that(paste("bad model input:", case[[1]]), {
    saved <- small
    expect_error(eval(case[[2]]), case[[3]], fixed = TRUE)
    expect_identical(small, saved)
  })
}

test_that("tied event times are grouped, without a warning", {
  d <- small
  d$time <- ceiling(d$time * 4)
  r <- with_warnings(cox_fit(Surv(time, status) ~ x + z, d))
  expect_identical(r$warnings, character(0))
  expect_true(r$value$converged)
})

test_that("Surv's 1/2 status coding and missing values are handled as by coxph", {
  d <- small
  d$x[4] <- NA
  fit <- cox_fit(Surv(time, status + 1) ~ x + z, d)
  expect_identical(coef(fit), coef(cox_fit(Surv(time, status) ~ x + z, d)))
  expect_identical(coef(cox_fit(Surv(time, status == 1) ~ x + z, d)), coef(fit))
  expect_identical(fit$n, 29L)
  expect_identical(as.vector(fit$na.action), 4L)
})

test_that("the formulas' Surv() gives survival's object, copied or by Surv() itself", {
  time <- c(2, -0, 5, Inf, 1)
  surv_call_copy <- function(time, status) .Call(C_surv_response$address, time, status)
  # each row: the arguments, and whether the copy makes the object (else Surv())
  cases <- list(
    list(list(time, c(0, 1, 1, 0, 1)), TRUE),
    list(list(time, c(2, 1, 2, 2, 1)), TRUE),                   # 1/2 coding
    list(list(as.integer(c(2, 0, 5, 7, 1)), c(0L, 1L, 1L, 0L, 1L)), TRUE),
    list(list(time, c(0, 1, 2, 0, 1)), FALSE),                  # NA, with Surv()'s warning
    list(list(time, c(0, NA, 1, 0, 1)), FALSE),
    list(list(c(2, NA, 5, 7, 1), c(0, 1, 1, 0, 1)), FALSE),
    list(list(time, c(FALSE, TRUE, TRUE, FALSE, TRUE)), FALSE),
    list(list(c(a = 2, b = 0, c = 5, d = 7, e = 1), c(0, 1, 1, 0, 1)), FALSE),  # inputAttributes
    list(list(time, event = c(0, 1, 1, 0, 1)), FALSE),
    list(list(time, c(0, 1, 1, 0, 1), type = "left"), FALSE),
    list(list(time, c(0, 1, 1, 0, 1), origin = 1), FALSE),
    list(list(c(0, 1, 2, 3, 4), time + 1, c(0, 1, 1, 0, 1)), FALSE),  # (start, stop]
    list(list(time), FALSE),
    list(list(double(0), double(0)), FALSE))
  for (case in cases) {
    args <- case[[1L]]
    label <- deparse1(args)
    ref <- suppressWarnings(do.call(survival::Surv, args))
    expect_identical(suppressWarnings(do.call(surv_response, args)), ref, label = label)
    copied <- if (length(args) == 2L && is.null(names(args))) do.call(surv_call_copy, args)
    expect_identical(!is.null(copied), case[[2L]], label = label)
  }
  expect_warning(surv_response(time, c(0, 1, 2, 0, 1)), "Invalid status value")
  expect_error(surv_response("a", 1), "Time variable is not numeric")
})

test_that("covariates far from unit scale are fitted as on unit scale", {
  unit <- cox_fit(Surv(time, status) ~ x + z, small)
  for (scale in c(1e-150, 1e-40, 1e40, 1e150)) {
    d <- transform(small, x = x * scale)
    fit <- cox_fit(Surv(time, status) ~ x + z, d)
    expect_equal(coef(fit) * c(scale, 1), coef(unit), tolerance = 1e-8)
    expect_equal(fit$loglik, unit$loglik, tolerance = 1e-12)
  }
})

test_that("the response's own variable on the right: a warning, as from coxph", {
  r <- with_warnings(cox_fit(Surv(time, status) ~ x + I(rank(time) %% 2), small))
  expect_identical(r$warnings, "a variable appears on both the left and right sides of the formula")
  expect_length(with_warnings(cox_fit(Surv(time, status) ~ ., small[c("time", "status", "x")]))$warnings, 0L)
})

test_that("a convergence test at the rounding level gives no false warning of infinity", {
  # the log-likelihood stops changing at all, and the last step is rounding
  r <- with_warnings(cox_fit(Surv(time, status) ~ z, small, control = cox_control(eps = 1e-300)))
  expect_length(r$warnings, 0L)
  expect_true(r$value$converged)
  expect_equal(coef(r$value), coef(cox_fit(Surv(time, status) ~ z, small)), tolerance = 1e-8)
})

test_that("integer64 (bit64) covariates are read by value, and refused in Surv()", {
  skip_if_not_installed("bit64")
  d <- small
  d$k64 <- bit64::as.integer64(d$g * 1000)
  d$g64 <- bit64::as.integer64(d$g)
  fit <- cox_fit(Surv(time, status) ~ x + k64 + strata(g64), transform(d, g64 = g64 %% 2L))
  ref <- cox_fit(Surv(time, status) ~ x + k + strata(g), transform(d, k = g * 1000, g = g %% 2))
  expect_equal(coef(fit), setNames(coef(ref), c("x", "k64")), tolerance = 1e-12)
  expect_equal(cox_fit(Surv(time, status) ~ x + offset(g64), d)$loglik,
               cox_fit(Surv(time, status) ~ x + offset(g), d)$loglik)
  d$t64 <- bit64::as.integer64(ceiling(d$time * 1000))
  expect_error(cox_fit(Surv(t64, status) ~ x, d),
               "the response Surv(t64, status) has an integer64 (bit64) argument, which Surv() reads as raw bits: convert it with as.numeric() first",
               fixed = TRUE)
})

# Settings checked once are remembered: the same list is taken again as it
# was made, and anything else is checked (NULL too, before anything is
# remembered).
test_that("settings checked before are taken again as made, and bad ones still refused", {
  rm(list = ls(checked_controls), envir = checked_controls)
  expect_error(as_control(NULL), "'control' must be a list of settings")
  given <- list(eps = 1e-8, iter.max = 5)
  checked <- as_control(given)
  expect_identical(checked$iter.max, 5L)
  expect_identical(as_control(given), checked)
  expect_identical(as_control(checked), checked)
  expect_error(as_control(list(eps = 0)), "'eps' must be a single positive number")
  expect_error(as_control(NULL), "'control' must be a list of settings")
  expect_identical(as_control(given), as_control(list(eps = 1e-8, iter.max = 5L)))
})
