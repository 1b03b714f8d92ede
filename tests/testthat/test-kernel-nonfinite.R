# Infinities and NaNs follow IEEE arithmetic through the backward pass, and a
# censored row does not hide them: 0 * Inf and 0 * NaN are NaN.

nf_base <- list(x = cbind(c(0.5, -1, 0.2, 1, -0.4), c(1, 0, -0.5, 0.3, 0.8)),
                beta = c(0.3, -0.2), offset = numeric(5), status = rep(1, 5))

# Gives row `row` the linear predictor `eta` exactly (its covariates 0).
with_eta <- function(d, row, eta) {
  d$x[row, ] <- 0
  d$offset[row] <- eta
  d
}
with_status <- function(d, status) {
  d$status <- status
  d
}

# Each case: how the data are spoilt, and the log-likelihood that results.
# Score and information end as NaN in every element in all of them.
nonfinite_cases <- list(
  list(what = "overflow (eta 710) at row 3, events from there down",
       spoil = function(d) with_eta(d, 3, 710), loglik = "-Inf"),
  list(what = "overflow (eta 710) at row 3, status -1 from there down",
       spoil = function(d) with_status(with_eta(d, 3, 710), c(-1, -1, -1, 1, 1)),
       loglik = "Inf"),
  list(what = "overflow (eta 800) at row 3, a censored row below it",
       spoil = function(d) with_status(with_eta(d, 3, 800), c(1, 0, 1, 1, 1)),
       loglik = "NaN"),
  list(what = "overflow (eta 710) at a censored row",
       spoil = function(d) with_status(with_eta(d, 3, 710), c(1, 1, 0, 1, 1)),
       loglik = "NaN"),
  list(what = "underflow (eta -800) at a censored last row",
       spoil = function(d) with_status(with_eta(d, 5, -800), c(1, 1, 1, 1, 0)),
       loglik = "NaN"),
  list(what = "underflow (eta -800) at the last row, an event",
       spoil = function(d) with_eta(d, 5, -800), loglik = "Inf"),
  list(what = "NaN in offset", spoil = function(d) { d$offset[2] <- NaN; d }, loglik = "NaN"),
  list(what = "NaN in beta", spoil = function(d) { d$beta[2] <- NaN; d }, loglik = "NaN"),
  list(what = "NaN in xmat", spoil = function(d) { d$x[4, 2] <- NaN; d }, loglik = "NaN")
)

test_that("the clean fixture gives finite values", {
  for (kernel in single_kernels) expect_true(all(is.finite(kernel(nf_base))))
})

for (case in nonfinite_cases) {
  test_that(paste("non-finite values propagate:", case$what), {
    d <- case$spoil(nf_base)
    expect_identical(kind(single_kernels$par_lik(d)), case$loglik)
    expect_true(all(is.nan(single_kernels$score_lik(d))))
    expect_true(all(is.nan(single_kernels$info_lik(d))))
  })
}

# likscore_lik: trouble that arises with one coefficient vector stays in its
# record; the other record is what a clean run gives.
ls_ok <- c(0.3, -0.2)
ls_cases <- list(
  list(what = "overflow (eta 710) at row 3", beta = c(1, 0), loglik = "-Inf",
       spoil = function(d) { d$x[3, 1] <- 710; d }),
  list(what = "underflow (eta -800) at a censored last row", beta = c(1, 0), loglik = "NaN",
       spoil = function(d) { d$x[5, 1] <- -800; d$status[5] <- 0; d }),
  list(what = "NaN in the coefficients", beta = c(NaN, 0), loglik = "NaN",
       spoil = function(d) d)
)

for (case in ls_cases) {
  test_that(paste("likscore_lik keeps trouble in its own record:", case$what), {
    d <- case$spoil(nf_base)
    clean <- likscore_records(c_likscore_lik(ls_ok, ls_ok, d$x, d$status))[[1]]
    expect_true(all(is.finite(clean)))
    for (bad in 1:2) {
      betas <- list(ls_ok, ls_ok)
      betas[[bad]] <- case$beta
      rec <- likscore_records(c_likscore_lik(betas[[1]], betas[[2]], d$x, d$status))
      expect_true(all(is.nan(rec[[bad]][1:2])))
      expect_identical(kind(rec[[bad]][3]), case$loglik)
      expect_bits(rec[[3 - bad]], clean)
    }
  })
}
