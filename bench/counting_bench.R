# Fits on counting-process data, (start, stop] rows (make bench-counting):
# cox_fit(Surv(start, stop, status) ~ ...) beside survival::coxph() on the
# same formula and data, and cox_fit_matrix(start =) beside survival's
# agreg.fit() on the same matrix, in one R process, taking turns, with the
# rise of the peak resident set during each call (bench/measure.R; measured
# as bench/fit_bench.R measures it, in a process whose malloc maps every
# block past 64 KiB).
#
# The data: subjects followed from a random entry over 5 consecutive
# intervals of exponential length, each interval a row with p standard
# normal covariates of its own (time-varying covariates), an event at the
# last interval of about 60 % of the subjects; continuous times, so no ties
# (Breslow and Efron coincide). Every fit gets the same settings (the
# defaults: Efron, eps 1e-9, timefix off so that no times are merged) and
# starts at 0; iterations and coefficients are checked to agree. The same
# cox_fit with cluster(id) (the subjects' rows a cluster each: the robust
# variance, from the score residuals at the fit and at the start) is timed
# beside it.
#
# Sizes from 1e7 on run one round, and coxph() only up to
# COUNTING_BENCH_COXPH_UPTO rows (its time there is then left out). The
# rise of cox_fit's peak is also measured in a fresh process per size (the
# data made, then the one fit), where no garbage of earlier calls is
# resident; and once more with the stored concordance left out (its
# step's scratch measured apart from the rest of the fit).
#
# The Schoenfeld residuals of the cox_fit, residuals(type = "schoenfeld")
# (compiled, from the counting sweep), are timed beside survival's
# residuals.coxph() on the same fit, survival's only up to
# COUNTING_BENCH_SURVIVAL_RESIDUALS_UPTO rows (default 1e5: its time grows
# with the rows times the event times).
#
# Usage, from the repository root:  Rscript bench/counting_bench.R
# Environment: COUNTING_BENCH_SIZES (default "1e5,1e6"), COUNTING_BENCH_ROUNDS
# (default 2), COUNTING_BENCH_OUT (default bench/counting_results),
# COUNTING_BENCH_COXPH_UPTO (default 1e7).

suppressPackageStartupMessages({
  library(survival)
  library(tolvane)
})
source("bench/measure.R")
source("bench/markdown.R")

settings <- list(
  sizes = as.numeric(strsplit(Sys.getenv("COUNTING_BENCH_SIZES", "1e5,1e6"), ",")[[1L]]),
  rounds = as.integer(Sys.getenv("COUNTING_BENCH_ROUNDS", "2")),
  out = Sys.getenv("COUNTING_BENCH_OUT", "bench/counting_results"),
  coxph_upto = as.numeric(Sys.getenv("COUNTING_BENCH_COXPH_UPTO", "1e7")),
  survival_residuals_upto = as.numeric(Sys.getenv("COUNTING_BENCH_SURVIVAL_RESIDUALS_UPTO", "1e5")),
  load = paste(strsplit(readLines("/proc/loadavg"), " ")[[1L]][1:3], collapse = ", "),
  p = 20L)

counting_data <- function(n, p, pieces = 5L, seed = 1L) {
  set.seed(seed)
  subjects <- n %/% pieces
  n <- subjects * pieces
  id <- rep(seq_len(subjects), each = pieces)
  first <- rep(c(TRUE, logical(pieces - 1L)), subjects)
  stop <- rep(runif(subjects, 0, 2), each = pieces) + ave(rexp(n), id, FUN = cumsum)
  start <- c(0, stop[-n])
  start[first] <- stop[first] - rexp(sum(first))
  data <- as.data.frame(matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p)))))
  data$start <- start
  data$stop <- stop
  data$status <- as.numeric(c(first[-1L], TRUE) & runif(n) < 0.6)
  data$id <- id
  data
}

fits <- function(data, p) {
  formula <- reformulate(paste0("x", seq_len(p)), quote(Surv(start, stop, status)))
  clustered <- reformulate(c(paste0("x", seq_len(p)), "cluster(id)"),
                           quote(Surv(start, stop, status)))
  x <- as.matrix(data[paste0("x", seq_len(p))])
  y <- Surv(data$start, data$stop, data$status)
  control <- cox_control(timefix = FALSE)
  theirs <- coxph.control(timefix = FALSE)
  list(
    cox_fit = function() cox_fit(formula, data, control = control),
    cox_fit_clustered = function() cox_fit(clustered, data, control = control),
    coxph = function() coxph(formula, data, control = theirs),
    cox_fit_matrix = function() {
      cox_fit_matrix(x, data$stop, data$status, start = data$start, control = control)
    },
    agreg.fit = function() {
      agreg.fit(x, y, NULL, NULL, NULL, theirs, NULL, "efron", NULL, nocenter = c(-1, 0, 1))
    })
}

kept <- function(fit) list(iter = fit$iter[1L], coef = unname(fit$coefficients))

measure_size <- function(n) {
  data <- counting_data(n, settings$p)
  calls <- fits(data, settings$p)
  if (n > settings$coxph_upto) calls$coxph <- NULL
  m <- measure_in_turns(calls, if (n >= 1e7) 1L else settings$rounds, kept)
  coef <- lapply(m$kept, `[[`, "coef")
  gaps_clustered <- abs(coef$cox_fit_clustered / coef$cox_fit - 1)
  gaps <- abs(coef$cox_fit_matrix / coef$agreg.fit - 1)
  if (!is.null(coef$coxph)) gaps <- c(gaps, abs(coef$cox_fit / coef$coxph - 1))
  list(n = nrow(data), p = settings$p, time = m$time, rise = m$rise,
       iter = vapply(m$kept, `[[`, 0L, "iter"), gap = max(gaps, gaps_clustered),
       fresh = fresh_rise(n), fresh_without_concordance = fresh_rise(n, "without_concordance"),
       x_bytes = 8 * nrow(data) * settings$p,
       schoenfeld = schoenfeld_times(calls$cox_fit(), n))
}

# The Schoenfeld residuals of `fit`, compiled and survival's, in turns.
schoenfeld_times <- function(fit, n) {
  calls <- list(compiled = function() residuals(fit, type = "schoenfeld"),
                survival = function() survival:::residuals.coxph(fit, type = "schoenfeld"))
  if (n > settings$survival_residuals_upto) calls$survival <- NULL
  m <- measure_in_turns(calls, if (n >= 1e7) 1L else settings$rounds,
                        function(v) if (is.matrix(v)) v[seq_len(min(nrow(v), 1e5)), ])
  gap <- if (!is.null(m$kept$survival)) {
    max(abs(m$kept$compiled - m$kept$survival)) / max(abs(m$kept$survival))
  } else NA_real_
  list(time = m$time, gap = gap)
}

# The rise of cox_fit's peak in a process of its own: the data made, then
# the fit (this script again, with COUNTING_BENCH_FRESH = n); `part`
# "without_concordance": the fit with its stored concordance left out.
fresh_rise <- function(n, part = "") {
  script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                 env = c("MALLOC_MMAP_THRESHOLD_=65536", paste0("COUNTING_BENCH_FRESH=", n),
                         paste0("COUNTING_BENCH_FRESH_PART=", part)),
                 stdout = TRUE)
  as.numeric(out[length(out)])
}

fresh_main <- function(n) {
  if (Sys.getenv("COUNTING_BENCH_FRESH_PART") == "without_concordance") {
    assignInNamespace("fit_concordance_value", function(...) NULL, "tolvane")
  }
  data <- counting_data(n, settings$p)
  # the calls made before the peak is reset: fits() also forms the matrix
  # and Surv() of the other fitters' calls
  fit <- fits(data, settings$p)$cox_fit
  m <- measure(fit, function(v) NULL)
  cat(m$rise, "\n")
}

secs <- function(v) sprintf("%.2f", v)
mib <- function(v) if (v >= 2^30) sprintf("%.2f GiB", v / 2^30) else sprintf("%.0f MiB", v / 2^20)

report <- function(rows) {
  table <- md_table(
    c("n", "p", "cox_fit s", "coxph() s", "coxph() / cox_fit", "cox_fit, cluster(id) s",
      "clustered / unclustered", "cox_fit_matrix s",
      "agreg.fit s", "agreg.fit / cox_fit_matrix", "iterations", "largest coefficient gap",
      "x", "cox_fit memory", "coxph() memory", "cox_fit memory / x",
      "cox_fit memory / x, fresh process", "the same, less the stored concordance"),
    lapply(rows, function(r) {
      coxph <- if ("coxph" %in% names(r$time)) r$time[["coxph"]] else NA_real_
      coxph_rise <- if ("coxph" %in% names(r$rise)) mib(r$rise[["coxph"]]) else "—"
      c(format(r$n, big.mark = ",", scientific = FALSE), r$p, secs(r$time[["cox_fit"]]),
        if (is.na(coxph)) "—" else secs(coxph),
        if (is.na(coxph)) "—" else secs(coxph / r$time[["cox_fit"]]),
        secs(r$time[["cox_fit_clustered"]]),
        secs(r$time[["cox_fit_clustered"]] / r$time[["cox_fit"]]),
        secs(r$time[["cox_fit_matrix"]]), secs(r$time[["agreg.fit"]]),
        secs(r$time[["agreg.fit"]] / r$time[["cox_fit_matrix"]]),
        paste(unique(r$iter), collapse = "/"), sprintf("%.1e", r$gap), mib(r$x_bytes),
        mib(r$rise[["cox_fit"]]), coxph_rise,
        sprintf("%.2f", r$rise[["cox_fit"]] / r$x_bytes), sprintf("%.2f", r$fresh / r$x_bytes),
        sprintf("%.2f", r$fresh_without_concordance / r$x_bytes))
    }))
  residuals <- md_table(
    c("n", "p", "Schoenfeld residuals, compiled s", "survival's s", "survival's / compiled",
      "largest gap (relative to the largest value)"),
    lapply(rows, function(r) {
      t <- r$schoenfeld$time
      theirs <- if ("survival" %in% names(t)) t[["survival"]] else NA_real_
      c(format(r$n, big.mark = ",", scientific = FALSE), r$p, secs(t[["compiled"]]),
        if (is.na(theirs)) "—" else secs(theirs),
        if (is.na(theirs)) "—" else sprintf("%.1f", theirs / t[["compiled"]]),
        if (is.na(r$schoenfeld$gap)) "—" else sprintf("%.1e", r$schoenfeld$gap))
    }))
  writeLines(c("# Fits on (start, stop] data", "",
               sprintf("Written by bench/counting_bench.R on %s (%d rounds, one from 1e7 rows; calls in turns; medians of time, largest rise of peak memory; load average at the start %s).",
                       format(Sys.Date()), settings$rounds, settings$load),
               "", table, "", "## Schoenfeld residuals of the cox_fit", "", residuals),
             paste0(settings$out, ".md"))
}

main <- function() {
  rows <- list()
  for (n in settings$sizes) {
    rows[[length(rows) + 1L]] <- measure_size(n)
    report(rows)
  }
}

# Memory as bench/fit_bench.R measures it: malloc maps every block past
# 64 KiB, so that memory freed by an earlier call is not reused unseen.
if (nzchar(Sys.getenv("COUNTING_BENCH_FRESH"))) {
  fresh_main(as.numeric(Sys.getenv("COUNTING_BENCH_FRESH")))
} else if (nzchar(Sys.getenv("MALLOC_MMAP_THRESHOLD_"))) {
  main()
} else {
  script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                    env = "MALLOC_MMAP_THRESHOLD_=65536")
  quit(status = status)
}
