# Demo: log-likelihood, score and information of a Cox model at a fixed beta
# on 100,000 simulated sorted rows without ties, through the tolvane library
# and through survival::coxph, with the time each took.
suppressPackageStartupMessages({
  library(survival)
  library(tolvane)
})

set.seed(20261222)
n <- 100000L
p <- 5L
x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p))))
true_beta <- c(0.5, -0.25, 0.1, 0, 0.3)
time <- rexp(n, exp(drop(x %*% true_beta)))
cens <- rexp(n, 0.5)
status <- as.double(time <= cens)
time <- pmin(time, cens)
ord <- order(time)
x <- x[ord, , drop = FALSE]; time <- time[ord]; status <- status[ord]
stopifnot(!anyDuplicated(time))
beta <- c(0.4, -0.2, 0.1, 0.05, 0.25)

timed <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  value <- expr
  list(value = value, seconds = proc.time()[["elapsed"]] - t0)
}

lib <- timed(list(
  loglik = .C("par_lik", beta, p, status, n, x, rep(0, n), loglik = 0,
              PACKAGE = "tolvane")$loglik,
  score = .C("score_lik", beta, p, status, n, x, rep(0, n), score = double(p),
             PACKAGE = "tolvane")$score,
  info = matrix(.C("info_lik", beta, p, status, n, x, rep(0, n), info = double(p * p),
                   PACKAGE = "tolvane")$info, p, p)))

ref <- timed({
  fit <- coxph(Surv(time, status) ~ x, ties = "breslow", init = beta,
               control = coxph.control(iter.max = 0, timefix = FALSE))
  list(loglik = fit$loglik[1], info = solve(fit$var))
})
# coxph reports no score vector at init; its score residuals add up to it
# (slow, so outside the timing).
ref$value$score <- colSums(residuals(fit, type = "score"))

cat(sprintf("Cox model at a fixed beta: n = %d rows, p = %d covariates, %.0f%% censored\n\n",
            n, p, 100 * mean(status == 0)))
cat(sprintf("%-14s %22s %22s %12s\n", "", "tolvane", "survival::coxph", "rel. diff"))
row <- function(name, a, b) {
  cat(sprintf("%-14s %22.12f %22.12f %12.2e\n", name, a, b, abs(a - b) / max(abs(b), 1e-300)))
}
row("log-lik", lib$value$loglik, ref$value$loglik)
for (k in seq_len(p)) row(sprintf("score[%d]", k), lib$value$score[k], ref$value$score[k])
for (k in seq_len(p)) row(sprintf("info[%d,%d]", k, k), lib$value$info[k, k], ref$value$info[k, k])
cat(sprintf("\n%-14s %21.3fs %21.3fs\n", "time", lib$seconds, ref$seconds))
cat("(tolvane: par_lik + score_lik + info_lik; coxph: one evaluation at init)\n")
