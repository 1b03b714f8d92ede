# The fit's evaluation, one pass per point with tie groups, case weights and
# strata taken natively, against the reference: the layered rows of
# R/ties.R through the .C entries (helper-layered-evaluator.R). With ties the two agree to rounding;
# without ties the pass gives the entries' bits.

lung_cc <- local({
  d <- survival::lung[stats::complete.cases(survival::lung[, c("inst", "age", "sex", "ph.ecog")]), ]
  set.seed(21)
  d$w <- runif(nrow(d), 0.5, 2)
  d$o <- log(d$age) / 10
  d
})

# The fit's rows and arguments for one case of lung.
lung_case <- function(strata = FALSE, weights = FALSE, offset = FALSE, ties = "efron") {
  d <- lung_cc
  list(x = as.matrix(d[, c("age", "sex", "ph.ecog")]), time = as.double(d$time),
       status = d$status - 1, strata = if (strata) as.integer(factor(d$inst)),
       offset = if (offset) d$o, weights = if (weights) d$w, ties = ties)
}

fused_cases <- list(
  list(name = "lung"),
  list(name = "lung, strata", strata = TRUE),
  list(name = "lung, case weights", weights = TRUE),
  list(name = "lung, strata, case weights and an offset", strata = TRUE, weights = TRUE,
       offset = TRUE))

relative_gap <- function(a, b) max(abs(a - b) / pmax(abs(b), 1e-300))

for (case in fused_cases) for (ties in c("efron", "breslow")) {
  test_that(paste("with ties the fused pass agrees with the layered rows:", case$name, ties), {
    a <- do.call(lung_case, c(case[-1L], ties = ties))
    rows <- fit_rows(a$x, a$time, a$status, a$strata, a$offset, a$weights, ties, colnames(a$x))
    expect_false(is.null(rows$group_ends))  # lung has tied times
    beta <- c(0.01, -0.5, 0.4)
    fused <- fused_evaluator(rows)(beta)
    layered <- layered_evaluator(rows)(beta)
    for (part in c("loglik", "score", "info")) {
      expect_lt(relative_gap(fused[[part]], layered[[part]]), 1e-12, label = part)
    }
    # the compiled fit on the fused pass against the fit in R on the layered rows
    by_pass <- cox_fit_checked(a$x, a$time, a$status, a$strata, a$offset, a$weights, ties,
                               double(3), cox_control())
    by_rows <- reference_fit(layered_evaluator(rows), double(3))
    expect_identical(by_pass$iter, by_rows$iter)
    expect_lt(relative_gap(by_pass$coefficients, by_rows$coefficients), 1e-12)
    expect_lt(relative_gap(by_pass$loglik, by_rows$loglik), 1e-12)
    expect_lt(relative_gap(unname(by_pass$var), by_rows$var), 1e-12)
  })
}

# The compiled iteration against the one in R on the same pass, from
# starts far enough out that falling steps are halved (the reference counts
# them): the same iterations and the same point.
test_that("the compiled fit takes the reference loop's steps, halved ones included", {
  for (ties in c("efron", "breslow")) {
    a <- lung_case(strata = TRUE, weights = TRUE, offset = TRUE, ties = ties)
    rows <- fit_rows(a$x, a$time, a$status, a$strata, a$offset, a$weights, ties, colnames(a$x))
    for (init in list(c(-0.3, 3, -3), c(0.05, 5, 5))) {
      by_r <- reference_fit(fused_evaluator(rows), init)
      expect_gt(by_r$halvings, 0L)
      fit <- cox_fit_checked(a$x, a$time, a$status, a$strata, a$offset, a$weights, ties, init,
                             cox_control())
      expect_identical(fit$iter, by_r$iter)
      expect_true(fit$converged)
      expect_lt(relative_gap(fit$coefficients, by_r$coefficients), 1e-13)
      expect_lt(relative_gap(fit$loglik, by_r$loglik), 1e-14)
    }
  }
})

# Rows in untied times: the evaluation in the fit's order of rows is the
# entries' on the same rows; with strata, the entries called on each stratum
# from the last to the first (the pass runs backwards), each adding to the
# sums of the one before.
test_that("without ties the evaluation gives the .C entries' bits, strata chained", {
  set.seed(22)
  n <- 300
  x <- matrix(rnorm(3 * n), n, dimnames = list(NULL, c("a", "b", "c")))
  time <- sample(n)
  status <- as.double(rbinom(n, 1, 0.6))
  beta <- c(0.3, -0.2, 0.1)
  for (strata in list(NULL, rep(1:3, length.out = n))) for (offset in list(NULL, rnorm(n))) {
    rows <- fit_rows(x, time, status, strata, offset, NULL, "efron", colnames(x))
    expect_null(rows$group_ends)
    e <- fused_evaluator(rows)(beta)
    ends <- rows$stratum_ends %||% n
    off <- rows$offset %||% double(n)
    loglik <- 0
    score <- double(3)
    info <- matrix(0, 3, 3)
    for (s in rev(seq_along(ends))) {
      r <- (c(0L, ends)[s] + 1L):ends[s]
      z <- rows$x[r, , drop = FALSE]
      loglik <- c_par_lik(beta, z, rows$status[r], off[r], loglik)
      score <- c_score_lik(beta, z, rows$status[r], off[r], score)
      info <- c_info_lik(beta, z, rows$status[r], off[r], info)
    }
    expect_identical(e$loglik, loglik)
    expect_identical(e$score, score)
    expect_identical(e$info, info)
  }
})

test_that("the rows are sorted and centred once, the weightless left out", {
  x <- cbind(a = c(4, 1, 3, 2, 5), b = c(1, 1, 1, 1, 1))
  rows <- fit_rows(x, time = c(3, 1, 2, 2, 4), status = c(1, 1, 0, 1, 0), strata = NULL,
                   offset = c(1, 2, 3, 4, 5), weights = c(2, 1, 1, 0, 1), ties = "breslow",
                   labels = colnames(x))
  # kept rows 1, 2, 3, 5 in time order 2, 3, 1, 5
  expect_identical(rows$x[, 1L], c(1, 3, 4, 5) - 13 / 4)
  expect_identical(rows$status, c(1, 0, 1, 0))
  expect_identical(rows$weights, c(1, 1, 2, 1))
  expect_identical(rows$offset, c(2, 3, 1, 5) - 11 / 4)
  expect_null(rows$group_ends)
  expect_identical(rows$constant, c(FALSE, TRUE))
  # tied times at 2: events first; an untied layout has no ends to pass
  tied <- fit_rows(x, c(3, 1, 2, 2, 4), c(1, 1, 0, 1, 0), c(1L, 1L, 1L, 1L, 2L), NULL, NULL,
                   "efron", colnames(x))
  expect_identical(tied$x[, 1L] + 3, c(1, 2, 3, 4, 5))
  expect_identical(tied$group_ends, c(1L, 3L, 4L, 5L))
  expect_identical(tied$stratum_ends, c(4L, 5L))
})

# The pieces of prepared_rows() that one test reads.
sorted_covariates <- function(x, ord, by_rows = FALSE) {
  zero <- double(nrow(x))
  prepared_rows(x, ord, zero, zero, NULL, NULL, NULL, "efron", by_rows)[
    c("x", "center", "largest", "spread", "all_equal")]
}
sorted_vectors <- function(ord, time, status, strata, offset, weights) {
  prepared_rows(NULL, ord, time, status, strata, offset, weights, "efron")[
    c("status", "weights", "offset", "group_ends", "stratum_ends")]
}

test_that("the sorted copy is x[ord, ] centred on the rows' colMeans(), bit for bit", {
  set.seed(5)
  n <- 40
  x_all <- cbind(plain = rnorm(n), shifted = 3e6 + rnorm(n), tiny = 1e-200 * rnorm(n),
                 huge = 1e200 * rnorm(n), constant = rep(7, n),
                 near = 1e12 + c(1, rep(0, n - 1)))
  # the columns are copied four at a time: groups of every width from 1 to 4
  cases <- expand.grid(ord = list(sample.int(n), sort(sample.int(n, 25)), 3L),
                       columns = list(1:6, 1:5, 2:4))
  for (case in seq_len(nrow(cases))) {
    ord <- cases$ord[[case]]
    x <- x_all[, cases$columns[[case]], drop = FALSE]
    z <- x[ord, , drop = FALSE]
    center <- colMeans(x[sort(ord), , drop = FALSE])  # summed in the data's order
    v <- sweep(z, 2L, center)
    largest <- apply(abs(v), 2L, max)
    spread <- ifelse(largest == 0, 0, largest * sqrt(colSums(sweep(v, 2L, largest, "/")^2) / nrow(v)))
    got <- sorted_covariates(x, ord)
    expect_identical(got$x, unname(v))
    # the row-major copy of the counting-process pass: the same, transposed
    expect_identical(sorted_covariates(x, ord, by_rows = TRUE), within(got, x <- t(x)))
    expect_identical(got$center, unname(center))
    expect_identical(got$largest, unname(largest))
    expect_equal(got$spread, unname(spread), tolerance = 1e-14)
    expect_identical(got$all_equal, unname(apply(z, 2L, function(col) all(col == col[1L]))))
  }
  expect_error(sorted_covariates(x_all, c(1L, 41L)), "'order' element 2 is not a row number from 1 to 40")
  expect_error(sorted_covariates(x_all, c(1L, NA)), "'order' element 2 is not a row number from 1 to 40")
})

test_that("the sorted vectors are the rows' values in order, with the runs' ends", {
  set.seed(8)
  n <- 30
  time <- as.double(sample(6, n, TRUE))
  status <- as.double(rbinom(n, 1, 0.5))
  strata <- sample(3L, n, TRUE)
  offset <- 1e8 + rnorm(n)
  weights <- rexp(n)
  straightforward <- function(ord, strata, offset, weights) {
    ends <- tie_group_ends(time[ord], strata[ord])
    w <- weights[ord]
    list(status = status[ord], weights = if (!is.null(w) && any(w != 1)) w,
         offset = if (!is.null(offset)) offset[ord] - mean(offset[ord]),
         group_ends = if (length(ends$group_ends) < length(ord)) ends$group_ends,
         stratum_ends = if (length(ends$stratum_ends) > 1L) ends$stratum_ends)
  }
  cases <- list(all = list(time_order(time, status, strata), strata, offset, weights),
                subset = list(sort(sample(n, 12)), strata, NULL, rep(1, n)),
                "one stratum" = list(order(time), NULL, offset, NULL),
                "untied rows" = list(1L, NULL, NULL, NULL))
  for (name in names(cases)) {
    a <- cases[[name]]
    expect_identical(sorted_vectors(a[[1]], time, status, a[[2]], a[[3]], a[[4]]),
                     straightforward(a[[1]], a[[2]], a[[3]], a[[4]]), label = name)
  }
  expect_error(sorted_vectors(c(0L, 1L), time, status, NULL, NULL, NULL),
               "'order' element 1 is not a row number from 1 to 30")
})

test_that("the linear predictors add the columns' terms in order, for a matrix or columns", {
  set.seed(9)
  x <- matrix(rnorm(60) * 10^(-3:2), 10, 6)
  beta <- c(0.5, 0, -1e-3, 2, 0, 1e3)
  straightforward <- double(10)
  for (k in which(beta != 0)) straightforward <- straightforward + beta[k] * x[, k]
  expect_identical(linear_predictors(x, beta), straightforward)
  expect_identical(linear_predictors(lapply(1:6, function(k) x[, k]), beta), straightforward)
  expect_identical(linear_predictors(x[, 0L, drop = FALSE], double(0)), double(10))
})

test_that("many small strata: the fit and its residuals are coxph's", {
  set.seed(23)
  d <- data.frame(set = rep(1:300, each = 2), case = rep(c(1, 0), 300), x = rnorm(600))
  d$x <- d$x + 0.5 * d$case
  d$time <- 2 - d$case
  fit <- cox_fit(Surv(time, case) ~ x + strata(set), d, ties = "breslow")
  # coxph finds Surv() and strata() terms by name
  formula <- stats::as.formula("Surv(time, case) ~ x + strata(set)",
                               env = list2env(list(Surv = survival::Surv, strata = survival::strata)))
  ref <- survival::coxph(formula, d, ties = "breslow")
  expect_equal(unname(coef(fit)), unname(coef(ref)), tolerance = 1e-10)
  expect_equal(unname(residuals(fit)), unname(residuals(ref)), tolerance = 1e-10)
})
