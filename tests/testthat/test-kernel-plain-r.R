# The four kernels written out in R as the straightforward backward pass, in
# the library's order of operations, against the raw .C entries bit for bit.
# R's double arithmetic rounds every operation by itself (no fused
# multiply-add) and its exp() and log() are the platform's, so the values
# must agree exactly: this checks the library as R CMD INSTALL builds it.
# (R's log gives its own NaN where the platform's would pass one through;
# expect_same_doubles matches any NaN with any NaN.)

plain_par_lik <- function(beta, x, status, offset, loglik) {
  s0 <- 0
  for (i in rev(seq_len(nrow(x)))) {
    eta <- offset[i]
    for (k in seq_len(ncol(x))) eta <- eta + x[i, k] * beta[k]
    w <- exp(eta)
    s0 <- s0 + w
    loglik <- loglik + (eta - log(s0)) * status[i]
  }
  loglik
}

plain_score_lik <- function(beta, x, status, offset, score) {
  s0 <- 0
  s1 <- numeric(ncol(x))
  for (i in rev(seq_len(nrow(x)))) {
    eta <- offset[i]
    for (k in seq_len(ncol(x))) eta <- eta + x[i, k] * beta[k]
    w <- exp(eta)
    s0 <- s0 + w
    for (k in seq_len(ncol(x))) {
      s1[k] <- x[i, k] * w + s1[k]
      score[k] <- (x[i, k] - s1[k] / s0) * status[i] + score[k]
    }
  }
  score
}

plain_info_lik <- function(beta, x, status, offset, info) {
  p <- ncol(x)
  s0 <- 0
  s1 <- xbar <- numeric(p)
  s2 <- matrix(0, p, p)
  for (i in rev(seq_len(nrow(x)))) {
    eta <- offset[i]
    for (k in seq_len(p)) eta <- eta + x[i, k] * beta[k]
    w <- exp(eta)
    s0 <- s0 + w
    for (k in seq_len(p)) {
      s1[k] <- x[i, k] * w + s1[k]
      xbar[k] <- s1[k] / s0
    }
    for (m in seq_len(p)) {
      for (h in seq_len(p)) {
        s2[m, h] <- (x[i, m] * x[i, h]) * w + s2[m, h]
        info[m, h] <- (s2[m, h] / s0 - xbar[m] * xbar[h]) * status[i] + info[m, h]
      }
    }
  }
  info
}

# res: the score at beta1 (p slots), its log-likelihood, the score at beta2,
# its log-likelihood; the score slots are added to, the two others stored.
plain_likscore_lik <- function(beta1, beta2, x, status, res) {
  p <- ncol(x)
  s0 <- ll <- c(0, 0)
  s1 <- list(numeric(p), numeric(p))
  for (i in rev(seq_len(nrow(x)))) {
    eta <- c(0, 0)
    for (k in seq_len(p)) eta <- eta + x[i, k] * c(beta1[k], beta2[k])
    w <- exp(eta)
    s0 <- s0 + w
    ll <- ll + (eta - log(s0)) * status[i]
    for (k in seq_len(p)) {
      for (v in 1:2) s1[[v]][k] <- x[i, k] * w[v] + s1[[v]][k]
      for (v in 1:2) {
        at <- (v - 1) * (p + 1) + k
        res[at] <- (x[i, k] - s1[[v]][k] / s0[v]) * status[i] + res[at]
      }
    }
  }
  res[c(p + 1, 2 * p + 2)] <- ll
  res
}

# Data of the shapes to compare, each with offsets, status weights (2, -1,
# 0.5, -0), negative zeros among the covariates and accumulators holding
# values (some -0) on entry.
plain_cases <- local({
  shape <- function(n, p, seed, censoring = 0.5) {
    d <- simulate_cox(n = n, p = p, censoring = censoring, offsets = TRUE, seed = seed)
    with_seed(seed, {
      weighted <- sample(n, min(n, 4))
      d$status[weighted] <- c(2, -1, 0.5, -0)[seq_along(weighted)]
      if (p > 0) d$x[sample(length(d$x), max(1, length(d$x) %/% 20))] <- -0
      d$beta2 <- rev(d$beta) / 2
      d$acc <- list(loglik = rnorm(1), score = replace(rnorm(p), seq_len(p) %% 3 == 1, -0),
                    info = matrix(replace(rnorm(p * p), seq_len(p * p) %% 4 == 1, -0), p, p),
                    res = c(replace(rnorm(p), 1, -0), NaN, rnorm(p), 7))
    })
    d
  }
  cases <- list("n 1, p 0" = shape(1, 0, 1), "n 7, p 1" = shape(7, 1, 2),
                "n 300, p 3" = shape(300, 3, 3), "n 120, p 8" = shape(120, 8, 4),
                "n 300, p 9" = shape(300, 9, 5), "n 60, p 17" = shape(60, 17, 6))
  # every row censored: each term is a signed zero, so the accumulators'
  # negative zeros show whether the zeros are added in the same way
  censored <- shape(25, 3, 7)
  censored$status <- rep_len(c(0, -0), 25)
  cases[["all censored, n 25, p 3"]] <- censored
  # a linear predictor beyond exp's range: infinities and NaNs from there on
  overflow <- shape(40, 2, 8)
  overflow$x[30, 1] <- 3000
  cases[["overflow, n 40, p 2"]] <- overflow
  cases
})

for (what in names(plain_cases)) {
  test_that(paste("the entries give the bits of the loops written out in R:", what), {
    d <- plain_cases[[what]]
    acc <- d$acc
    expect_same_doubles(c_par_lik(d$beta, d$x, d$status, d$offset, acc$loglik),
                        plain_par_lik(d$beta, d$x, d$status, d$offset, acc$loglik))
    expect_same_doubles(c_score_lik(d$beta, d$x, d$status, d$offset, acc$score),
                        plain_score_lik(d$beta, d$x, d$status, d$offset, acc$score))
    if (ncol(d$x) <= 9) {
      expect_same_doubles(c_info_lik(d$beta, d$x, d$status, d$offset, acc$info),
                          plain_info_lik(d$beta, d$x, d$status, d$offset, acc$info))
    }
    expect_same_doubles(c_likscore_lik(d$beta, d$beta2, d$x, d$status, acc$res),
                        plain_likscore_lik(d$beta, d$beta2, d$x, d$status, acc$res))
  })
}
