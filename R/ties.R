# Tied times. The library's risk set of a row is that row and every row after
# it, so rows with equal times are not grouped as Breslow's method groups
# them (each tied event at risk with the whole tied set).

# The order in which rows go to the library: ascending time (within strata)
# and, at equal times, events before censored rows, the given order kept
# otherwise (order() is stable). A row censored at t is then at risk at t,
# as in Breslow's method, so ties between an event and censored rows give
# Breslow's risk sets exactly.
time_order <- function(time, status, strata = NULL) {
  if (is.null(strata)) order(time, -status) else order(strata, time, -status)
}

# Rows in time_order(). Results differ from Breslow's only when an event
# follows a row with the same time, which is then an event too: that row is
# missing from the later event's risk set.
warn_tied_events <- function(time, status, strata = NULL) {
  n <- length(time)
  if (n < 2L) return(invisible(FALSE))
  # rows are in time order (within strata): no equal neighbours, no ties
  if (is.null(strata) && !is.unsorted(time, strictly = TRUE)) return(invisible(FALSE))
  tied <- time[-1L] == time[-n] & status[-1L] != 0
  if (!is.null(strata)) tied <- tied & strata[-1L] == strata[-n]
  if (any(tied)) {
    warning("tied event times are not grouped: each tied row keeps the later rows in its ",
            "risk set, so results differ from Breslow's method", call. = FALSE)
  }
  invisible(any(tied))
}
