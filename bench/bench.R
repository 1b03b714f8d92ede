# Benchmarks of tolvane in R (make bench). In one R process, on the same
# data, it times through .C:
#   - each likelihood entry against the straightforward loop in the same
#     order of operations (tests/cpp/oracle.h behind .C entries of its own),
#     at n = 100,000, gross and net of .C's argument copying (the time of the
#     same call with nobs = 0, which copies the same arguments and computes
#     nothing);
#   - one evaluation of log-likelihood, score and information at p = 20 as
#     a fitter makes it (likscore_lik, then info_lik) against
#     survival::coxph.fit with iter.max = 0, for n = 1e4, 1e5, 1e6;
#   - when the package has cox_fit, a full fit against coxph().
# Every figure is a median over rounds in which the implementations take
# turns, so drift of the shared machine falls on all of them alike; ratios
# come from the same run. The Google Benchmark figures of make bench-cpp are
# added as a table. Writes bench/results.md and bench/results.png.
#
# Usage: Rscript bench/bench.R BENCH_BUILD   (run from the repository root)

suppressPackageStartupMessages({
  library(survival)
  library(tolvane)
})

bench_build <- commandArgs(trailingOnly = TRUE)[1]
stopifnot(!is.na(bench_build), dir.exists(bench_build))
dyn.load(file.path(bench_build, "oracle", "oracle.so"))

# ---- timing ---------------------------------------------------------------

source("bench/timing.R")

rounds_for <- function(n) if (n >= 1e6) 5L else if (n >= 1e5) 21L else 41L

# ---- data -----------------------------------------------------------------

# n rows sorted by time, p standard normal covariates, about half censored,
# no tied times.
survival_data <- function(n, p, seed = 1L) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p)
  beta <- rnorm(p) * 0.5 / sqrt(p)
  eta <- drop(x %*% beta)
  time <- rexp(n, exp(eta))
  cens <- rexp(n, exp(eta))
  status <- as.double(time <= cens)
  time <- pmin(time, cens)
  ord <- order(time)
  list(n = as.integer(n), p = as.integer(p), x = x[ord, , drop = FALSE], time = time[ord],
       status = status[ord], beta = beta * 0.9, offset = double(n))
}

# ---- calls through .C -----------------------------------------------------

# A call of entry `name` (a library entry or its oracle_ twin) on data `d`,
# with nobs taken as `nobs`.
likelihood_call <- function(name, d, nobs = d$n) {
  kernel <- sub("^oracle_", "", name)
  p <- d$p
  switch(kernel,
    par_lik = function() .C(name, d$beta, p, d$status, nobs, d$x, d$offset, 0, NAOK = TRUE),
    score_lik = function() .C(name, d$beta, p, d$status, nobs, d$x, d$offset, double(p),
                              NAOK = TRUE),
    info_lik = function() .C(name, d$beta, p, d$status, nobs, d$x, d$offset, double(p * p),
                             NAOK = TRUE),
    likscore_lik = function() .C(name, d$beta, d$beta * 1.01, p, d$status, nobs, d$x,
                                 double(2 * p + 2), NAOK = TRUE))
}

# One evaluation of log-likelihood, score and information, no offset.
evaluation <- function(d, prefix = "", nobs = d$n) {
  pair <- likelihood_call(paste0(prefix, "likscore_lik"), d, nobs)
  info <- likelihood_call(paste0(prefix, "info_lik"), d, nobs)
  function() {
    pair()
    info()
  }
}

coxph_evaluation <- function(d) {
  y <- Surv(d$time, d$status)
  control <- coxph.control(iter.max = 0, timefix = FALSE)
  function() coxph.fit(d$x, y, strata = NULL, offset = NULL, init = double(d$p),
                       control = control, weights = NULL, method = "breslow",
                       rownames = NULL)
}

# ---- the benchmarks -------------------------------------------------------

# Each entry at n = 1e5 against the straightforward loop, with its target.
kernel_targets <- data.frame(entry = c("par_lik", "score_lik", "likscore_lik", "info_lik"),
                             p = c(20L, 20L, 20L, 50L), target = c(2, 4, 3, 8))

bench_kernels <- function(n = 1e5) {
  rows <- lapply(seq_len(nrow(kernel_targets)), function(r) {
    entry <- kernel_targets$entry[r]
    d <- survival_data(n, kernel_targets$p[r])
    t <- time_in_turns(list(tolvane = likelihood_call(entry, d),
                            loop = likelihood_call(paste0("oracle_", entry), d),
                            copy = likelihood_call(entry, d, nobs = 0L)),
                       rounds_for(n))
    data.frame(entry = entry, n = n, p = d$p, tolvane = t[["tolvane"]], loop = t[["loop"]],
               copy = t[["copy"]], target = kernel_targets$target[r])
  })
  k <- do.call(rbind, rows)
  k$ratio <- (k$loop - k$copy) / (k$tolvane - k$copy)
  k
}

bench_evaluations <- function(ns = c(1e4, 1e5, 1e6), p = 20L) {
  do.call(rbind, lapply(ns, function(n) {
    d <- survival_data(n, p)
    t <- time_in_turns(list(tolvane = evaluation(d), loop = evaluation(d, "oracle_"),
                            copy = evaluation(d, nobs = 0L), coxph.fit = coxph_evaluation(d)),
                       rounds_for(n))
    data.frame(n = n, p = p, tolvane = t[["tolvane"]], loop = t[["loop"]], copy = t[["copy"]],
               coxph.fit = t[["coxph.fit"]])
  }))
}

bench_fit <- function(n = 1e5, p = 20L) {
  if (!exists("cox_fit", envir = asNamespace("tolvane"), inherits = FALSE)) return(NULL)
  cox_fit <- get("cox_fit", envir = asNamespace("tolvane"))
  d <- survival_data(n, p)
  data <- data.frame(time = d$time, status = d$status, d$x)
  formula <- as.formula(paste("Surv(time, status) ~", paste(names(data)[-(1:2)], collapse = " + ")))
  t <- time_in_turns(list(cox_fit = function() cox_fit(formula, data = data),
                          coxph = function() coxph(formula, data = data,
                                                   control = coxph.control(timefix = FALSE))),
                     5L)
  data.frame(n = n, p = p, cox_fit = t[["cox_fit"]], coxph = t[["coxph"]])
}

# Median of the Google Benchmark repetitions, per entry, implementation, n and p.
read_google_benchmark <- function(path) {
  if (!file.exists(path)) return(NULL)
  lines <- readLines(path)
  csv <- read.csv(text = lines[grep("^name,", lines):length(lines)], stringsAsFactors = FALSE)
  csv <- csv[grepl("_median$", csv$name), ]
  parts <- regmatches(csv$name, regexec("^([a-z_]+)/([a-z]+)/n:([0-9]+)/p:([0-9]+)", csv$name))
  g <- data.frame(entry = vapply(parts, `[`, "", 2), impl = vapply(parts, `[`, "", 3),
                  n = as.numeric(vapply(parts, `[`, "", 4)),
                  p = as.integer(vapply(parts, `[`, "", 5)),
                  ms = csv$real_time * c(ns = 1e-6, us = 1e-3, ms = 1, s = 1e3)[csv$time_unit])
  wide <- merge(g[g$impl == "tolvane", -2], g[g$impl == "oracle", -2],
                by = c("entry", "n", "p"), suffixes = c(".tolvane", ".loop"))
  wide$ratio <- wide$ms.loop / wide$ms.tolvane
  wide[order(match(wide$entry, kernel_targets$entry), wide$n, wide$p), ]
}

# The machine's limits measured by machine_bench: seconds per 4-lane
# division, per exp and per log call; bytes per second read from a buffer in
# the last-level cache (16 MiB) and from main memory (256 MiB).
read_machine <- function(path) {
  if (!file.exists(path)) return(NULL)
  lines <- readLines(path)
  csv <- read.csv(text = lines[grep("^name,", lines):length(lines)], stringsAsFactors = FALSE)
  at <- function(name, column) csv[[column]][csv$name == paste0("machine/", name, "_median")]
  list(divide4 = at("divide4", "per_call"), exp = at("exp", "per_call"),
       log = at("log", "per_call"), cache_bw = at("read/MiB/16", "bytes_per_second"),
       memory_bw = at("read/MiB/256", "bytes_per_second"))
}

# Vector (or, for a tail, scalar) divisions of info_lik for one event row:
# xbar, then each column h of the upper triangle, rows 0 .. h rounded up to
# four (all p rows for the last columns).
info_divisions <- function(p) {
  len <- pmin((0:(p - 1) + 4) %/% 4 * 4, p)
  sum(len %/% 4 + len %% 4) + p %/% 4 + p %% 4
}

# Per row at n = 1e5: each resource a kernel must use, timed by the limits
# measured here (the kernels can overlap them, so the largest is a floor),
# against the measured kernel and loop of the Google Benchmark run.
limits_table <- function(g, m, events = 0.5) {
  if (is.null(g) || is.null(m)) return(NULL)
  rows <- lapply(seq_len(nrow(kernel_targets)), function(r) {
    entry <- kernel_targets$entry[r]
    p <- kernel_targets$p[r]
    vec <- ceiling(p / 4)
    need <- switch(entry,
      par_lik = c(libm = m$exp + events * m$log, divide = 0),
      score_lik = c(libm = m$exp, divide = vec * m$divide4),
      likscore_lik = c(libm = 2 * (m$exp + events * m$log), divide = 2 * vec * m$divide4),
      info_lik = c(libm = m$exp, divide = events * info_divisions(p) * m$divide4))
    need <- c(need, memory = 8 * p / m$cache_bw)
    k <- g[g$entry == entry & g$n == 1e5 & g$p == p, ]
    data.frame(entry = entry, p = p, libm = need[["libm"]], divide = need[["divide"]],
               memory = need[["memory"]], floor = max(need),
               tolvane = k$ms.tolvane * 1e-3 / 1e5, loop = k$ms.loop * 1e-3 / 1e5)
  })
  do.call(rbind, rows)
}

# ---- report ---------------------------------------------------------------

ms <- function(s) sprintf("%.2f", 1e3 * s)
met <- function(ratio, target) if (ratio >= target) "met" else "missed"
source("bench/markdown.R")

machine <- function() {
  cpu <- grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)
  sprintf("%s, %d logical CPUs; %s; survival %s", sub(".*:\\s*", "", cpu[1]), length(cpu),
          R.version.string, packageVersion("survival"))
}

report <- function(k, e, f, g, m) {
  lim <- limits_table(g, m)
  ns <- function(s) sprintf("%.1f", 1e9 * s)
  c("# tolvane benchmarks", "",
    sprintf("Written by `make bench` (bench/bench.R) on %s: %s.", format(Sys.Date()), machine()),
    "Medians over rounds in which the implementations take turns; every ratio comes from",
    "the same run. \"Loop\" is the straightforward loop of `tests/cpp/oracle.h` behind a `.C`",
    "entry of its own, built as R builds the package. \"Copy\" is the same call with",
    "`nobs = 0`: `.C` copies every argument but nothing is computed.", "",
    "## Kernels through `.C`, n = 100,000, about half censored", "",
    md_table(c("entry", "p", "tolvane ms", "loop ms", "copy ms", "net ratio", "target"),
             lapply(seq_len(nrow(k)), function(r) with(k[r, ], c(
               entry, p, ms(tolvane), ms(loop), ms(copy), sprintf("%.2f", ratio),
               sprintf("%g (%s)", target, met(ratio, target)))))),
    "", "Net ratio: (loop - copy) / (tolvane - copy).", "",
    "## One evaluation of log-likelihood, score and information, p = 20", "",
    "`likscore_lik` then `info_lik` through `.C`, as the fitter makes them, against",
    "`survival::coxph.fit(..., control = coxph.control(iter.max = 0))` on the same data.", "",
    md_table(c("n", "tolvane ms", "of which copy ms", "loop ms", "coxph.fit ms",
               "coxph.fit / tolvane"),
             lapply(seq_len(nrow(e)), function(r) with(e[r, ], c(
               format(n, big.mark = ",", scientific = FALSE), ms(tolvane), ms(copy), ms(loop),
               ms(coxph.fit), sprintf("%.2f", coxph.fit / tolvane))))),
    "", sprintf("Target at n = 100,000: at least 3 times faster than coxph.fit (%s).",
                met(with(e[e$n == 1e5, ], coxph.fit / tolvane), 3)),
    if (!is.null(f)) c("", "## Full fit, n = 100,000, p = 20", "",
      md_table(c("n", "cox_fit ms", "coxph ms", "coxph / cox_fit"),
               list(with(f, c(format(n, big.mark = ",", scientific = FALSE), ms(cox_fit),
                              ms(coxph), sprintf("%.2f", coxph / cox_fit))))),
      "", sprintf("Target: at least 3 times faster than coxph() (%s).", met(f$coxph / f$cox_fit, 3)))
    else c("", "(`cox_fit` is not in this build of the package: no full-fit comparison.)"),
    if (!is.null(lim)) c("", "## How far each kernel is from the machine's limit", "",
      sprintf(paste("Measured here: one 4-lane division %.2f ns, `exp` %.2f ns, `log` %.2f ns",
                    "per call; reading %.0f GB/s from the last-level cache, %.0f GB/s from memory."),
              1e9 * m$divide4, 1e9 * m$exp, 1e9 * m$log, m$cache_bw / 1e9, m$memory_bw / 1e9),
      "Per row at n = 100,000 (Google Benchmark): what each resource costs at least, the",
      "largest of them (a floor: the kernels may overlap the rest with it), the kernel and",
      "the straightforward loop. par_lik and likscore_lik take logarithms, and info_lik",
      "divides, only for the events (about half).", "",
      md_table(c("entry", "p", "exp/log ns", "divisions ns", "reading x ns", "floor ns",
                 "tolvane ns", "loop ns", "tolvane / floor"),
               lapply(seq_len(nrow(lim)), function(r) with(lim[r, ], c(
                 entry, p, ns(libm), ns(divide), ns(memory), ns(floor), ns(tolvane), ns(loop),
                 sprintf("%.1f", tolvane / floor))))))
    else NULL,
    if (!is.null(g)) c("", "## Kernels in C++ (Google Benchmark, `make bench-cpp`)", "",
      "Same entries and loops called directly, no `.C`; medians of the repetitions.", "",
      md_table(c("entry", "n", "p", "tolvane ms", "loop ms", "ratio"),
               lapply(seq_len(nrow(g)), function(r) with(g[r, ], c(
                 entry, format(n, big.mark = ",", scientific = FALSE), p,
                 sprintf("%.3f", ms.tolvane), sprintf("%.3f", ms.loop),
                 sprintf("%.2f", ratio)))))))
}

plot_evaluations <- function(e, path) {
  png(path, width = 800, height = 560, res = 110)
  on.exit(dev.off())
  series <- list(`tolvane (likscore_lik + info_lik through .C)` = e$tolvane,
                 `tolvane, net of .C copying` = e$tolvane - e$copy,
                 `straightforward loop through .C` = e$loop,
                 `survival::coxph.fit, iter.max = 0` = e$coxph.fit)
  cols <- c("firebrick", "salmon", "grey40", "steelblue")
  y <- unlist(series)
  plot(NA, xlim = range(e$n), ylim = range(y[y > 0]) * 1e3, log = "xy", xaxt = "n",
       xlab = "rows n", ylab = "time per evaluation (ms)",
       main = "Log-likelihood, score and information at p = 20")
  axis(1, at = e$n, labels = format(e$n, big.mark = ",", scientific = FALSE))
  for (s in seq_along(series)) {
    lines(e$n, series[[s]] * 1e3, type = "b", pch = 19, col = cols[s], lwd = 2)
  }
  legend("topleft", names(series), col = cols, lwd = 2, pch = 19, bty = "n", cex = 0.85)
}

main <- function() {
  kernels <- bench_kernels()
  print(kernels)
  evaluations <- bench_evaluations()
  print(evaluations)
  fit <- bench_fit()
  print(fit)
  google <- read_google_benchmark(file.path(bench_build, "kernels.csv"))
  machine <- read_machine(file.path(bench_build, "machine.csv"))
  writeLines(report(kernels, evaluations, fit, google, machine), "bench/results.md")
  plot_evaluations(evaluations, "bench/results.png")
  cat("wrote bench/results.md and bench/results.png\n")
}

if (sys.nframe() == 0L) main()
