# Small shapes: one row, no events, rows at equal times, no covariates, no
# rows; and the exact symmetry of the information matrix.

edge_data <- simulate_cox(n = 7, p = 3, offsets = TRUE, seed = 5)

test_that("a single row is its own risk set: every term is zero up to rounding", {
  one <- list(x = matrix(c(0.7, -1.3), 1), beta = c(0.4, 0.9), offset = 0.2, status = 1)
  for (status in c(1, 2, 0)) {
    for (name in names(single_kernels)) {
      out <- single_kernels[[name]](one, status)
      expect_lt(max(abs(out)), 1e-14, label = paste(name, "with status", status))
    }
  }
})

test_that("with every row censored and finite terms the outputs keep their values", {
  censored <- numeric(7)
  init <- list(par_lik = 5, score_lik = c(1.5, -2, 1 / 3), info_lik = seq(-4, 4))
  for (name in names(single_kernels)) {
    expect_bits(single_kernels[[name]](edge_data, censored, init[[name]]), init[[name]])
  }
  res <- c_likscore_lik(edge_data$beta, -edge_data$beta, edge_data$x, censored,
                        c(1, 2, 3, NaN, 4, 5, 6, NaN))
  expect_bits(res, c(1, 2, 3, 0, 4, 5, 6, 0))
})

test_that("rows at equal times are not grouped: risk sets go by position", {
  # Three rows, the first two at one time. Position gives row 1 the risk set
  # {1, 2, 3} and row 2 the set {2, 3}: what coxph gives for distinct times in
  # that order, not the Breslow handling of the tie.
  x <- c(0.5, -1, 2)
  status <- c(1, 1, 1)
  beta <- 0.7
  fit <- function(time) {
    survival::coxph(survival::Surv(time, status) ~ x, ties = "breslow", init = beta,
                    control = survival::coxph.control(iter.max = 0, timefix = FALSE))
  }
  distinct <- fit(c(1, 2, 3))
  tied <- fit(c(1, 1, 3))
  expect_equal(c_par_lik(beta, x, status), distinct$loglik[1], tolerance = 1e-12)
  expect_gt(abs(distinct$loglik[1] - tied$loglik[1]), 0.1)
  # Swapping the two tied rows changes the result.
  expect_false(isTRUE(all.equal(c_score_lik(beta, x[c(2, 1, 3)], status),
                                c_score_lik(beta, x, status))))
  # Two rows of weight 1: row 2 alone, then rows 1 and 2 (eta 0, x 0 and 1).
  expect_identical(c_score_lik(0, c(0, 1), c(1, 1)), -0.5)
  expect_identical(c_score_lik(0, c(1, 0), c(1, 1)), 0.5)
})

test_that("with no covariates every weight is 1 and the risk-set sums count rows", {
  no_cov <- function(n) matrix(numeric(0), n, 0)
  expect_identical(c_par_lik(numeric(0), no_cov(2), c(1, 1)), -log(2))
  res <- c_likscore_lik(numeric(0), numeric(0), no_cov(4), c(1, 1, 0, 1), c(NaN, 123))
  expect_bits(res, rep(-log(3) - log(4), 2))
})

test_that("with no rows only likscore_lik writes: 0.0 into its log-likelihood slots", {
  d <- list(x = matrix(numeric(0), 0, 2), beta = c(0.5, -1), offset = numeric(0))
  init <- list(par_lik = NaN, score_lik = c(1, NaN), info_lik = c(-0, 2, NaN, 4))
  for (name in names(single_kernels)) {
    expect_bits(single_kernels[[name]](d, numeric(0), init[[name]]), init[[name]])
  }
  res <- c_likscore_lik(d$beta, d$beta, d$x, numeric(0), c(1, -0, NaN, 3, NaN, Inf))
  expect_bits(res, c(1, -0, 0, 3, NaN, 0))
})

test_that("the information is symmetric bit for bit, from a symmetric start", {
  d <- simulate_cox(n = 40, p = 5, offsets = TRUE, seed = 9)
  start <- with_seed(2, crossprod(matrix(rnorm(25), 5)))
  for (init in list(matrix(0, 5, 5), start)) {
    info <- c_info_lik(d$beta, d$x, d$status, d$offset, init)
    expect_bits(info, t(info))
  }
})
