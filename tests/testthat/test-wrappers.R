# The exported wrappers against the raw entries: same bits on sorted data,
# the stable sort by time, names, the tie warning, and the caller's objects
# left as they were.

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

test_that("the sort is stable: tied rows keep their order, and tied events warn once", {
  x <- c(3, 1, 2, 5)
  status <- c(1, 1, 0, 1)
  time <- c(2, 1, 2, 2)  # rows 1, 3 and 4 share time 2, row 4 an event after them
  expect_warning(value <- cox_score(0.3, x, status, time = time),
                 "tied event times are not grouped", fixed = TRUE)
  expect_bits(value, c_score_lik(0.3, x[c(2, 1, 3, 4)], status[c(2, 1, 3, 4)]))
  warnings <- 0L
  withCallingHandlers(cox_information(0.3, x, status, time = time),
                      warning = function(w) {
                        warnings <<- warnings + 1L
                        invokeRestart("muffleWarning")
                      })
  expect_identical(warnings, 1L)
})

test_that("ties that do not change the risk sets give no warning", {
  # an event followed by censored rows at its time: Breslow's risk sets
  expect_no_warning(cox_loglik(0.1, c(1, 2, 3), c(1, 0, 0), time = c(1, 1, 1)))
  expect_no_warning(cox_loglik(0.1, c(1, 2, 3), c(0, 0, 1), time = c(1, 1, 2)))
  expect_warning(cox_loglik(0.1, c(1, 2, 3), c(0, 1, 0), time = c(1, 1, 2)), "not grouped")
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

test_that("rearrange_censored keeps the type, names and levels of items", {
  items <- factor(c("a", "b", "c", "d"), levels = c("d", "c", "b", "a"))
  names(items) <- c("w", "x", "y", "z")
  set.seed(3)
  moved <- rearrange_censored(c(0, 0, 0, 1), items)
  expect_identical(levels(moved), levels(items))
  expect_identical(moved[names(items)], items)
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
