# The times of a fit: the order of its rows (stratum, then time, events
# first at equal times) and the merging of times that differ only by
# rounding error, as coxph's timefix merges them.

# Ascending time within strata and, at equal times, events before censored
# rows; order() is stable, so tied rows otherwise keep the given order.
time_order <- function(time, status, strata = NULL) {
  if (!(is.null(strata) || is.integer(strata))) {
    return(order(strata, time, -status))
  }
  # the same permutation in compiled code (src/fit/time_order.h): without
  # order()'s fixed cost of some tens of microseconds on few rows, and a
  # radix sort some ten times as fast as order()'s on many
  .Call(C_time_order$address, as.double(time), as.double(status), strata)
}

# Times closer than this (absolutely or relatively) are merged, as
# survival's aeqSurv() merges them.
merge_tolerance <- sqrt(.Machine$double.eps)

# Times that differ only by rounding error, merged as coxph merges them
# (survival's aeqSurv()): of the distinct finite times in ascending order,
# one within `tolerance` of the one before it (absolutely, or relative to
# the mean magnitude of the distinct times) takes the value of the first
# time of its run, so that the same data give the same ties. Infinite times
# are left as they are. One sort, where aeqSurv() also looks every time up
# among the distinct ones. With `rows`, only those rows' times are merged
# (and read), the others left as they are.
merged_times <- function(time, rows = NULL) {
  if (!is.null(rows)) {
    time[rows] <- merged_times(time[rows])
    return(time)
  }
  ord <- time_order(time, double(length(time)))  # order(time): no status to order by
  merged <- merged_sorted_times(time[ord])
  if (is.null(merged)) return(time)
  time[ord] <- merged
  time
}

# The same for times in ascending order: the merged times, or NULL when no
# two are near-equal.
merged_sorted_times <- function(sorted, tolerance = merge_tolerance) {
  # in compiled code, one sweep (src/fit/merged_times.h)
  .Call(C_merged_sorted_times$address, as.double(sorted), tolerance)
}

# The rows of the fit (`kept`, NULL: all) in time_order().
sorted_rows <- function(time, status, strata, kept) {
  if (is.null(kept)) return(time_order(time, status, strata))
  kept[time_order(time[kept], status[kept], strata[kept])]
}
