# Agreement with survival::coxph (Breslow) on simulated data without tied
# times, at a fixed beta: coxph evaluates log-likelihood, score and
# information at `init` when it may take no iteration.

coxph_at <- function(d) {
  x <- d$x
  fit <- survival::coxph(survival::Surv(d$time, d$status) ~ x + offset(d$offset),
                         ties = "breslow", init = d$beta,
                         control = survival::coxph.control(iter.max = 0, timefix = FALSE))
  # coxph scales its covariates inside, so init comes back up to rounding.
  stopifnot(isTRUE(all.equal(unname(fit$coefficients), d$beta, tolerance = 1e-14)))
  list(loglik = fit$loglik[1],
       score = unname(colSums(as.matrix(survival::coxph.detail(fit)$score))),
       score_residuals = unname(colSums(as.matrix(residuals(fit, type = "score")))),
       info = unname(solve(fit$var)))
}

# Elementwise relative difference.
expect_relative <- function(actual, expected, tol = 1e-9) {
  expect_identical(length(actual), length(expected))
  expect_lte(max(abs(actual - expected) / abs(expected)), tol)
}

shapes <- list(
  list(what = "one covariate, light censoring", n = 60, p = 1, censoring = 0.2, offsets = FALSE),
  list(what = "three covariates with offsets", n = 300, p = 3, censoring = 0.8, offsets = TRUE),
  list(what = "no censoring", n = 150, p = 2, censoring = 0, offsets = TRUE),
  list(what = "six covariates, heavy censoring", n = 600, p = 6, censoring = 4, offsets = TRUE)
)

for (shape in shapes) {
  test_that(paste("the kernels agree with coxph:", shape$what), {
    d <- simulate_cox(shape$n, shape$p, shape$censoring, shape$offsets, seed = shape$n)
    ref <- coxph_at(d)
    if (shape$censoring > 0) expect_gt(sum(d$status == 0), 0)
    expect_relative(c_par_lik(d$beta, d$x, d$status, d$offset), ref$loglik)
    score <- c_score_lik(d$beta, d$x, d$status, d$offset)
    expect_relative(score, ref$score)
    expect_relative(score, ref$score_residuals)
    expect_relative(as.vector(c_info_lik(d$beta, d$x, d$status, d$offset)), as.vector(ref$info))
  })
}

test_that("likscore_lik agrees with coxph at both coefficient vectors", {
  d <- simulate_cox(n = 200, p = 3, censoring = 0.7, seed = 21)
  betas <- list(d$beta, c(-0.2, 0.4, 0.5))
  rec <- likscore_records(c_likscore_lik(betas[[1]], betas[[2]], d$x, d$status))
  for (v in 1:2) {
    d$beta <- betas[[v]]
    ref <- coxph_at(d)
    expect_relative(rec[[v]], c(ref$score, ref$loglik))
  }
})
