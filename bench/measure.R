# The time of a call and the rise of the peak resident set during it, for
# the benchmarks of whole fits (bench/fit_bench.R, bench/counting_bench.R,
# whose header says how the peak is read). Sourced by the scripts, which run
# from the top of the tree.

# A field of /proc/self/status, in bytes; NA where there is none.
proc_status <- function(field) {
  line <- tryCatch(grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE),
                   error = function(e) character(0), warning = function(w) character(0))
  if (length(line) != 1L) return(NA_real_)
  1024 * as.numeric(sub("^[^:]*:\\s*([0-9]+).*$", "\\1", line))
}

reset_peak <- function() {
  tryCatch({
    writeLines("5", "/proc/self/clear_refs")
    TRUE
  }, error = function(e) FALSE, warning = function(w) FALSE)
}

# One call of `f`: its time, the rise of the peak resident set during it and
# what `keep` takes of its value (the value itself is dropped, so that a
# large fit does not stay resident into the next call).
measure <- function(f, keep) {
  gc(FALSE)
  peak_known <- reset_peak()
  before <- proc_status("VmHWM")
  t0 <- bench::hires_time()
  value <- f()
  elapsed <- bench::hires_time() - t0
  rise <- if (peak_known) proc_status("VmHWM") - before else NA_real_
  list(time = elapsed, rise = rise, kept = keep(value))
}

# Medians of time and largest rises of memory, for each call of `fns`, over
# `rounds` rounds in which each call runs once, in turn; a first round that
# is not counted warms up the small sizes. `kept` holds what `keep` took of
# each call's last value.
measure_in_turns <- function(fns, rounds, keep = function(v) NULL, warm_up = FALSE) {
  if (warm_up) for (f in fns) invisible(f())
  times <- rises <- matrix(NA_real_, rounds, length(fns), dimnames = list(NULL, names(fns)))
  kept <- list()
  for (r in seq_len(rounds)) {
    for (j in names(fns)) {
      m <- measure(fns[[j]], keep)
      times[r, j] <- m$time
      rises[r, j] <- m$rise
      kept[[j]] <- m$kept
    }
  }
  list(time = apply(times, 2, median), rise = apply(rises, 2, max), kept = kept)
}

