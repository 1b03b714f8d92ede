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
# starts at 0; iterations and coefficients are checked to agree.
#
# Usage, from the repository root:  Rscript bench/counting_bench.R
# Environment: COUNTING_BENCH_SIZES (default "1e5,1e6"), COUNTING_BENCH_ROUNDS
# (default 2), COUNTING_BENCH_OUT (default bench/counting_results).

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
  data
}

fits <- function(data, p) {
  formula <- reformulate(paste0("x", seq_len(p)), quote(Surv(start, stop, status)))
  x <- as.matrix(data[paste0("x", seq_len(p))])
  y <- Surv(data$start, data$stop, data$status)
  control <- cox_control(timefix = FALSE)
  theirs <- coxph.control(timefix = FALSE)
  list(
    cox_fit = function() cox_fit(formula, data, control = control),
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
  m <- measure_in_turns(fits(data, settings$p), settings$rounds, kept)
  coef <- lapply(m$kept, `[[`, "coef")
  list(n = nrow(data), p = settings$p, time = m$time, rise = m$rise,
       iter = vapply(m$kept, `[[`, 0L, "iter"),
       gap = max(abs(coef$cox_fit / coef$coxph - 1), abs(coef$cox_fit_matrix / coef$agreg.fit - 1)),
       x_bytes = 8 * nrow(data) * settings$p)
}

secs <- function(v) sprintf("%.2f", v)
mib <- function(v) if (v >= 2^30) sprintf("%.2f GiB", v / 2^30) else sprintf("%.0f MiB", v / 2^20)

report <- function(rows) {
  table <- md_table(
    c("n", "p", "cox_fit s", "coxph() s", "coxph() / cox_fit", "cox_fit_matrix s",
      "agreg.fit s", "agreg.fit / cox_fit_matrix", "iterations", "largest coefficient gap",
      "x", "cox_fit memory", "coxph() memory", "cox_fit memory / x"),
    lapply(rows, function(r) {
      c(format(r$n, big.mark = ",", scientific = FALSE), r$p, secs(r$time[["cox_fit"]]),
        secs(r$time[["coxph"]]), secs(r$time[["coxph"]] / r$time[["cox_fit"]]),
        secs(r$time[["cox_fit_matrix"]]), secs(r$time[["agreg.fit"]]),
        secs(r$time[["agreg.fit"]] / r$time[["cox_fit_matrix"]]),
        paste(unique(r$iter), collapse = "/"), sprintf("%.1e", r$gap), mib(r$x_bytes),
        mib(r$rise[["cox_fit"]]), mib(r$rise[["coxph"]]),
        sprintf("%.2f", r$rise[["cox_fit"]] / r$x_bytes))
    }))
  writeLines(c("# Fits on (start, stop] data", "",
               sprintf("Written by bench/counting_bench.R on %s (%d rounds, calls in turns; medians of time, largest rise of peak memory).",
                       format(Sys.Date()), settings$rounds),
               "", table), paste0(settings$out, ".md"))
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
if (nzchar(Sys.getenv("MALLOC_MMAP_THRESHOLD_"))) {
  main()
} else {
  script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                    env = "MALLOC_MMAP_THRESHOLD_=65536")
  quit(status = status)
}
