# After the fit, at scale (make bench-postfit, part of make bench): the
# steps a user takes after cox_fit, each timed beside the fit itself and
# beside survival's same step on the coxph fit where that finishes within
# the time limit. Simulated data as in the issue that asked for it: p = 20
# standard normal covariates, exponential times of the same rate for events
# and censoring (about half censored), rounded to 3 decimals (so tied
# times), Efron's method; n/4 clusters for the clustered fit.
#
# Rows: the fit (cox_fit; the clustered fit, cluster(id)), the residuals
# (score, also from the object less the fit's order it keeps; dfbeta,
# Schoenfeld), summary(), the concordance (stored at fit time; its
# compiled step timed alone, also with case weights and in 5 strata, each
# against the plain fit), cox.zph() (the package's, with the
# "km" and "identity" transforms; survival's cox.zph() on the coxph fit),
# the curves (survfit() at the means and for 3 rows of new data, basehaz(),
# predict(type = "expected"): the package's methods, survival's on the
# coxph fit), and survival's survfit method run on the cox_fit itself.
#
# Time: the median over rounds in which the steps of one size take turns,
# each after a garbage collection, so that drift of the shared machine
# falls on all of them alike; every ratio comes from the same run. A step
# that took more than 10 s is not repeated (its one time is reported). A survival step is run
# only where its time, extrapolated from the size before (by its measured
# growth, at least linear), stays within POSTFIT_BENCH_LIMIT seconds.
#
# Usage, from the repository root: Rscript bench/postfit_bench.R [OUT.md]
# Environment: POSTFIT_BENCH_SIZES (default 1e5,1e6,1e7),
# POSTFIT_BENCH_ROUNDS (default 3; 1 at n >= 1e7), POSTFIT_BENCH_LIMIT
# (default 600), POSTFIT_BENCH_SURVIVAL_MAX_N (default 1e6: coxph() at 1e7
# rows, p = 20, needs some 9 GiB), POSTFIT_BENCH_STEPS (default all: the
# steps to time, by name, comma-separated; the fit is always timed).

suppressPackageStartupMessages({
  library(survival)
  library(tolvane)
})
source("bench/markdown.R")

env <- function(name, default) {
  v <- Sys.getenv(name, "")
  if (nzchar(v)) v else default
}
sizes <- as.numeric(strsplit(env("POSTFIT_BENCH_SIZES", "1e5,1e6,1e7"), ",")[[1L]])
rounds <- as.integer(env("POSTFIT_BENCH_ROUNDS", "3"))
limit <- as.numeric(env("POSTFIT_BENCH_LIMIT", "600"))
survival_max_n <- as.numeric(env("POSTFIT_BENCH_SURVIVAL_MAX_N", "1e6"))
chosen <- strsplit(env("POSTFIT_BENCH_STEPS", ""), ",")[[1L]]
out <- commandArgs(trailingOnly = TRUE)[1]
if (is.na(out)) out <- "bench/postfit_results.md"
p <- 20L

simulated <- function(n, seed = 1L) {
  set.seed(seed)
  d <- as.data.frame(matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p)))))
  event <- rexp(n)
  censor <- rexp(n)
  d$time <- round(pmin(event, censor), 3) + 0.001
  d$status <- as.numeric(event <= censor)
  d$id <- sample.int(n %/% 4, n, replace = TRUE)
  d
}

covariates <- paste0("x", seq_len(p), collapse = " + ")
plain <- as.formula(paste("Surv(time, status) ~", covariates))
clustered <- as.formula(paste("Surv(time, status) ~", covariates, "+ cluster(id)"))

# The steps of one size; `fit` and `ref` are the fits the methods read.
steps <- function(d, fit, ref) {
  # the fit's rows in time order, as cox_fit hands them to the concordance
  rows <- tolvane:::residual_rows(fit$y, fit$linear.predictors, NULL, NULL, "efron")
  handle <- tolvane:::residual_handle(NULL, rows)
  unordered <- structure(fit, order = NULL)
  # the same step on the same rows with case weights, and in 5 strata
  weights <- 0.5 + (seq_len(nrow(d)) %% 7) / 4
  weighted <- tolvane:::residual_handle(NULL, tolvane:::residual_rows(
    fit$y, fit$linear.predictors, weights, NULL, "efron"))
  stratified <- tolvane:::residual_handle(NULL, tolvane:::residual_rows(
    fit$y, fit$linear.predictors, NULL, seq_len(nrow(d)) %% 5L, "efron"))
  ours <- list(
    fit = function() cox_fit(plain, d),
    "cluster fit" = function() cox_fit(clustered, d),
    "residuals score" = function() residuals(fit, "score"),
    # the same from an object without the fit's order, whose rows are sorted again
    "residuals score (rows sorted again)" = function() residuals(unordered, "score"),
    "residuals dfbeta" = function() residuals(fit, "dfbeta"),
    "residuals schoenfeld" = function() residuals(fit, "schoenfeld"),
    summary = function() summary(fit),
    "concordance (compiled step)" = function() tolvane:::stored_concordance(handle, rows$eta),
    "concordance with case weights (compiled step)" = function() {
      tolvane:::stored_concordance(weighted, rows$eta)
    },
    "concordance in 5 strata (compiled step)" = function() {
      tolvane:::stored_concordance(stratified, rows$eta)
    },
    survfit = function() survfit(fit),
    "survfit newdata" = function() survfit(fit, newdata = d[1:3, ]),
    "survfit.coxph on the cox_fit" = function() survival:::survfit.coxph(fit),
    cox.zph = function() cox.zph(fit),
    "cox.zph identity" = function() cox.zph(fit, transform = "identity"),
    "predict expected" = function() predict(fit, type = "expected"),
    basehaz = function() basehaz(fit))
  theirs <- list(
    fit = function() coxph(plain, d),
    "cluster fit" = function() coxph(clustered, d),
    "residuals score" = function() residuals(ref, "score"),
    "residuals dfbeta" = function() residuals(ref, "dfbeta"),
    "residuals schoenfeld" = function() residuals(ref, "schoenfeld"),
    summary = function() summary(ref),
    "concordance (compiled step)" = function() concordance(ref),
    survfit = function() survfit(ref),
    "survfit newdata" = function() survfit(ref, newdata = d[1:3, ]),
    cox.zph = function() survival::cox.zph(ref),
    "cox.zph identity" = function() survival::cox.zph(ref, transform = "identity"),
    "predict expected" = function() predict(ref, type = "expected"),
    basehaz = function() basehaz(ref))
  list(ours = ours, theirs = theirs)
}

# survival's time at the next size, extrapolated from the last two.
projected <- function(history, step, n) {
  seen <- history[history$step == step & !is.na(history$survival), ]
  if (!nrow(seen)) return(0)
  last <- seen[nrow(seen), ]
  growth <- if (nrow(seen) >= 2L) {
    prev <- seen[nrow(seen) - 1L, ]
    max(1, log(last$survival / prev$survival) / log(last$n / prev$n))
  } else 2  # a step never seen twice may be quadratic
  last$survival * (n / last$n)^growth
}

# Medians of the functions' times over rounds taken in turns.
timed_in_turns <- function(fns, rounds) {
  times <- matrix(NA_real_, rounds, length(fns), dimnames = list(NULL, names(fns)))
  for (r in seq_len(rounds)) {
    for (j in seq_along(fns)) {
      if (r > 1L && times[1L, j] > 10) next
      gc(FALSE)
      t0 <- proc.time()[["elapsed"]]
      fns[[j]]()
      times[r, j] <- proc.time()[["elapsed"]] - t0
    }
  }
  apply(times, 2, stats::median, na.rm = TRUE)
}

fmt <- function(v) ifelse(is.na(v), "–", formatC(v, digits = 3, format = "fg", flag = "#"))

write_report <- function(history) {
  rows <- lapply(seq_len(nrow(history)), function(i) {
    h <- history[i, ]
    c(format(h$n, big.mark = ",", scientific = FALSE), h$step, fmt(h$tolvane), fmt(h$fit),
      fmt(h$tolvane / h$fit), fmt(h$survival), fmt(h$survival / h$tolvane))
  })
  writeLines(c("# After the fit, at scale", "",
               sprintf("bench/postfit_bench.R, %s, R %s, survival %s; p = %d; medians of %s rounds (1 at 1e7).",
                       format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), getRversion(),
                       packageVersion("survival"), p, rounds), "",
               md_table(c("n", "step", "tolvane s", "cox_fit s", "step / fit", "survival s",
                          "survival / tolvane"), rows)), out)
}

history <- data.frame(n = numeric(), step = character(), tolvane = numeric(), fit = numeric(),
                      survival = numeric())
for (n in sizes) {
  d <- simulated(n)
  fit <- cox_fit(plain, d)
  reference_fit <- n <= survival_max_n && projected(history, "fit", n) <= limit
  ref <- if (reference_fit) coxph(plain, d)
  s <- steps(d, fit, ref)
  if (length(chosen)) s <- lapply(s, function(fns) fns[names(fns) %in% c("fit", chosen)])
  k <- if (n >= 1e7) 1L else rounds
  runnable <- names(s$theirs)[vapply(names(s$theirs), function(step) {
    reference_fit && projected(history, step, n) <= limit
  }, TRUE)]
  theirs <- s$theirs[runnable]
  names(theirs) <- sprintf("survival: %s", runnable)
  fns <- c(s$ours, theirs)
  times <- timed_in_turns(fns, k)
  for (step in names(s$ours)) {
    theirs <- times[paste("survival:", step)]
    history[nrow(history) + 1L, ] <- list(n, step, times[[step]], times[["fit"]],
                                          if (is.na(theirs)) NA_real_ else theirs[[1L]])
  }
  write_report(history)
  rm(d, fit, ref, s)
  gc(FALSE)
}
