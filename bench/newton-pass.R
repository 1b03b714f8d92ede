# One Newton evaluation (log-likelihood, score and information) through
# tolvane_call's .Call pass, against the same three through the .C entries
# and against survival::coxph.fit(iter.max = 0), in one R process, on the
# same data; then the pass on many small strata against coxph.fit with the
# strata. Medians over rounds in which the three take turns.
#
# Usage: R_LIBS=build/rlib Rscript bench/newton-pass.R [ROUNDS]

suppressPackageStartupMessages({
  library(survival)
  library(tolvane)
})
rounds <- as.integer(commandArgs(trailingOnly = TRUE)[1])
if (is.na(rounds)) rounds <- 5L

source("bench/timing.R")
source("tests/testthat/helper-tie-groups.R")  # tie_group_ends()

# n rows of p standard normal covariates, half censored, sorted by time;
# `rows` > 0: strata of that many rows, times 1 .. rows within each.
simulated <- function(n, p, rows = 0L) {
  set.seed(1)
  x <- matrix(rnorm(n * p), n)
  if (rows > 0L) {
    strata <- rep(seq_len(n / rows), each = rows)
    time <- as.double(rep(seq_len(rows), n / rows))
  } else {
    strata <- NULL
    time <- sort(rexp(n))
  }
  list(x = x, time = time, strata = strata, status = as.double(rbinom(n, 1, 0.5)),
       beta = rnorm(p) * 0.05)
}

one_evaluation <- function(n, p) {
  d <- simulated(n, p)
  zero <- double(n)
  y <- Surv(d$time, d$status)
  t <- time_in_turns(list(
    newton_pass = function() tolvane:::newton_pass(d$beta, d$x, d$status),
    entries = function() {
      tolvane:::c_loglik(d$beta, d$x, d$status, zero)
      tolvane:::c_score(d$beta, d$x, d$status, zero)
      tolvane:::c_information(d$beta, d$x, d$status, zero)
    },
    coxph.fit = function() {
      coxph.fit(d$x, y, strata = NULL, offset = NULL, init = d$beta,
                control = coxph.control(iter.max = 0), weights = NULL, method = "breslow",
                rownames = NULL)
    }), rounds)
  sprintf("| %s | %d | %.3f | %.3f | %.3f | %.1f |", format(n, big.mark = ",", scientific = FALSE), p, t[["newton_pass"]], t[["entries"]],
          t[["coxph.fit"]], t[["coxph.fit"]] / t[["newton_pass"]])
}

many_strata <- function(strata, rows, p = 5L) {
  d <- simulated(strata * rows, p, rows)
  ends <- tie_group_ends(d$time, d$strata)
  y <- Surv(d$time, d$status)
  t <- time_in_turns(list(
    newton_pass = function() {
      tolvane:::newton_pass(d$beta, d$x, d$status, NULL, NULL, ends$group_ends,
                            ends$stratum_ends, "breslow")
    },
    coxph.fit = function() {
      coxph.fit(d$x, y, strata = d$strata, offset = NULL, init = d$beta,
                control = coxph.control(iter.max = 0), weights = NULL, method = "breslow",
                rownames = NULL)
    }), rounds)
  sprintf("| %s x %d | %d | %.4f | %.4f | %.1f |", format(strata, big.mark = ","), rows, p, t[["newton_pass"]],
          t[["coxph.fit"]], t[["coxph.fit"]] / t[["newton_pass"]])
}

cat("One evaluation, no ties (seconds, medians of ", rounds, " rounds)\n\n",
    "| n | p | newton_pass | three .C entries | coxph.fit(iter.max = 0) | ratio |\n",
    "|---|---|---|---|---|---|\n", sep = "")
for (cell in list(c(1e5, 20), c(1e6, 5), c(1e6, 20))) writeLines(one_evaluation(cell[1], cell[2]))
cat("\nMany strata, Breslow (seconds)\n\n",
    "| strata x rows | p | newton_pass | coxph.fit(iter.max = 0) | ratio |\n",
    "|---|---|---|---|---|\n", sep = "")
for (cell in list(c(20000, 2), c(5000, 10))) writeLines(many_strata(cell[1], cell[2]))
