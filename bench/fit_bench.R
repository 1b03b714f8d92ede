# The fitter at scale (make bench-fit). On simulated data (p standard normal
# covariates, exponential event and censoring times of the same rate, so
# about half censored; continuous times, so no ties and Breslow and Efron
# coincide) it times, in one R process, full fits to convergence:
#   - cox_fit(formula, data) beside survival::coxph() on the same formula and
#     data;
#   - survival::coxph.fit() called directly (method = "breslow") on the
#     covariate matrix, and, when the package exports it, cox_fit_matrix() on
#     the same matrix;
#   - matched pairs against survival::clogit(method = "breslow") and many
#     small strata against coxph();
# and one evaluation of log-likelihood, score and information against
# coxph.fit(iter.max = 0). Every fit gets the same initial values and the
# same settings (eps, iter.max, toler.chol; timefix = FALSE, so that no
# times are merged); their iteration counts are checked to agree.
#
# Time: the median over rounds in which the calls take turns, so that drift
# of the shared machine falls on all of them alike; every ratio comes from
# the same run. Memory: the rise of the peak resident set during each call
# over what was resident at its start (data loaded, after a garbage
# collection). The kernel's high-water mark is reset just before the call
# by writing 5 to /proc/self/clear_refs, and read (VmHWM) just after it. The
# kernel updates that mark before every release of pages, so it is the
# exact peak of this process during the call, and the baseline is exactly
# what was resident when the call began. (A fresh process per call would
# include the loading of R, the packages and the data in its peak.) The
# largest rise over the rounds is reported. So that memory an earlier call
# freed is not silently reused from malloc's heap (which would hide what a
# call needs), the script runs itself with malloc's mmap threshold fixed at
# 64 KiB (MALLOC_MMAP_THRESHOLD_): every block past it is mapped on
# allocation and unmapped on release, as blocks past 32 MiB always are.
# What stays hidden is R's own pools of small objects, which keep the pages
# earlier calls grew them by: some MB, which matter at n = 1e4 only.
#
# Usage, from the repository root:
#   Rscript bench/fit_bench.R [RAW.rds]
# Environment:
#   FIT_BENCH_MAX_N   largest n of the table (default 1e7; 1e5 is a quick run)
#   FIT_BENCH_ROUNDS  rounds per row (default 3)
#   FIT_BENCH_OUT     path of the results without extension (.md and .png
#                     are written; default bench/fit_results for the full
#                     table, fit_results_quick beside RAW.rds or in
#                     build/bench for a quick run)
#   FIT_BENCH_PARTS   the parts to run, of small,strata,evaluation,profile,fits
#                     (default all); the others are taken from RAW.rds
#   FIT_BENCH_THREADS threads of the threaded cox_fit_matrix column (default 4;
#                     the package's default, and every other column, is 1)
#   FIT_BENCH_REPORT_ONLY=1  rewrite the report and plot from RAW.rds
# The report and plot are rewritten after each row, so that a long run
# leaves the rows it has done; RAW.rds, when given, keeps the measurements.

suppressPackageStartupMessages({
  library(survival)
  library(tolvane)
})

env_number <- function(name, default) {
  v <- Sys.getenv(name, "")
  if (nzchar(v)) as.numeric(v) else default
}

settings <- list(
  max_n = env_number("FIT_BENCH_MAX_N", 1e7),
  rounds = as.integer(env_number("FIT_BENCH_ROUNDS", 3)),
  out = Sys.getenv("FIT_BENCH_OUT", ""),
  raw = commandArgs(trailingOnly = TRUE)[1],
  report_only = identical(Sys.getenv("FIT_BENCH_REPORT_ONLY"), "1"),
  threads = as.integer(env_number("FIT_BENCH_THREADS", 4)),
  parts = strsplit(Sys.getenv("FIT_BENCH_PARTS", "small,strata,evaluation,profile,fits"),
                   ",")[[1L]])
all_parts <- c("small", "strata", "evaluation", "profile", "fits")
settings$parts <- all_parts[all_parts %in% settings$parts]
# a quick run does not write over the results of the full table
if (!nzchar(settings$out)) {
  settings$out <- if (settings$max_n >= 1e7) "bench/fit_results" else
    file.path(if (is.na(settings$raw)) "build/bench" else dirname(settings$raw),
              "fit_results_quick")
}

# The rows of the table, smallest first; 1e4 x 20 gives the plot a point.
fit_sizes <- data.frame(n = c(1e4, 1e5, 1e6, 1e6, 1e7, 1e7), p = c(20L, 20L, 20L, 50L, 5L, 20L))
strata_sizes <- data.frame(kind = c("pairs", "strata"), strata = c(20000L, 5000L),
                           size = c(2L, 10L), p = 5L)
evaluation_size <- list(n = 1e6, p = 20L)
# Small data, as bootstraps and simulations fit it: n = 200, p = 3 is a
# target's size; lung's 300 bootstrap refits another.
small_sizes <- data.frame(n = c(100, 200, 1000, 10000, 100, 1000, 10000),
                          p = c(3L, 3L, 3L, 3L, 10L, 10L, 10L))
bootstrap_refits <- 300L

# The same settings for every fitter (they are the defaults of both).
fit_control <- list(eps = 1e-9, iter.max = 20L, toler.chol = .Machine$double.eps^0.75,
                    timefix = FALSE)
survival_control <- do.call(coxph.control, fit_control)
tolvane_control <- do.call(cox_control, fit_control)
# The same with more threads, where the package's fitter has the setting.
threaded_control <- if ("threads" %in% names(formals(cox_control))) {
  do.call(cox_control, c(fit_control, threads = settings$threads))
}

# The package's functions this script uses when they are there.
tolvane_ns <- asNamespace("tolvane")
exported_matrix_fitter <- function() {
  if ("cox_fit_matrix" %in% getNamespaceExports("tolvane")) get("cox_fit_matrix", tolvane_ns)
}
internal <- function(name) get0(name, envir = tolvane_ns, mode = "function", inherits = FALSE)

# ---- measurement ----------------------------------------------------------

# proc_status(), measure() and measure_in_turns() (bench/measure.R).
source("bench/measure.R")

# What a fit's value tells: iterations and final log-likelihood.
fit_summary <- function(fit) list(iter = as.integer(fit$iter[1L]), loglik = fit$loglik[2L])

# ---- data -----------------------------------------------------------------

# n rows in random order, p standard normal covariates, about half censored,
# no tied times (continuous times; no merging, timefix = FALSE).
fit_data <- function(n, p, seed = 1L) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p))))
  beta <- rnorm(p) * 0.5 / sqrt(p)
  rate <- exp(drop(x %*% beta))
  event <- rexp(n, rate)
  censor <- rexp(n, rate)
  time <- pmin(event, censor)
  status <- as.double(event <= censor)
  list(x = x, time = time, status = status, y = Surv(time, status),
       data = data.frame(time = time, status = status, x))
}

covariate_formula <- function(lhs, p, extra = NULL) {
  as.formula(paste(lhs, "~", paste(c(paste0("x", seq_len(p)), extra), collapse = " + ")))
}

# Strata of `size` rows each, p covariates. "pairs": one case and one
# control per stratum, as clogit takes them (status `case`); "strata":
# continuous times, about half censored.
strata_data <- function(kind, strata, size, p, seed = 1L) {
  d <- fit_data(strata * size, p, seed)
  set <- rep(seq_len(strata), each = size)
  if (kind == "pairs") {
    case <- rep(c(1, 0), strata)
    d$x[case == 1, ] <- d$x[case == 1, ] + 0.3  # cases a little apart from controls
    d$time <- rep(1, length(case))
    d$status <- case
    d$y <- Surv(d$time, d$status)
    d$data <- data.frame(time = d$time, case = case, d$x)
  }
  d$set <- set
  d$data$set <- set
  d
}

# ---- the fitters on one data set ------------------------------------------

# The calls of one row of the table: name -> function of no arguments.
fit_calls <- function(d, p, formula_ties = "efron", reference = NULL, strata = NULL) {
  init <- double(p)
  lhs <- if (identical(reference, "clogit")) "Surv(time, case)" else "Surv(time, status)"
  extra <- if (!is.null(strata)) "strata(set)"
  formula <- covariate_formula(lhs, p, extra)
  data <- d$data
  calls <- list(
    cox_fit = function() cox_fit(formula, data = data, init = init, control = tolvane_control,
                                 ties = formula_ties),
    coxph = if (identical(reference, "clogit")) {
      clogit_formula <- covariate_formula("case", p, "strata(set)")
      function() clogit(clogit_formula, data = data, method = "breslow", init = init,
                        control = survival_control)
    } else {
      function() coxph(formula, data = data, init = init, control = survival_control,
                       ties = formula_ties)
    },
    coxph.fit = function() coxph.fit(d$x, d$y, strata = strata, offset = NULL, init = init,
                                     control = survival_control, weights = NULL,
                                     method = "breslow", rownames = NULL))
  matrix_fitter <- exported_matrix_fitter()
  if (!is.null(matrix_fitter)) {
    calls$cox_fit_matrix <- function() matrix_fitter(d$x, d$time, d$status, strata = strata,
                                                     ties = "breslow", init = init,
                                                     control = tolvane_control)
  }
  calls
}

bench_fits <- function(n, p, rounds) {
  d <- fit_data(n, p)
  calls <- fit_calls(d, p)
  matrix_fitter <- exported_matrix_fitter()
  if (!is.null(matrix_fitter) && !is.null(threaded_control)) {
    calls$cox_fit_matrix_threads <- function() matrix_fitter(d$x, d$time, d$status,
                                                             ties = "breslow", init = double(p),
                                                             control = threaded_control)
  }
  res <- measure_in_turns(calls, rounds, fit_summary, warm_up = n <= 1e5)
  list(n = n, p = p, x_bytes = 8 * n * p, time = res$time, rise = res$rise,
       iter = vapply(res$kept, `[[`, 0L, "iter"),
       loglik = vapply(res$kept, `[[`, 0, "loglik"))
}

bench_strata <- function(kind, strata, size, p, rounds) {
  d <- strata_data(kind, strata, size, p)
  calls <- fit_calls(d, p, formula_ties = if (kind == "pairs") "breslow" else "efron",
                     reference = if (kind == "pairs") "clogit", strata = d$set)
  res <- measure_in_turns(calls, rounds, fit_summary, warm_up = TRUE)
  list(kind = kind, strata = strata, size = size, n = strata * size, p = p,
       reference = if (kind == "pairs") "clogit" else "coxph", time = res$time,
       rise = res$rise, iter = vapply(res$kept, `[[`, 0L, "iter"),
       loglik = vapply(res$kept, `[[`, 0, "loglik"))
}

# ---- small data -----------------------------------------------------------

# Seconds per fit of each call of `calls`, the calls taking turns: in each
# round every call runs `reps` times in a row, and the median of the rounds
# is taken.
per_fit_in_turns <- function(calls, rounds, reps) {
  looped <- lapply(calls, function(f) function() for (i in seq_len(reps)) f())
  res <- measure_in_turns(looped, rounds, warm_up = TRUE)
  res$time / reps
}

bench_small <- function(n, p, rounds) {
  d <- fit_data(n, p)
  calls <- fit_calls(d, p)
  reps <- max(5L, as.integer(round(3e4 / (n * p))))
  list(n = n, p = p, time = per_fit_in_turns(calls, rounds, reps))
}

# 300 bootstrap refits of lung (228 rows, age, sex, ph.ecog; 1 row with a
# missing ph.ecog left out by each fit's na.action or, for the matrix
# fitters, before): the four fitters on the same resamples, Efron's ties.
bench_bootstrap <- function(rounds) {
  d <- survival::lung[!is.na(survival::lung$ph.ecog), c("time", "status", "age", "sex", "ph.ecog")]
  d$status <- d$status - 1
  set.seed(1)
  samples <- replicate(bootstrap_refits, sample(nrow(d), replace = TRUE), simplify = FALSE)
  x <- as.matrix(d[, c("age", "sex", "ph.ecog")])
  formula <- Surv(time, status) ~ age + sex + ph.ecog
  each <- function(f) function() for (i in samples) f(i)
  calls <- list(
    cox_fit = each(function(i) cox_fit(formula, data = d[i, ], control = tolvane_control)),
    coxph = each(function(i) coxph(formula, data = d[i, ], control = survival_control)),
    coxph.fit = each(function(i) {
      coxph.fit(x[i, ], Surv(d$time[i], d$status[i]), strata = NULL, offset = NULL, init = NULL,
                control = survival_control, weights = NULL, method = "efron", rownames = NULL)
    }))
  matrix_fitter <- exported_matrix_fitter()
  if (!is.null(matrix_fitter)) {
    calls$cox_fit_matrix <- each(function(i) {
      matrix_fitter(x[i, ], d$time[i], d$status[i], control = tolvane_control)
    })
  }
  res <- measure_in_turns(calls, rounds, warm_up = TRUE)
  list(refits = bootstrap_refits, n = nrow(d), p = 3L, time = res$time)
}

# ---- one evaluation -------------------------------------------------------

# Log-likelihood, score and information at beta = 0, on rows sorted by time
# and centred as the fitter lays them out: through the fused pass when the
# package has one, and through the R evaluator the fitter uses (one
# likscore_lik and one info_lik call through .C); beside coxph.fit with
# iter.max = 0, which sorts and centres as part of its call. The package's
# preparation of the rows (strata_blocks) is timed too, where it has one.
evaluation_calls <- function(d, p) {
  beta <- double(p)
  ord <- order(d$time, -d$status)
  z <- sweep(d$x[ord, , drop = FALSE], 2L, colMeans(d$x))
  status <- d$status[ord]
  calls <- list()
  fused <- internal("newton_pass")
  if (!is.null(fused)) calls$fused_pass <- function() fused(beta, z, status)
  evaluator <- internal("cox_evaluator")
  # the two .C calls of an evaluation; with no rows, what .C's copying of
  # their arguments costs alone
  two_calls <- function(nobs) {
    .C("likscore_lik", beta, beta, p, status, nobs, z, res = double(2 * p + 2),
       NAOK = TRUE, PACKAGE = "tolvane")
    .C("info_lik", beta, p, status, nobs, z, double(nrow(z)), info = double(p * p),
       NAOK = TRUE, PACKAGE = "tolvane")
  }
  calls$r_evaluator <- if (!is.null(evaluator)) {
    ev <- evaluator(list(list(x = z, status = status, zero = double(nrow(z)))), FALSE)
    function() list(ev$pair(beta, beta), ev$information(beta))
  } else {
    function() two_calls(nrow(z))
  }
  calls$C_copying <- function() two_calls(0L)
  prepare <- internal("strata_blocks")
  if (!is.null(prepare)) calls$preparation <- function() prepare(d$x, d$time, d$status)
  once <- coxph.control(iter.max = 0, timefix = FALSE)
  calls$coxph.fit <- function() coxph.fit(d$x, d$y, strata = NULL, offset = NULL, init = beta,
                                          control = once, weights = NULL, method = "breslow",
                                          rownames = NULL)
  # a call that fails (an internal function of another form) is left out
  Filter(Negate(is.null), lapply(calls, function(f) {
    ok <- tryCatch({
      f()
      TRUE
    }, error = function(e) {
      message("left out of the evaluation: ", conditionMessage(e))
      FALSE
    })
    if (ok) f
  }))
}

bench_evaluation <- function(n, p, rounds) {
  d <- fit_data(n, p)
  res <- measure_in_turns(evaluation_calls(d, p), max(rounds, 5L), warm_up = TRUE)
  list(n = n, p = p, time = res$time, rise = res$rise)
}

# ---- where the time of one cox_fit goes -----------------------------------

# Rprof of one cox_fit: seconds spent in (total) each of the functions that
# take most of the call.
profile_fit <- function(n, p) {
  d <- fit_data(n, p)
  formula <- covariate_formula("Surv(time, status)", p)
  data <- d$data
  init <- double(p)
  file <- tempfile(fileext = ".Rprof")
  gc(FALSE)
  Rprof(file, interval = 0.01)
  fit <- cox_fit(formula, data = data, init = init, control = tolvane_control)
  Rprof(NULL)
  s <- summaryRprof(file)
  unlink(file)
  total <- s$by.total
  list(n = n, p = p, iter = fit$iter, sampling = s$sampling.time,
       total = data.frame(fn = rownames(total), seconds = total$total.time,
                          self = total$self.time, stringsAsFactors = FALSE))
}

# ---- report ---------------------------------------------------------------

num <- function(v) format(v, big.mark = ",", scientific = FALSE, trim = TRUE)
secs <- function(s) ifelse(is.na(s), "-", sprintf("%.3f", s))
ms <- function(s) ifelse(is.na(s), "-", sprintf("%.3f", 1e3 * s))
ratio <- function(r) ifelse(is.na(r), "-", sprintf("%.2f", r))
bytes <- function(b) {
  ifelse(is.na(b), "-", ifelse(abs(b) >= 2^30, sprintf("%.2f GiB", b / 2^30),
                               sprintf("%.0f MiB", b / 2^20)))
}
met <- function(ok) ifelse(is.na(ok), "not measured", ifelse(ok, "met", "missed"))
at <- function(v, name) if (name %in% names(v)) v[[name]] else NA_real_
`%||%` <- function(a, b) if (is.null(a)) b else a
source("bench/markdown.R")

machine <- function() {
  cpu <- grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)
  sprintf("%s, %d logical CPUs, %.0f GB of memory; %s; survival %s", sub(".*:\\s*", "", cpu[1]),
          length(cpu), proc_meminfo("MemTotal") / 2^30, R.version.string,
          packageVersion("survival"))
}

proc_meminfo <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/meminfo"), value = TRUE)
  1024 * as.numeric(sub("^[^:]*:\\s*([0-9]+).*$", "\\1", line))
}

iterations <- function(iter) {
  if (length(unique(iter)) == 1L) as.character(iter[[1L]]) else
    paste0(paste(names(iter), iter, sep = " ", collapse = ", "), " (differ)")
}

fit_rows <- function(fits) {
  lapply(fits, function(f) {
    t <- f$time
    c(num(f$n), f$p, secs(at(t, "cox_fit")), secs(at(t, "cox_fit_matrix")),
      secs(at(t, "cox_fit_matrix_threads")), secs(at(t, "coxph.fit")), secs(at(t, "coxph")),
      ratio(at(t, "coxph.fit") / at(t, "cox_fit_matrix")),
      ratio(at(t, "coxph.fit") / at(t, "cox_fit_matrix_threads")),
      ratio(at(t, "coxph.fit") / at(t, "cox_fit")), ratio(at(t, "coxph") / at(t, "cox_fit")),
      iterations(f$iter), bytes(f$x_bytes), bytes(at(f$rise, "cox_fit")),
      bytes(at(f$rise, "cox_fit_matrix")), bytes(at(f$rise, "coxph.fit")),
      bytes(at(f$rise, "coxph")), ratio(at(f$rise, "cox_fit") / f$x_bytes))
  })
}

small_rows <- function(small) {
  lapply(small, function(f) {
    t <- f$time
    c(num(f$n), f$p, ms(at(t, "cox_fit_matrix")), ms(at(t, "coxph.fit")),
      ratio(at(t, "coxph.fit") / at(t, "cox_fit_matrix")), ms(at(t, "cox_fit")),
      ms(at(t, "coxph")), ratio(at(t, "coxph") / at(t, "cox_fit")))
  })
}

bootstrap_rows <- function(b) {
  t <- b$time
  list(c("`cox_fit_matrix` / `coxph.fit`", secs(at(t, "cox_fit_matrix")), secs(at(t, "coxph.fit")),
         ratio(at(t, "coxph.fit") / at(t, "cox_fit_matrix"))),
       c("`cox_fit` / `coxph()`", secs(at(t, "cox_fit")), secs(at(t, "coxph")),
         ratio(at(t, "coxph") / at(t, "cox_fit"))))
}

strata_rows <- function(strata) {
  lapply(strata, function(s) {
    t <- s$time
    c(sprintf("%s strata of %d rows", num(s$strata), s$size), s$p, s$reference,
      secs(at(t, "cox_fit")), secs(at(t, "coxph")), ratio(at(t, "coxph") / at(t, "cox_fit")),
      secs(at(t, "cox_fit_matrix")), secs(at(t, "coxph.fit")),
      ratio(at(t, "coxph.fit") / at(t, "cox_fit_matrix")), iterations(s$iter))
  })
}

# Each target: what it asks, the measured ratios it is judged on, the
# verdict, and a short form for the plot. The sizes of the issue's table
# (n >= 1e5) are judged; the row at 1e4 only adds a point to the plot.
targets <- function(fits, strata, evaluation, threads = settings$threads, small = NULL,
                    bootstrap = NULL) {
  fits <- Filter(function(f) f$n >= 1e5, fits)
  labels <- vapply(fits, function(f) sprintf("%s x %d", num(f$n), f$p), "")
  of <- function(n, num, den) {
    f <- Filter(function(f) f$n == n && f$p == 20L, fits)
    if (length(f)) at(f[[1L]]$time, num) / at(f[[1L]]$time, den) else NA_real_
  }
  big <- c(1e6, 1e7)
  evaluated <- if (!is.null(evaluation)) names(evaluation$time)
  eval_ratio <- if (!is.null(evaluation)) {
    at(evaluation$time, "coxph.fit") /
      at(evaluation$time, if ("fused_pass" %in% evaluated) "fused_pass" else "r_evaluator")
  } else NA_real_
  small_ratio <- function(f) at(f$time, "coxph.fit") / at(f$time, "cox_fit_matrix")
  at_200 <- Filter(function(f) f$n == 200 && f$p == 3L, small)
  pass_ns <- if ("fused_pass" %in% evaluated) 1e9 * at(evaluation$time, "fused_pass") / evaluation$n
  rows <- list(
    list("`cox_fit_matrix` at least 2 times faster than `coxph.fit`, n = 200, p = 3",
         "matrix fit >= 2x coxph.fit (200 x 3)",
         if (length(at_200)) small_ratio(at_200[[1L]]) else NA_real_, "200 x 3",
         function(v) v >= 2),
    list("`cox_fit_matrix` faster than `coxph.fit` at every small size",
         "matrix fit faster than coxph.fit, small data",
         vapply(small, small_ratio, 0),
         vapply(small, function(f) sprintf("%s x %d", num(f$n), f$p), ""), function(v) v > 1),
    list(sprintf("`cox_fit` at least 1.5 times faster than `coxph()` on lung (%d bootstrap refits)",
                 bootstrap_refits),
         "cox_fit >= 1.5x coxph() (lung bootstrap)",
         if (!is.null(bootstrap)) at(bootstrap$time, "coxph") / at(bootstrap$time, "cox_fit") else
           NA_real_, "lung", function(v) v >= 1.5),
    list("`cox_fit_matrix` at least 3 times faster than `coxph.fit`, n = 1e6 and 1e7, p = 20",
         "matrix fit >= 3x coxph.fit (1e6, 1e7 x 20)",
         vapply(big, of, 0, "coxph.fit", "cox_fit_matrix"), c("1e6", "1e7"), function(v) v >= 3),
    list(sprintf("the same with %d threads (`cox_control(threads = %d)`; the default is 1)",
                 threads, threads),
         sprintf("matrix fit, %d threads, >= 3x coxph.fit", threads),
         vapply(big, of, 0, "coxph.fit", "cox_fit_matrix_threads"), c("1e6", "1e7"),
         function(v) v >= 3),
    list("`cox_fit_matrix` faster than `coxph.fit` at every size of the table",
         "matrix fit faster than coxph.fit everywhere",
         vapply(fits, function(f) at(f$time, "coxph.fit") / at(f$time, "cox_fit_matrix"), 0),
         labels, function(v) v > 1),
    list("`cox_fit` at least 12 times faster than `coxph()`, n = 1e6 and 1e7, p = 20",
         "cox_fit >= 12x coxph() (1e6, 1e7 x 20)",
         vapply(big, of, 0, "coxph", "cox_fit"), c("1e6", "1e7"), function(v) v >= 12),
    list("rise of peak memory during `cox_fit` at most 2.5 times the covariate matrix",
         "cox_fit memory <= 2.5 x matrix",
         vapply(fits, function(f) at(f$rise, "cox_fit") / f$x_bytes, 0), labels,
         function(v) v <= 2.5),
    list("many strata: `cox_fit` at least as fast as `clogit` / `coxph()`",
         "strata: cox_fit >= clogit / coxph()",
         vapply(strata, function(s) at(s$time, "coxph") / at(s$time, "cox_fit"), 0),
         vapply(strata, `[[`, "", "kind"), function(v) v >= 1),
    list(sprintf("one evaluation at least 5 times faster than `coxph.fit(iter.max = 0)`, %s",
                 if (is.null(evaluation)) "n = 1e6, p = 20" else
                   sprintf("measured at n = %s, p = %d", num(evaluation$n), evaluation$p)),
         "one evaluation >= 5x coxph.fit(iter.max = 0)", eval_ratio,
         if ("fused_pass" %in% evaluated) "fused pass" else "R evaluator", function(v) v >= 5),
    list(sprintf("the fit's pass at most 40 ns per row per Newton step, %s",
                 if (is.null(evaluation)) "n = 1e6, p = 20" else
                   sprintf("measured at n = %s, p = %d", num(evaluation$n), evaluation$p)),
         "pass <= 40 ns per row per step (p = 20)", pass_ns %||% NA_real_, "ns per row",
         function(v) v <= 40))
  do.call(rbind, lapply(rows, function(r) {
    values <- r[[3L]]
    ok <- if (!length(values) || anyNA(values)) NA else all(r[[5L]](values))
    data.frame(target = r[[1L]], short = r[[2L]], verdict = met(ok),
               measured = paste(sprintf("%s: %s", r[[4L]], ratio(values)), collapse = "; "))
  }))
}

targets_table <- function(judged) {
  md_table(c("target", "measured ratio", ""),
           lapply(seq_len(nrow(judged)),
                  function(r) with(judged[r, ], c(target, measured, verdict))))
}

profile_lines <- function(prof) {
  if (is.null(prof)) return(NULL)
  shown <- c("cox_fit", "model.frame.default", "model.matrix.default", "cox_model_matrix",
             "cox_surv", "check_finite_columns", "fitted_response", "cox_strata",
             "cox_fit_matrix", "fit_rows", "time_order", "order",
             "prepared_rows", "cox_start", "cox_newton", "evaluate_rows",
             "cox_predictors", "coxph_means", "linear_predictors", "cox_object",
             "martingale_residuals", "cox_result", "column_roles", "[", "%*%", "gc")
  t <- prof$total
  t <- t[gsub("\"", "", t$fn) %in% shown, ]
  t$fn <- gsub("\"", "", t$fn)
  t <- t[order(-t$seconds), ]
  c("", sprintf("## Where the time of one `cox_fit` goes, n = %s, p = %d", num(prof$n), prof$p), "",
    sprintf("`Rprof` (10 ms samples) of one `cox_fit` call, %d Newton iterations, %.2f s",
            prof$iter, prof$sampling),
    "sampled: seconds in each function including what it calls (total) and in its",
    "own code (self).", "",
    md_table(c("function", "total s", "self s"),
             lapply(seq_len(nrow(t)), function(r) c(paste0("`", t$fn[r], "`"),
                                                     sprintf("%.2f", t$seconds[r]),
                                                     sprintf("%.2f", t$self[r])))))
}

report <- function(results) {
  fits <- results$fits
  strata <- results$strata
  evaluation <- results$evaluation
  c("# The fitter at scale", "",
    sprintf("Written by `make bench-fit` (bench/fit_bench.R) on %s:", results$date),
    paste0(results$machine, "."), "",
    sprintf("Medians of %d rounds in which the calls take turns; every ratio comes from",
            results$rounds),
    "the same run. Simulated data, rows in random order: standard normal",
    "covariates, about half censored, continuous times (no ties, so Breslow and Efron",
    "coincide). Every fit starts at 0 with the same settings (eps = 1e-9, iter.max = 20,",
    "timefix = FALSE) and runs to convergence. `cox_fit` and `coxph()` take the formula",
    "`Surv(time, status) ~ x1 + ... + xp` and the data frame (Efron, their default);",
    "`coxph.fit` (called directly) and `cox_fit_matrix` take the covariate matrix",
    "(Breslow). Every call runs on one thread, the package's default, except the",
    sprintf("column \"cox_fit_matrix, %d threads\" (`cox_control(threads = %d)`: the Newton",
            results$threads %||% settings$threads, results$threads %||% settings$threads),
    "passes' matrix columns split between threads; the same bits).", "",
    "Peak memory: the rise of the process's peak resident set during the call over",
    "what was resident when it began (data loaded), the largest over the rounds;",
    "reset through /proc/self/clear_refs before the call and read from VmHWM after it,",
    "in a process whose malloc maps every block past 64 KiB (MALLOC_MMAP_THRESHOLD_),",
    "so that no call reuses memory an earlier one left in the heap (R's pools of small",
    "objects keep their pages: some MB, which matter at n = 1e4 only).",
    if (!results$matrix_fitter) c("",
      "`cox_fit_matrix` is not exported by this build of the package: its columns are empty."),
    if (length(results$small)) c("", "## Small data", "",
      "Milliseconds per fit: each timing runs a call max(5, 30000 / (n p)) times in a row,",
      "the calls taking turns, the median over the rounds; the same simulated data and settings as the full fits",
      "(`cox_fit_matrix` and `coxph.fit` Breslow, `cox_fit` and `coxph()` Efron).", "",
      md_table(c("n", "p", "cox_fit_matrix ms", "coxph.fit ms", "coxph.fit / cox_fit_matrix",
                 "cox_fit ms", "coxph() ms", "coxph() / cox_fit"), small_rows(results$small))),
    if (!is.null(results$bootstrap)) c("",
      sprintf("%d bootstrap refits of `lung` (%d rows, `age + sex + ph.ecog`, Efron), seconds for all:",
              results$bootstrap$refits, results$bootstrap$n), "",
      md_table(c("fitters", "tolvane s", "survival s", "ratio"), bootstrap_rows(results$bootstrap))),
    "", "## Full fits", "",
    md_table(c("n", "p", "cox_fit s", "cox_fit_matrix s",
               sprintf("cox_fit_matrix, %d threads s", results$threads %||% settings$threads),
               "coxph.fit s", "coxph() s", "coxph.fit / cox_fit_matrix",
               sprintf("coxph.fit / cox_fit_matrix, %d threads", results$threads %||% settings$threads),
               "coxph.fit / cox_fit", "coxph() / cox_fit",
               "iterations", "x",
               "cox_fit memory", "cox_fit_matrix memory", "coxph.fit memory",
               "coxph() memory", "cox_fit memory / x"), fit_rows(fits)),
    if (length(strata)) c("", "## Many strata", "",
      "Matched pairs (one case, one control per stratum; Breslow) against",
      "`clogit(method = \"breslow\")`, and strata of 10 rows with continuous times (Efron)",
      "against `coxph()`; the matrix-level fitters (Breslow) with the strata as a vector.", "",
      md_table(c("strata", "p", "against", "cox_fit s", "clogit / coxph() s",
                 "ratio", "cox_fit_matrix s", "coxph.fit s", "ratio", "iterations"),
               strata_rows(strata))),
    if (!is.null(evaluation)) {
      t <- evaluation$time
      c("", sprintf("## One evaluation, n = %s, p = %d", num(evaluation$n), evaluation$p), "",
        "Log-likelihood, score and information at beta = 0 on rows sorted and centred as",
        "the fitter lays them out, against `coxph.fit(iter.max = 0)`, which sorts and",
        "centres within its call. \"R evaluator\": the fitter's evaluator (one",
        "`likscore_lik` and one `info_lik` call through `.C`); \"fused pass\": the",
        "package's one-pass evaluation, where it has one; \"C_copying\": the same two `.C`",
        "calls on no rows, which copy the same arguments and compute nothing;",
        "\"preparation\": the package's sorting, centring and layout of the rows, done once",
        "per fit.", "",
        md_table(c("call", "s", "coxph.fit / call", "ns per row"),
                 lapply(names(t), function(k) {
                   c(k, secs(t[[k]]), ratio(t[["coxph.fit"]] / t[[k]]),
                     sprintf("%.1f", 1e9 * t[[k]] / evaluation$n))
                 })))
    },
    profile_lines(results$profile),
    "", "## Targets", "",
    "A target with a size not measured in this run is \"not measured\".", "",
    targets_table(targets(fits, strata, evaluation, results$threads %||% settings$threads,
                          results$small, results$bootstrap)))
}

plot_fits <- function(results, path) {
  fits <- results$fits
  if (!length(fits)) return(invisible())
  png(path, width = 900, height = 620, res = 110)
  on.exit(dev.off())
  calls <- c("cox_fit", "cox_fit_matrix", "cox_fit_matrix_threads", "coxph.fit", "coxph")
  cols <- c(cox_fit = "firebrick", cox_fit_matrix = "darkorange",
            cox_fit_matrix_threads = "goldenrod", coxph.fit = "steelblue", coxph = "grey30")
  n <- vapply(fits, `[[`, 0, "n")
  p <- vapply(fits, `[[`, 0L, "p")
  time <- t(vapply(fits, function(f) vapply(calls, function(k) at(f$time, k), 0),
                   double(length(calls))))
  shown <- calls[colSums(!is.na(time)) > 0]
  plot(NA, xlim = range(n), ylim = range(time, na.rm = TRUE), log = "xy", xaxt = "n",
       yaxt = "n", xlab = "rows n", ylab = "seconds per fit (median)",
       main = "Full Cox fits: time against n (lines: p = 20)")
  axis(1, at = unique(n), labels = num(unique(n)))
  decades <- 10^(-4:4)
  axis(2, at = decades, labels = format(decades, drop0trailing = TRUE, scientific = FALSE),
       las = 1)
  pch <- c(`5` = 17, `20` = 19, `50` = 15)
  for (k in shown) {
    twenty <- p == 20L
    lines(n[twenty], time[twenty, k], col = cols[[k]], lwd = 2)
    points(n, time[, k], col = cols[[k]], pch = pch[as.character(p)])
  }
  legend("topleft", c(shown, "p = 5", "p = 20", "p = 50"),
         col = c(cols[shown], rep("black", 3)), lwd = c(rep(2, length(shown)), NA, NA, NA),
         pch = c(rep(NA, length(shown)), 17, 19, 15), bty = "n", cex = 0.85)
  judged <- targets(fits, results$strata, results$evaluation, results$threads %||% settings$threads,
                    results$small, results$bootstrap)
  legend("bottomright", sprintf("%s: %s", judged$short, judged$verdict), title = "targets",
         text.col = c(met = "darkgreen", missed = "firebrick")[judged$verdict] %|% "grey40",
         bty = "n", cex = 0.75)
}

`%|%` <- function(a, b) ifelse(is.na(a), b, a)

write_results <- function(results) {
  dir.create(dirname(settings$out), showWarnings = FALSE, recursive = TRUE)
  if (!is.na(settings$raw)) saveRDS(results, settings$raw)
  writeLines(report(results), paste0(settings$out, ".md"))
  plot_fits(results, paste0(settings$out, ".png"))
}

main <- function() {
  if (settings$report_only) {
    write_results(readRDS(settings$raw))
    return(invisible())
  }
  results <- if (!identical(settings$parts, all_parts)) readRDS(settings$raw) else
    list(date = format(Sys.Date()), machine = machine(), rounds = settings$rounds,
         threads = settings$threads)
  results$matrix_fitter <- !is.null(exported_matrix_fitter())
  cat(sprintf("peak memory measured: %s\n", reset_peak()))
  if ("small" %in% settings$parts) results <- run_small(results)
  if ("strata" %in% settings$parts) results <- run_strata(results)
  if ("evaluation" %in% settings$parts) {
    e <- evaluation_size
    e$n <- min(e$n, settings$max_n)
    results$evaluation <- bench_evaluation(e$n, e$p, settings$rounds)
    print(results$evaluation$time)
    write_results(results)
  }
  if ("profile" %in% settings$parts) {
    results$profile <- profile_fit(min(1e6, settings$max_n), 20L)
    write_results(results)
  }
  if ("fits" %in% settings$parts) results <- run_fits(results)
  cat(sprintf("wrote %s.md and %s.png\n", settings$out, settings$out))
}

run_small <- function(results) {
  results$small <- list()
  for (r in seq_len(nrow(small_sizes))) {
    row <- bench_small(small_sizes$n[r], small_sizes$p[r], max(settings$rounds, 5L))
    results$small[[r]] <- row
    cat(sprintf("small n = %s, p = %d\n", num(row$n), row$p))
    print(row$time)
    write_results(results)
  }
  results$bootstrap <- bench_bootstrap(max(settings$rounds, 3L))
  print(results$bootstrap$time)
  write_results(results)
  results
}

run_strata <- function(results) {
  results$strata <- list()
  for (r in seq_len(nrow(strata_sizes))) {
    s <- strata_sizes[r, ]
    row <- bench_strata(s$kind, s$strata, s$size, s$p, settings$rounds)
    results$strata[[r]] <- row
    str(row[c("kind", "time", "iter")])
    write_results(results)
  }
  results
}

run_fits <- function(results) {
  results$fits <- list()
  sizes <- fit_sizes[fit_sizes$n <= settings$max_n, ]
  for (r in seq_len(nrow(sizes))) {
    cat(sprintf("%s  n = %s, p = %d\n", format(Sys.time(), "%H:%M:%S"), num(sizes$n[r]),
                sizes$p[r]))
    row <- bench_fits(sizes$n[r], sizes$p[r], settings$rounds)
    results$fits[[r]] <- row
    print(rbind(time = row$time, rise_MB = row$rise / 2^20, iter = row$iter, loglik = row$loglik))
    write_results(results)
    gc(FALSE)
  }
  results
}

# Runs main() in a process whose malloc maps every large block of its own.
run <- function() {
  if (nzchar(Sys.getenv("MALLOC_MMAP_THRESHOLD_"))) return(main())
  script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  status <- system2(file.path(R.home("bin"), "Rscript"),
                    c("--vanilla", shQuote(c(script, commandArgs(TRUE)))),
                    env = "MALLOC_MMAP_THRESHOLD_=65536")
  quit(save = "no", status = status)
}

if (sys.nframe() == 0L) run()
