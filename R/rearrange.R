# Censoring rearrangement: at each censored position i (but the last), the
# element at a position j drawn uniformly from i to n - 1 moves to i and the
# elements from i to j - 1 move up by one place. The library rearranges the
# positions 1..n; indexing `items` by them moves its elements, of any type
# and with their names, exactly as the library would move doubles. Only the
# order changes: the other attributes `[` drops are put back.
rearrange_censored <- function(status, items, progress = interactive()) {
  status <- if (is_empty_status(status)) double(0) else as_status(status)
  n <- length(status)
  if (is.null(items) || !(is.atomic(items) || is.list(items)) || !is_vector_shaped(items)) {
    stop_arg("'items' must be a vector, not %s", kind_of(items))
  }
  if (length(items) != n) {
    stop_arg("'items' has length %d, but 'status' has length %d", length(items), n)
  }
  if (!isTRUE(progress) && !isFALSE(progress)) stop_arg("'progress' must be TRUE or FALSE")
  positions <- rearranged_positions(status, progress)
  moved <- items[positions]
  # names and the dimnames of a one-dimensional array have moved with the elements
  kept <- attributes(items)
  kept[c("names", "dim", "dimnames")] <- NULL
  for (a in names(kept)) attr(moved, a) <- kept[[a]]
  moved
}

# No positions at all: nothing to rearrange, but a status all the same.
is_empty_status <- function(status) {
  !is.null(status) && length(status) == 0L && (is.numeric(status) || is.logical(status)) &&
    is_vector_shaped(status)
}

# The positions 1..n rearranged, from successive adapt_cens calls of about
# `draws_per_call` draws each (2^24 take about a tenth of a second), so that a
# long run can be interrupted between calls and show its progress.
#
# A call leaves censored only one run of the censored positions
# (censored_runs). A position's draws and rotation depend on nothing but what
# the earlier positions left and the draws before its own, so the calls
# together make the draws and the moves of one call over all censored
# positions, and leave R's generator as that one call would: each call stores
# back the state it loaded and advanced. Without a censored position one call
# still loads and stores the generator state.
rearranged_positions <- function(status, progress = FALSE, draws_per_call = 2^24) {
  n <- length(status)
  positions <- as.double(seq_len(n))
  runs <- censored_runs(status, draws_per_call)
  if (!length(runs)) return(c_rearrange(status, positions))
  drawn <- cumsum(vapply(runs, function(run) sum(n - run + 1), 0))
  bar <- if (progress && drawn[length(drawn)] > 8 * draws_per_call) {
    utils::txtProgressBar(max = drawn[length(drawn)], style = 3, file = stderr())
  }
  if (!is.null(bar)) on.exit(close(bar))
  for (k in seq_along(runs)) {
    marks <- rep(1, n)
    marks[runs[[k]]] <- 0
    positions <- c_rearrange(marks, positions)
    if (!is.null(bar)) utils::setTxtProgressBar(bar, drawn[k])
    # R looks for an interrupt only every thousand or so evaluations, seconds
    # apart between long calls; a pause of no time takes it at once.
    Sys.sleep(0)
  }
  positions
}

# The censored positions that draw (all but the last position), in runs of
# consecutive ones: a run ends where the draws so far pass a multiple of
# draws_per_call. Position i (counted from 1) of n takes n - i + 1 draws, so
# n censored positions take n (n + 1) / 2 - 1.
censored_runs <- function(status, draws_per_call) {
  n <- length(status)
  censored <- which(status[seq_len(max(n - 1L, 0L))] == 0)
  drawn <- cumsum(n - censored + 1)
  unname(split(censored, ceiling(drawn / draws_per_call)))
}
