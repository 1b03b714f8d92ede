# Fixtures and comparisons shared by the kernel tests (test-kernel-*.R).

# A survival data set sorted by ascending time, without tied times: covariates
# of mixed kinds (normal, binary, wide uniform), exponential event times with
# hazard exp(x beta + offset) and independent exponential censoring at the
# given rate (0 for none). beta is the fixed point where the kernels are
# evaluated, away from the truth so that the score is not near zero.
simulate_cox <- function(n, p, censoring = 0.5, offsets = FALSE, seed = 1) {
  with_seed(seed, {
    columns <- list(function() rnorm(n), function() rbinom(n, 1, 0.4),
                    function() runif(n, -3, 3))
    x <- vapply(seq_len(p), function(k) columns[[(k - 1) %% 3 + 1]](), numeric(n))
    x <- matrix(x, n, p)
    offset <- if (offsets) runif(n, -1, 1) else numeric(n)
    truth <- rep(c(0.5, -0.3, 0.2), length.out = p)
    event <- rexp(n, exp(drop(x %*% truth) + offset))
    cens <- if (censoring > 0) rexp(n, censoring) else rep(Inf, n)
    time <- pmin(event, cens)
    stopifnot(!anyDuplicated(time))
    o <- order(time)
    list(x = x[o, , drop = FALSE], status = as.numeric(event <= cens)[o], offset = offset[o],
         time = time[o], beta = rep(c(0.3, -0.6, 0.1, 0.8), length.out = p))
  })
}

# The three single-vector kernels as functions of a data set, a status vector
# and the output's value on entry; each returns its output as a plain vector.
single_kernels <- list(
  par_lik = function(d, status = d$status, init = 0)
    c_par_lik(d$beta, d$x, status, d$offset, init),
  score_lik = function(d, status = d$status, init = numeric(ncol(d$x)))
    c_score_lik(d$beta, d$x, status, d$offset, init),
  info_lik = function(d, status = d$status, init = numeric(ncol(d$x)^2))
    as.vector(c_info_lik(d$beta, d$x, status, d$offset, init))
)

# Row i's own term of a kernel, as the library forms it: with status e_i every
# other row adds a signed zero (its finite term times 0), so the output is the
# term of row i alone, computed with the full risk sets.
row_terms <- function(kernel, d) {
  n <- length(d$status)
  lapply(seq_len(n), function(i) kernel(d, replace(numeric(n), i, 1)))
}

# What an accumulating kernel leaves: the caller's value plus each row's term
# times its status, added one at a time from row n down to row 1.
backward_sum <- function(init, terms, status) {
  for (i in rev(seq_along(terms))) init <- init + terms[[i]] * status[i]
  init
}

# Bitwise equality, except that any NaN matches any NaN (payloads are not
# compared); the sign of zero counts.
expect_same_doubles <- function(actual, expected) {
  expect_identical(length(actual), length(expected))
  expect_identical(is.nan(actual), is.nan(expected))
  keep <- !is.nan(actual) & !is.nan(expected)
  expect_identical(writeBin(as.double(actual[keep]), raw()),
                   writeBin(as.double(expected[keep]), raw()))
}

# "NaN", "Inf", "-Inf" or "finite" for each element.
kind <- function(v) {
  ifelse(is.nan(v), "NaN", ifelse(is.infinite(v), ifelse(v > 0, "Inf", "-Inf"), "finite"))
}

# The two records of likscore_lik's res, each (scores, log-likelihood).
likscore_records <- function(res) {
  q <- length(res) / 2
  list(res[seq_len(q)], res[q + seq_len(q)])
}
