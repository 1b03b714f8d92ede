# The groups of tied times and the strata of sorted rows as the fit's pass
# takes them (their ends), written out in R: the straightforward reference
# for the compiled layout (prepared_rows()) and the rows' layout of the
# tests and benchmarks.

# Run numbers 1, 2, ... of n rows from the runs' ends.
run_ids <- function(ends, n) rep.int(seq_along(ends), diff(c(0L, ends)))

# The ends (exclusive row positions, as integers) of the runs of equal
# values of time within strata, and of the strata, for rows already sorted
# by stratum and then time. strata: NULL (one stratum) or a vector of
# stratum labels, one per row, without NA.
tie_group_ends <- function(time, strata = NULL) {
  n <- length(time)
  if (n == 0L) return(list(group_ends = integer(), stratum_ends = integer()))
  new_stratum <- if (is.null(strata)) logical(n - 1L) else strata[-1L] != strata[-n]
  list(group_ends = c(which(time[-1L] != time[-n] | new_stratum), n),
       stratum_ends = c(which(new_stratum), n))
}
