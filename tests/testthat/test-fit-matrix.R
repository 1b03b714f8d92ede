# cox_fit_matrix(): the fit on a covariate matrix, against survival's
# coxph.fit on the same inputs, and the same fit as cox_fit's.

lung_m <- local({
  d <- survival::lung[stats::complete.cases(survival::lung[, c("inst", "age", "sex", "ph.ecog")]), ]
  set.seed(31)
  d$w <- runif(nrow(d), 0.5, 2)
  d$o <- log(d$age) / 10
  d
})
lung_x <- as.matrix(lung_m[, c("age", "sex", "ph.ecog")])

matrix_cases <- list(
  list(name = "lung"),
  list(name = "strata", strata = lung_m$inst),
  list(name = "case weights", weights = lung_m$w),
  list(name = "an offset", offset = lung_m$o),
  list(name = "initial values", init = c(0.02, -0.3, 0.2)),
  list(name = "strata, weights and an offset", strata = lung_m$inst, weights = lung_m$w,
       offset = lung_m$o),
  # sex (1, 2) is not centred
  list(name = "coxph.control() settings and nocenter", nocenter = c(1, 2),
       control = survival::coxph.control(eps = 1e-4, outer.max = 3)))

for (case in matrix_cases) for (ties in c("efron", "breslow")) {
  test_that(paste("cox_fit_matrix agrees with coxph.fit:", case$name, ties), {
    fit <- cox_fit_matrix(lung_x, lung_m$time, lung_m$status - 1, strata = case$strata,
                          offset = case$offset, weights = case$weights, ties = ties,
                          init = case$init, control = case$control %||% cox_control(),
                          nocenter = case$nocenter %||% c(-1, 0, 1))
    ref <- survival::coxph.fit(lung_x, survival::Surv(lung_m$time, lung_m$status),
                               strata = case$strata, offset = case$offset, init = case$init,
                               control = case$control %||% survival::coxph.control(),
                               weights = case$weights, method = ties, rownames = NULL,
                               nocenter = case$nocenter)
    expect_equal(fit$coefficients, ref$coefficients, tolerance = 1e-8)
    expect_equal(fit$var, ref$var, tolerance = 1e-6, ignore_attr = TRUE)
    expect_equal(fit$loglik, ref$loglik, tolerance = 1e-10)
    expect_equal(fit$score, ref$score, tolerance = 1e-6)
    expect_identical(fit$iter, ref$iter)
    expect_true(fit$converged)
    expect_equal(fit$means, ref$means, tolerance = 1e-12, ignore_attr = TRUE)
    expect_equal(fit$linear.predictors, ref$linear.predictors, tolerance = 1e-8)
  })
}

test_that("cox_fit gives the fit of cox_fit_matrix on its model matrix", {
  fit <- cox_fit(Surv(time, status) ~ age + sex + ph.ecog + strata(inst) + offset(o), lung_m,
                 weights = w, robust = FALSE)
  by_matrix <- cox_fit_matrix(lung_x, lung_m$time, lung_m$status - 1, lung_m$inst, lung_m$o,
                              lung_m$w)
  expect_identical(coef(fit), by_matrix$coefficients)
  expect_identical(fit$var, unname(by_matrix$var))
  expect_identical(fit$loglik, by_matrix$loglik)
  # coxph's linear predictors hold the offset less its mean, coxph.fit's the offset
  expect_equal(unname(fit$linear.predictors), by_matrix$linear.predictors - mean(lung_m$o),
               tolerance = 1e-12)
})

test_that("cox_fit_matrix takes a vector as one covariate, names unnamed columns, merges near-equal times", {
  d <- lung_m
  one <- cox_fit_matrix(d$age, d$time, d$status - 1)
  expect_named(one$coefficients, "x1")
  ref <- survival::coxph(survival::Surv(time, status) ~ age, d)
  expect_equal(unname(one$coefficients), unname(coef(ref)), tolerance = 1e-8)
  # times apart by rounding error are one time, as coxph's timefix makes them
  nudged <- d$time * (1 + (seq_along(d$time) %% 2) * 1e-12)
  # (the same groups, their rows summed in another order)
  expect_equal(cox_fit_matrix(d$age, nudged, d$status - 1)$coefficients, one$coefficients,
               tolerance = 1e-13)
  apart <- cox_fit_matrix(d$age, nudged, d$status - 1, control = cox_control(timefix = FALSE))
  expect_false(identical(apart$coefficients, one$coefficients))
})

test_that("cox_fit_matrix without events warns and gives NA coefficients", {
  expect_warning(fit <- cox_fit_matrix(lung_x, lung_m$time, double(nrow(lung_x))),
                 "there are no events", fixed = TRUE)
  expect_true(all(is.na(fit$coefficients)))
  expect_identical(fit$loglik, c(0, 0))
})

small_x <- cbind(a = c(0.5, -1, 2, 0.3), b = c(1, 0, 1, 0))
bad_matrix_calls <- list(
  list(quote(cox_fit_matrix(as.data.frame(small_x), 1:4, c(1, 0, 1, 1))),
       "'x' must be a numeric matrix, not a data frame"),
  list(quote(cox_fit_matrix(small_x[1:3, ], 1:4, c(1, 0, 1, 1))),
       "'x' has 3 rows, but 'status' has length 4"),
  list(quote(cox_fit_matrix(small_x, c(1, NA, 3, 4), c(1, 0, 1, 1))),
       "'time' has a missing value (NA/NaN) at element 2"),
  list(quote(cox_fit_matrix(small_x, 1:4, c(1, 0, 2, 1))),
       "'status' must be 0 (censored) or 1 (event), but element 3 is 2"),
  list(quote(cox_fit_matrix(small_x, 1:4, c(1, 0, 1, 1), strata = c(1, NA, 2, 2))),
       "'strata' has a missing value at element 2"),
  list(quote(cox_fit_matrix(small_x, 1:4, c(1, 0, 1, 1), strata = 1:3)),
       "'strata' has length 3, but 'status' has length 4"),
  list(quote(cox_fit_matrix(small_x, 1:4, c(1, 0, 1, 1), strata = list(1, 2, 3, 4))),
       "'strata' must be a vector or factor of one stratum per row, not a list"),
  list(quote(cox_fit_matrix(small_x, 1:4, c(1, 0, 1, 1), offset = 1:2)),
       "'offset' has length 2, but 'status' has length 4"),
  list(quote(cox_fit_matrix(small_x, 1:4, c(1, 0, 1, 1), weights = c(1, -1, 1, 1))),
       "'weights' must not be negative, but element 2 is -1"),
  list(quote(cox_fit_matrix(small_x, 1:4, c(1, 0, 1, 1), ties = "exact")),
       "ties = \"exact\" (the exact partial likelihood) is not supported"),
  list(quote(cox_fit_matrix(small_x, 1:4, c(1, 0, 1, 1), ties = "cox")),
       "'ties' must be \"efron\" or \"breslow\""),
  list(quote(cox_fit_matrix(small_x, 1:4, c(1, 0, 1, 1), init = 1)),
       "'init' has length 1, but 'x' has 2 columns"),
  list(quote(cox_fit_matrix(small_x, 1:4, c(1, 0, 1, 1), control = list(eps = -1))),
       "'eps' must be a single positive number"))
# From 8 covariates the pass forms the information as cross-products of the
# rows and of the events' means: the fit is still coxph.fit's, with tied
# times, strata, case weights and an offset.
test_that("cox_fit_matrix agrees with coxph.fit on ten covariates, ties, strata and weights", {
  d <- with_seed(53, {
    n <- 3000
    x <- matrix(rnorm(n * 10), n) %*% diag(c(1, 10, 0.1, 1, 1, 2, 1, 1, 5, 1))
    list(x = x, time = round(rexp(n, exp(x[, 1] * 0.3 - x[, 2] * 0.02)), 1),
         status = rbinom(n, 1, 0.7), strata = sample(4, n, replace = TRUE),
         weights = runif(n, 0.5, 2), offset = rnorm(n, sd = 0.1))
  })
  for (ties in c("efron", "breslow")) {
    fit <- cox_fit_matrix(d$x, d$time, d$status, strata = d$strata, weights = d$weights,
                          offset = d$offset, ties = ties)
    ref <- survival::coxph.fit(d$x, survival::Surv(d$time, d$status), strata = d$strata,
                               offset = d$offset, init = NULL,
                               control = survival::coxph.control(), weights = d$weights,
                               method = ties, rownames = NULL)
    expect_equal(fit$coefficients, ref$coefficients, tolerance = 1e-8, ignore_attr = TRUE)
    expect_equal(fit$var, ref$var, tolerance = 1e-8, ignore_attr = TRUE)
    expect_equal(fit$loglik, ref$loglik, tolerance = 1e-10)
    expect_identical(fit$iter, ref$iter)
  }
})

# Enough rows and covariates (n p^2 above 6e6) that the pass splits its
# matrices among the three threads asked for, with ties, strata and weights.
test_that("a fit on several threads is identical to the fit on one", {
  d <- with_seed(47, {
    n <- 25000
    list(x = matrix(rnorm(n * 16), n), time = round(rexp(n), 2), status = rbinom(n, 1, 0.6),
         strata = sample(3, n, replace = TRUE), weights = runif(n, 0.5, 2))
  })
  fit_on <- function(threads, ties) {
    cox_fit_matrix(d$x, d$time, d$status, strata = d$strata, weights = d$weights, ties = ties,
                   control = cox_control(threads = threads))
  }
  for (ties in c("efron", "breslow")) expect_identical(fit_on(3, ties), fit_on(1L, ties))
})

test_that("cox_control refuses a thread count that is not a positive whole number", {
  message <- "'threads' must be a single whole number from 1 to 2147483647"
  for (bad in list(0, -1, 1.5, NA, Inf, 3e9, "2", c(1, 2), NULL, TRUE))
    expect_error(cox_control(threads = bad), message, fixed = TRUE)
  expect_identical(cox_control(threads = 4)$threads, 4L)
  expect_identical(cox_control()$threads, 1L)
})

test_that("cox_fit_matrix refuses bad arguments by name, leaving them unchanged", {
  saved <- small_x
  for (call in bad_matrix_calls) expect_error(eval(call[[1L]]), call[[2L]], fixed = TRUE)
  expect_identical(small_x, saved)
})

test_that("cox_fit_matrix leaves the covariate matrix as it is, without copying it", {
  skip_if_not(capabilities("profmem"), "R without memory profiling")
  x <- lung_x + 0
  tracemem(x)
  on.exit(untracemem(x))
  # the fit's one copy of x is the sorted one, not a duplicate of x
  expect_silent(cox_fit_matrix(x, lung_m$time, lung_m$status - 1))
  expect_identical(x, lung_x)
})

test_that("near-equal times are merged as survival's aeqSurv merges them", {
  cases <- list(
    none = c(3, 1, 2, 2),
    absolute = c(2 + 1e-9, 1, 1 + 1e-9, 2, 5),
    # each gap within the tolerance: the whole run takes its first time
    chain = c(1 + 3e-8, 1, 1 + 1e-8, 1 + 2e-8, 4),
    relative = c(2e6, 1e6 + 1e-3, 1e6),
    exact_and_near = c(1, 3, 1, 1 + 1e-9),
    infinite_untied = c(1, Inf, 2))
  for (name in names(cases)) {
    time <- cases[[name]]
    ref <- survival::aeqSurv(survival::Surv(time, rep(1, length(time))))[, "time"]
    expect_identical(merged_times(time), ref, label = name)
  }
})

test_that("near-equal times among many are merged as aeqSurv merges them", {
  set.seed(31)
  for (scale in c(1, 1e-6, 1e6)) {
    base <- round(rexp(300) * 50) * scale
    time <- base + sample(c(0, 0, 1e-10, 5e-9), 300, TRUE) * pmax(base, 1)
    ref <- survival::aeqSurv(survival::Surv(time, rep(1, length(time))))[, "time"]
    expect_identical(merged_times(time), ref, label = format(scale))
  }
})

# The compiled stable sort of small fits gives order()'s permutation.
test_that("the fit's order of its rows is order(strata, time, -status)", {
  set.seed(32)
  n <- 500
  time <- c(sample(c(-0, 0, 1, 2, Inf), n - 100, TRUE), rexp(100))
  status <- as.double(rbinom(n, 1, 0.5))
  strata <- sample(4L, n, TRUE)
  expect_identical(time_order(time, status), order(time, -status))
  expect_identical(time_order(time, status, strata), order(strata, time, -status))
  expect_identical(time_order(time[1L], status[1L]), 1L)
  expect_identical(time_order(double(), double()), integer())
})

# Rows prepared without an order are sorted, and their times merged, in
# compiled code: the same rows, order and times as merged_times() and order()
# give, rows of weight 0 neither merging nor sorted.
test_that("rows sorted and merged as they are prepared are merged_times() and order()'s", {
  set.seed(33)
  n <- 60
  base <- sample(c(-0, 0, 1, 2, 3, Inf), n, TRUE)
  near <- base + sample(c(0, 1e-10), n, TRUE)  # near-equal times, merged
  status <- as.double(rbinom(n, 1, 0.5))
  strata <- sample(3L, n, TRUE)
  zero_one <- as.double(rbinom(n, 1, 0.7))
  cases <- list(list("distinct times", rexp(n), NULL, NULL),
                list("ties, -0 and Inf", base, NULL, NULL),
                list("near-equal", near, NULL, NULL),
                list("near-equal in strata", near, strata, NULL),
                list("near-equal, weights 0", near, NULL, zero_one),
                list("all of it", near, strata, zero_one))
  for (case in cases) {
    time <- case[[2L]]
    kept <- positive_rows(case[[4L]])
    merged <- merged_times(time, kept)
    rows <- kept %||% seq_len(n)
    ord <- rows[if (is.null(case[[3L]])) order(merged[rows], -status[rows]) else
      order(case[[3L]][rows], merged[rows], -status[rows])]
    z <- prepared_rows(NULL, NULL, time, status, case[[3L]], NULL, case[[4L]], "efron",
                       merge = TRUE)
    expect_identical(z$order, ord, label = case[[1L]])
    expect_identical(z$time %||% time, merged, label = case[[1L]])
    expect_identical(is.null(z$time), identical(merged, time), label = case[[1L]])
    unmerged <- prepared_rows(NULL, NULL, time, status, case[[3L]], NULL, case[[4L]], "efron")
    expect_identical(unmerged$order, sorted_rows(time, status, case[[3L]], kept), label = case[[1L]])
  }
})

# coxph's means: colMeans() bit for bit without weights, the weighted mean
# with them; a column wholly in `nocenter` not centred.
test_that("the covariate means are coxph's, with and without weights and nocenter", {
  set.seed(34)
  x <- cbind(a = rnorm(40, 5), b = rbinom(40, 1, 0.5), c = sample(c(-1, 0, 1), 40, TRUE),
             d = sample(c(-0, 2), 40, TRUE))
  w <- runif(40, 0, 2)
  columns <- lapply(seq_len(ncol(x)), function(k) x[, k])
  weighted <- drop(crossprod(w, x)) / sum(w)
  plain <- unname(colMeans(x))
  cases <- list(list(NULL, c(-1, 0, 1), replace(plain, 2:3, 0)),
                list(NULL, NULL, plain),
                list(NULL, c(0, 2), replace(plain, 4L, 0)),  # -0 is 0, as in %in%
                list(w, c(-1, 0, 1), unname(replace(weighted, 2:3, 0))))
  for (case in cases) {
    means <- coxph_means(x, case[[1L]], case[[2L]])
    if (is.null(case[[1L]])) expect_identical(means, case[[3L]]) else
      expect_equal(means, case[[3L]], tolerance = 1e-15)
    expect_identical(coxph_means(columns, case[[1L]], case[[2L]]), means)
  }
  # a fit without weights takes its prepared rows' centres: the same bits
  time <- rexp(40)
  status <- rep(c(1, 0), 20)
  for (nocenter in list(c(-1, 0, 1), NULL)) {
    fit <- cox_fit_matrix(x, time, status, nocenter = nocenter)
    expect_identical(unname(fit$means), coxph_means(x, NULL, nocenter))
  }
  storage.mode(x) <- "integer"
  expect_identical(coxph_means(x, NULL, NULL), unname(colMeans(x)))
})

test_that("a model of numeric covariates only, made without an intercept column, is coxph's", {
  d <- survival::lung[stats::complete.cases(survival::lung[, c("age", "sex", "ph.ecog", "wt.loss")]), ]
  # coxph finds Surv() by name
  formula <- stats::as.formula("Surv(time, status) ~ age * sex + poly(wt.loss, 2) + I(age^2) + ph.ecog:age",
                               env = list2env(list(Surv = survival::Surv)))
  fit <- cox_fit(formula, d)
  ref <- survival::coxph(formula, d)
  expect_identical(names(coef(fit)), names(coef(ref)))
  expect_identical(fit$assign, ref$assign)
  expect_equal(coef(fit), coef(ref), tolerance = 1e-8)
})

test_that("the default na.action of options() leaves out rows with missing values, as for coxph", {
  d <- survival::lung  # missing values in ph.ecog and wt.loss
  formula <- stats::as.formula("Surv(time, status) ~ age + ph.ecog + wt.loss",
                               env = list2env(list(Surv = survival::Surv)))
  for (option in c("na.omit", "na.exclude")) {
    old <- options(na.action = option)
    fit <- cox_fit(formula, d)
    ref <- survival::coxph(formula, d)
    options(old)
    expect_identical(fit$na.action, ref$na.action, label = option)
    expect_equal(coef(fit), coef(ref), tolerance = 1e-8, label = option)
    expect_equal(residuals(fit), residuals(ref), tolerance = 1e-8, label = option)
  }
  # no missing value: the frame is returned as it is
  keep <- when_missing("na.fail")
  frame <- data.frame(a = 1:3)
  expect_identical(keep(frame), frame)
  expect_error(keep(data.frame(a = c(1, NA))), "missing values")
})

# With timefix, cox_fit_matrix sorts once for the merging and the fit's
# order where it can (no strata, no rows of weight 0, no times merged); the
# fit is then bit for bit the one that sorts again.
test_that("one sort for the merged times and the fit's order gives the same fit", {
  d <- survival::lung[stats::complete.cases(survival::lung[, c("age", "sex", "ph.ecog")]), ]
  x <- as.matrix(d[, c("age", "sex", "ph.ecog")])
  status <- d$status - 1
  near <- d$time
  near[1L] <- near[2L] * (1 + 1e-10)  # within rounding of another time
  expect_false(identical(merged_times(near), near))
  for (case in list(list(time = d$time, strata = NULL, weights = NULL),
                    list(time = near, strata = NULL, weights = NULL),
                    list(time = d$time, strata = seq_len(nrow(d)) %% 3, weights = NULL),
                    list(time = d$time, strata = NULL, weights = rep(0:1, length.out = nrow(d))))) {
    merged <- merged_times(case$time, positive_rows(case$weights))
    once <- cox_fit_matrix(x, case$time, status, strata = case$strata, weights = case$weights)
    again <- cox_fit_matrix(x, merged, status, strata = case$strata, weights = case$weights,
                            control = cox_control(timefix = FALSE))
    expect_identical(once, again)
  }
})

# Plain arguments take one compiled call (plain_matrix_fit()), everything
# else the checked path; on every case both give the same value, bit for
# bit, and the compiled call is taken exactly where it should be.
test_that("the one-call fit of plain arguments is the checked path's, and refuses the rest", {
  d <- with_seed(61, {
    n <- 400
    x <- matrix(rnorm(n * 3), n, dimnames = list(paste0("r", seq_len(n)), c("a", "b", "c")))
    list(x = x, time = round(rexp(n, exp(x[, 1] * 0.4)), 1) + 0.1, status = rbinom(n, 1, 0.6),
         weights = replace(runif(n, 0.5, 2), 1:5, 0), offset = rnorm(n, sd = 0.1),
         strata = sample(3L, n, replace = TRUE))
  })
  nudged <- replace(d$time, 2, d$time[1] * (1 + 1e-12))
  big <- with_seed(62, list(x = matrix(rnorm(16000), 8000), time = round(rexp(8000), 2),
                            status = rbinom(8000, 1, 0.5), strata = rep(1:2, 4000)))
  events <- rep(c(1, 0), 20)  # a covariate equal to the status: an infinite coefficient
  cases <- list(
    list(TRUE, d$x, d$time, d$status),
    list(TRUE, d$x, d$time, as.integer(d$status), ties = "breslow"),
    list(TRUE, unname(d$x), nudged, d$status),
    list(TRUE, d$x, nudged, d$status, control = cox_control(timefix = FALSE)),
    list(TRUE, d$x, d$time, d$status, strata = d$strata, weights = d$weights, offset = d$offset,
         init = c(0.1, 0, -0.1)),
    list(TRUE, d$x, d$time, d$status, strata = factor(c("z", "a", "m")[d$strata]),
         nocenter = NULL),
    list(TRUE, cbind(d$x, flag = d$status[c(2:400, 1)]), d$time, d$status),
    list(TRUE, big$x, big$time, big$status, strata = big$strata, ties = "breslow"),
    list(TRUE, d$x, d$time, d$status, control = cox_control(threads = 3L)),
    list(TRUE, with_seed(63, matrix(rnorm(30000), 15000)), as.double(1:15000), rep(0:1, 7500)),
    # not plain: converted, checked or warned about
    list(FALSE, d$x, d$time, d$status, strata = as.double(d$strata)),
    list(FALSE, d$x, d$time, d$status, control = survival::coxph.control()),
    list(FALSE, d$x, d$time, d$status, control = cox_control(iter.max = 1L)),
    list(FALSE, cbind(d$x, one = 1), d$time, d$status),
    list(FALSE, cbind(events, with_seed(64, rnorm(40))), as.double(1:40), events),
    list(FALSE, d$x, d$time, double(400)))
  defaults <- list(strata = NULL, offset = NULL, weights = NULL, ties = "efron", init = NULL,
                   control = cox_control(), nocenter = c(-1, 0, 1))
  for (case in cases) {
    given <- case[-(1:4)]
    args <- defaults
    args[names(given)] <- given
    args <- c(case[2:4], args)
    plain <- do.call(plain_matrix_fit, args)
    expect_identical(!is.null(plain), case[[1L]])
    checked <- suppressWarnings(do.call(checked_matrix_fit, c(args, list(start = NULL))))
    expect_identical(suppressWarnings(do.call(cox_fit_matrix, case[-1L])), checked)
    if (!is.null(plain)) expect_identical(plain, checked)
  }
})
