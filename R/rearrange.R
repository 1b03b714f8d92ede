# Censoring rearrangement: at each censored position i (but the last), the
# element at a position j drawn uniformly from i to n - 1 moves to i and the
# elements from i to j - 1 move up by one place. The library rearranges the
# positions 1..n; indexing `items` by them moves its elements, of any type
# and with their names, exactly as the library would move doubles. Only the
# order changes: the other attributes `[` drops are put back.
rearrange_censored <- function(status, items) {
  status <- as_status(status)
  n <- length(status)
  if (is.null(items) || !(is.atomic(items) || is.list(items)) || !is_vector_shaped(items)) {
    stop_arg("'items' must be a vector, not %s", kind_of(items))
  }
  if (length(items) != n) {
    stop_arg("'items' has length %d, but 'status' has length %d", length(items), n)
  }
  positions <- c_rearrange(status, as.double(seq_len(n)))
  moved <- items[positions]
  # names and the dimnames of a one-dimensional array have moved with the elements
  kept <- attributes(items)
  kept[c("names", "dim", "dimnames")] <- NULL
  for (a in names(kept)) attr(moved, a) <- kept[[a]]
  moved
}
