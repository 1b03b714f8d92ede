# The exported wrappers against the raw entries: same bits on sorted data,
# the sort by time (events first at equal times, stable otherwise), tied
# events grouped as coxph groups them, case weights, names, the overflow
# warning, and the caller's objects left as they were.

# Six rows in time order, two named covariates, an offset; then the same data
# shuffled, with its times.
sorted <- list(x = cbind(age = c(1, 2, 3, 0.5, -1, 2), dose = c(0, 1, 0, 1, 1, 0)),
               status = c(1, 0, 1, 1, 0, 1), offset = c(0.25, 0, 0, -0.5, 0, 0.1),
               time = c(1, 2, 3, 4, 5, 6))
shuffle <- c(4, 1, 6, 2, 5, 3)
shuffled <- list(x = sorted$x[shuffle, ], status = sorted$status[shuffle],
                 offset = sorted$offset[shuffle], time = sorted$time[shuffle])
beta <- c(0.5, -1)

test_that("on sorted rows the wrappers give the raw entries' bits", {
  d <- sorted
  expect_bits(cox_loglik(beta, d$x, d$status, d$offset), c_par_lik(beta, d$x, d$status, d$offset))
  expect_bits(cox_score(beta, d$x, d$status, d$offset), c_score_lik(beta, d$x, d$status, d$offset))
  expect_bits(cox_information(beta, d$x, d$status, d$offset),
              c_info_lik(beta, d$x, d$status, d$offset))
  both <- cox_loglik_score(beta, 2 * beta, d$x, d$status)
  res <- c_likscore_lik(beta, 2 * beta, d$x, d$status)
  expect_bits(c(both$score[, 1], both$loglik[1], both$score[, 2], both$loglik[2]), res)
  expect_bits(cox_loglik(beta, d$x, d$status), c_par_lik(beta, d$x, d$status))
})

test_that("given times, rows are sorted first and the result is that of sorted data", {
  s <- sorted
  d <- shuffled
  expect_bits(cox_loglik(beta, d$x, d$status, d$offset, d$time),
              cox_loglik(beta, s$x, s$status, s$offset))
  expect_bits(cox_score(beta, d$x, d$status, d$offset, d$time),
              cox_score(beta, s$x, s$status, s$offset))
  expect_bits(cox_information(beta, d$x, d$status, d$offset, d$time),
              cox_information(beta, s$x, s$status, s$offset))
  expect_identical(cox_loglik_score(beta, -beta, d$x, d$status, d$time),
                   cox_loglik_score(beta, -beta, s$x, s$status))
})

test_that("without times the caller's row order is the time order", {
  d <- shuffled
  expect_bits(cox_loglik(beta, d$x, d$status, d$offset), c_par_lik(beta, d$x, d$status, d$offset))
  expect_false(identical(cox_loglik(beta, d$x, d$status, d$offset),
                         cox_loglik(beta, d$x, d$status, d$offset, d$time)))
})

test_that("at equal times events come first, and tied rows otherwise keep their order", {
  x <- c(3, 1, 2, 5, 4)
  status <- c(1, 1, 0, 0, 1)
  time <- c(2, 1, 2, 2, 3)  # rows 1, 3 and 4 share time 2, one event among them
  expect_no_warning(value <- cox_score(0.3, x, status, time = time))
  expect_bits(value, c_score_lik(0.3, x[c(2, 1, 3, 4, 5)], status[c(2, 1, 3, 4, 5)]))
})

# Tied event times, with censored rows at the same times and an offset: the
# wrappers group them as coxph does, for both methods and with case weights.
tied <- with_seed(8, {
  n <- 40
  list(time = sample(1:8, n, TRUE), status = rbinom(n, 1, 0.7), offset = runif(n, -0.5, 0.5),
       x = cbind(a = rnorm(n), b = rbinom(n, 1, 0.5)), weights = runif(n, 0.2, 3),
       beta = c(0.4, -0.3))
})

test_that("given times, tied events are grouped by Breslow's or Efron's method, with weights", {
  d <- tied
  for (ties in c("efron", "breslow")) for (weighted in c(FALSE, TRUE)) {
    w <- if (weighted) d$weights
    ref <- survival::coxph(survival::Surv(d$time, d$status) ~ d$x + offset(d$offset),
                           weights = w, init = d$beta, ties = ties,
                           control = survival::coxph.control(iter.max = 0, timefix = FALSE))
    expect_no_warning({
      loglik <- cox_loglik(d$beta, d$x, d$status, d$offset, d$time, ties, w)
      score <- cox_score(d$beta, d$x, d$status, d$offset, d$time, ties, w)
      info <- cox_information(d$beta, d$x, d$status, d$offset, d$time, ties, w)
    })
    expect_equal(loglik, ref$loglik[1], tolerance = 1e-12)
    expect_equal(unname(score), unname(colSums(survival::coxph.detail(ref)$score)), tolerance = 1e-10)
    # non-integer weights make coxph's variance robust by default: the information is the naive one
    expect_equal(unname(info), unname(solve(ref$naive.var %||% ref$var)), tolerance = 1e-10)
    both <- cox_loglik_score(d$beta, 2 * d$beta, d$x, d$status, d$time, ties, w)
    no_offset <- survival::coxph(survival::Surv(d$time, d$status) ~ d$x, weights = w,
                                 init = 2 * d$beta, ties = ties,
                                 control = survival::coxph.control(iter.max = 0, timefix = FALSE))
    expect_equal(both$loglik[["beta2"]], no_offset$loglik[1], tolerance = 1e-12)
    expect_equal(both$loglik[["beta1"]], cox_loglik(d$beta, d$x, d$status, time = d$time,
                                                   ties = ties, weights = w), tolerance = 1e-12)
    expect_equal(both$score[, "beta2"], colSums(survival::coxph.detail(no_offset)$score),
                 tolerance = 1e-10, ignore_attr = TRUE)
  }
})

test_that("without times the rows stay as given, weights apply row by row, weight 0 drops a row", {
  d <- sorted
  w <- c(2, 1, 0, 0.5, 3, 1)
  # each row's term times w, its risk w exp(eta) in the risk sums of the rows before it
  eta <- drop(d$x %*% beta) + d$offset
  risk <- rev(cumsum(rev(w * exp(eta))))
  expect_equal(cox_loglik(beta, d$x, d$status, d$offset, weights = w),
               sum((w * d$status * (eta - log(risk)))[w > 0]), tolerance = 1e-14)
  expect_identical(cox_score(beta, d$x, d$status, d$offset, weights = c(1, 1, 0, 1, 1, 1)),
                   cox_score(beta, d$x[-3, ], d$status[-3], d$offset[-3]))
  expect_error(cox_loglik(beta, d$x, d$status, weights = c(1, 1, -1, 1, 1, 1)),
               "'weights' must not be negative, but element 3 is -1", fixed = TRUE)
  expect_error(cox_loglik(beta, d$x, d$status, weights = c(1, NA, 1, 1, 1, 1)),
               "'weights' has a missing value (NA/NaN) at element 2", fixed = TRUE)
  for (time in list(d$time, NULL)) {
    expect_error(cox_loglik(beta, d$x, d$status, time = time, ties = "exact"),
                 "ties = \"exact\" (the exact partial likelihood) is not supported", fixed = TRUE)
    expect_error(cox_loglik(beta, d$x, d$status, time = time, ties = "peto"),
                 "'ties' must be \"efron\" or \"breslow\"", fixed = TRUE)
  }
})

# Integer times, each event at a time of its own and the censored rows tied
# with events (or before the first), in no particular order.
censored_ties <- with_seed(3, {
  n <- 60
  time <- c(1:20, sample(0:20, 40, TRUE))
  status <- rep(c(1, 0), c(20, 40))
  rows <- sample(n)
  list(time = time[rows], status = status[rows], offset = runif(n, -0.5, 0.5)[rows],
       x = cbind(a = rnorm(n), b = rbinom(n, 1, 0.5)), beta = c(0.4, -0.3))
})

test_that("ties between events and censored rows give coxph's Breslow values", {
  d <- censored_ties
  # the fixture has censored rows before an event at its time
  first_at <- function(s) tapply(s, d$time, function(v) v[1])
  expect_true(any(first_at(d$status) == 0 & tapply(d$status, d$time, max) == 1))
  ref <- survival::coxph(survival::Surv(d$time, d$status) ~ d$x + offset(d$offset),
                         init = d$beta, ties = "breslow",
                         control = survival::coxph.control(iter.max = 0, timefix = FALSE))
  expect_no_warning({
    loglik <- cox_loglik(d$beta, d$x, d$status, d$offset, d$time)
    score <- cox_score(d$beta, d$x, d$status, d$offset, d$time)
    info <- cox_information(d$beta, d$x, d$status, d$offset, d$time)
    both <- cox_loglik_score(d$beta, 2 * d$beta, d$x, d$status, d$time)
  })
  expect_equal(loglik, ref$loglik[1], tolerance = 1e-12)
  expect_equal(unname(score), unname(colSums(survival::coxph.detail(ref)$score)), tolerance = 1e-10)
  expect_equal(unname(info), unname(solve(vcov(ref))), tolerance = 1e-10)
  no_offset <- survival::coxph(survival::Surv(d$time, d$status) ~ d$x, init = 2 * d$beta,
                               ties = "breslow",
                               control = survival::coxph.control(iter.max = 0, timefix = FALSE))
  expect_equal(both$loglik[["beta2"]], no_offset$loglik[1], tolerance = 1e-12)
})

test_that("a result that is not finite warns about the size of the linear predictor", {
  message <- paste("the result is not finite: a linear predictor is too large in magnitude for",
                   "exp() (or a covariate too large for double precision); try centring or",
                   "scaling the covariates")
  d <- sorted
  calls <- list(quote(cox_loglik(800, d$x[, 1], d$status, time = d$time)),
                quote(cox_score(c(-400, 0), d$x, d$status)),  # exp(-800) = 0 in the last row
                quote(cox_information(c(-800, 0), d$x, d$status, d$offset)),
                quote(cox_loglik_score(c(0, 0), c(800, 0), d$x, d$status)),
                quote(cox_information(0, c(1e200, 1, 2, 3, 4, 5), d$status)))
  for (call in calls) expect_warning(eval(call), message, fixed = TRUE)
  expect_no_warning(cox_loglik(700 / 3, d$x[, 1], d$status))
})

test_that("results carry the covariate names of x", {
  d <- sorted
  expect_named(cox_score(beta, d$x, d$status), c("age", "dose"))
  expect_identical(dimnames(cox_information(beta, d$x, d$status)),
                   list(c("age", "dose"), c("age", "dose")))
  both <- cox_loglik_score(beta, beta, d$x, d$status)
  expect_identical(dimnames(both$score), list(c("age", "dose"), c("beta1", "beta2")))
  expect_named(both$loglik, c("beta1", "beta2"))
  expect_null(dimnames(cox_information(beta, unname(d$x), d$status)))
})

test_that("integer, logical and vector inputs are taken as the doubles they stand for", {
  xi <- matrix(c(1L, 2L, 3L, 0L, 1L, 0L), 3)
  expect_bits(cox_score(c(1L, 0L), xi, c(TRUE, FALSE, TRUE)),
              c_score_lik(c(1, 0), xi, c(1, 0, 1)))
  expect_bits(cox_loglik(0.5, c(1, 2, 3), c(1, 0, 1)), c_par_lik(0.5, c(1, 2, 3), c(1, 0, 1)))
})

test_that("zero covariates give the log-likelihood of the offset alone", {
  expect_equal(cox_loglik(numeric(0), matrix(0, 2, 0), c(1, 1)), -log(2))
  expect_length(cox_score(numeric(0), matrix(0, 2, 0), c(1, 1)), 0L)
  expect_identical(dim(cox_information(numeric(0), matrix(0, 2, 0), c(1, 1))), c(0L, 0L))
})

test_that("no call alters the caller's objects", {
  d <- shuffled
  saved <- d
  cox_loglik(beta, d$x, d$status, d$offset, d$time)
  cox_score(beta, d$x, d$status, d$offset, d$time)
  cox_information(beta, d$x, d$status, d$offset, d$time)
  cox_loglik_score(beta, beta, d$x, d$status, d$time)
  rearrange_censored(d$status, d$time)
  expect_identical(d, saved)
})

test_that("rearrange_censored moves what adapt_cens moves, reproducibly under set.seed", {
  status <- c(0, 1, 0, 0, 1, 0, 0)
  items <- c(10.5, -0, NaN, 13, Inf, 15, 16)
  set.seed(11)
  raw <- c_adapt_cens(status, items)
  raw_state <- .Random.seed
  set.seed(11)
  expect_bits(rearrange_censored(status, items), raw)
  expect_identical(.Random.seed, raw_state)
  set.seed(11)
  first <- rearrange_censored(status, letters[1:7])
  set.seed(11)
  expect_identical(rearrange_censored(status, letters[1:7]), first)
  expect_identical(sort(first), letters[1:7])
})

test_that("rearrange_censored keeps the type, names, levels and other attributes of items", {
  items <- factor(c("a", "b", "c", "d"), levels = c("d", "c", "b", "a"))
  names(items) <- c("w", "x", "y", "z")
  set.seed(3)
  moved <- rearrange_censored(c(0, 0, 0, 1), items)
  expect_identical(levels(moved), levels(items))
  expect_identical(moved[names(items)], items)
  set.seed(3)
  positions <- rearrange_censored(c(0, 0, 0, 1), 1:4)
  tagged <- c(a = 1, b = 2, c = 3, d = 4)
  set.seed(3)
  expect_identical(rearrange_censored(c(0, 0, 0, 1), structure(tagged, units = "days", origin = 0)),
                   structure(tagged[positions], units = "days", origin = 0))
  column <- array(1:4, 4, list(c("w", "x", "y", "z")))
  set.seed(3)
  expect_identical(rearrange_censored(c(0, 0, 0, 1), column), column[positions])
  expect_identical(dim(column[positions]), 4L)
  expect_identical(rearrange_censored(c(1, 1, 1), 1:3), 1:3)
  expect_identical(rearrange_censored(0, "only"), "only")
})

test_that("infinite times are taken: they sort last", {
  x <- c(0.5, 1, 2)
  expect_bits(cox_loglik(0.2, x, c(1, 1, 0), time = c(Inf, 1, 2)),
              c_par_lik(0.2, x[c(2, 3, 1)], c(1, 0, 1)))
})

test_that("rearrange_censored moves missing values and list elements like any other", {
  status <- c(0, 0, 1, 0, 1)
  set.seed(8)
  positions <- rearrange_censored(status, 1:5)
  set.seed(8)
  expect_identical(rearrange_censored(status, c(1, NA, 3, NaN, 5)), c(1, NA, 3, NaN, 5)[positions])
  set.seed(8)
  expect_identical(rearrange_censored(status, as.list(letters[1:5])), as.list(letters[1:5])[positions])
})
