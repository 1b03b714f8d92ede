# Medians, in seconds, of each function of `fns` over `rounds` rounds; in
# every round each function runs once, after a garbage collection, in turn,
# so that the machine's load falls alike on all of them. Sourced by the
# benchmark scripts, which run from the top of the tree.
time_in_turns <- function(fns, rounds) {
  for (f in fns) f()
  times <- matrix(NA_real_, rounds, length(fns), dimnames = list(NULL, names(fns)))
  for (r in seq_len(rounds))
    for (j in seq_along(fns)) {
      gc(FALSE)
      t0 <- bench::hires_time()
      fns[[j]]()
      times[r, j] <- bench::hires_time() - t0
    }
  apply(times, 2, stats::median)
}
