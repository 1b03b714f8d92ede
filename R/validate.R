# Argument checks for the exported functions. The library's entries check
# nothing, so every value reaches .C only after these: each check stops with
# a message that names the argument and says what is wrong with it.

stop_arg <- function(fmt, ...) stop(sprintf(fmt, ...), call. = FALSE)

# "a factor", "a character vector", ...: what the caller passed instead.
kind_of <- function(v) {
  cls <- class(v)[1L]
  switch(cls,
         "NULL" = "NULL",
         factor = "a factor",
         data.frame = "a data frame",
         matrix = sprintf("a %s matrix", typeof(v)),
         array = sprintf("a %s array", typeof(v)),
         list = "a list",
         integer = "an integer vector",
         numeric = "a numeric vector",
         character = , logical = , complex = , raw = sprintf("a %s vector", cls),
         sprintf("an object of class \"%s\"", cls))
}

is_vector_shaped <- function(v) is.null(dim(v)) || length(dim(v)) == 1L

# The first element that is NA/NaN or infinite, with what it is, or NULL.
first_nonfinite <- function(v, allow_infinite = FALSE) {
  bad <- if (allow_infinite) which(is.na(v)) else which(!is.finite(v))
  if (length(bad) == 0L) return(NULL)
  i <- bad[1L]
  list(index = i, what = if (is.na(v[i])) "a missing value (NA/NaN)" else "an infinite value")
}

# A numeric vector as plain doubles (no attributes), of length n when n is
# given, finite unless allow_infinite (NA is never allowed).
as_real_vector <- function(v, name, n = NULL, length_of = NULL, allow_infinite = FALSE) {
  if (is.null(v)) stop_arg("'%s' is missing (NULL)", name)
  if (!is.numeric(v) || !is_vector_shaped(v)) {
    stop_arg("'%s' must be a numeric vector, not %s", name, kind_of(v))
  }
  if (!is.null(n) && length(v) != n) {
    stop_arg("'%s' has length %d, but %s", name, length(v), length_of)
  }
  v <- as.double(v)
  bad <- first_nonfinite(v, allow_infinite)
  if (!is.null(bad)) stop_arg("'%s' has %s at element %d", name, bad$what, bad$index)
  v
}

# Event indicator: 0 (censored) or 1 (event), numeric or logical.
as_status <- function(status) {
  if (is.null(status)) stop_arg("'status' is missing (NULL)")
  if (!(is.numeric(status) || is.logical(status)) || !is_vector_shaped(status)) {
    stop_arg("'status' must be a numeric or logical vector of 0 (censored) and 1 (event), not %s",
             kind_of(status))
  }
  if (length(status) == 0L) stop_arg("'status' is empty: there are no observations")
  status <- as.double(status)
  bad <- first_nonfinite(status)
  if (!is.null(bad)) stop_arg("'status' has %s at element %d", bad$what, bad$index)
  other <- which(status != 0 & status != 1)
  if (length(other)) {
    stop_arg("'status' must be 0 (censored) or 1 (event), but element %d is %s",
             other[1L], format(status[other[1L]]))
  }
  status
}

# Covariates as a double matrix of n rows (a vector is one covariate). A
# double matrix is returned as it is: no copy of what may be a large object.
as_covariates <- function(x, n) {
  if (is.null(x)) stop_arg("'x' is missing (NULL)")
  if (is.data.frame(x)) {
    stop_arg("'x' must be a numeric matrix, not a data frame: convert it with as.matrix() or model.matrix()")
  }
  if (!is.numeric(x)) stop_arg("'x' must be a numeric matrix or vector, not %s", kind_of(x))
  if (is_vector_shaped(x)) {
    x <- matrix(as.double(x), ncol = 1L)
  } else if (length(dim(x)) != 2L) {
    stop_arg("'x' must be a matrix, not an array of %d dimensions", length(dim(x)))
  } else if (!is.double(x)) {
    storage.mode(x) <- "double"
  }
  if (nrow(x) != n) stop_arg("'x' has %d rows, but 'status' has length %d", nrow(x), n)
  if (length(x) > .Machine$integer.max) {
    stop_arg("'x' has %.0f elements, more than the 2^31 - 1 that .C can pass", length(x))
  }
  check_finite_covariates(x)
  x
}

# The first cell of a matrix that is NA/NaN or infinite, as row, column and
# what it holds, or NULL. One pass and no allocation when all is well: a sum
# is finite only if every element is (R sums in extended precision, so
# finite elements cannot overflow it on the usual platforms; where they do,
# the scan finds nothing and the matrix is accepted).
nonfinite_cell <- function(x) {
  if (is.finite(sum(x))) return(NULL)
  bad <- first_nonfinite(x)
  if (is.null(bad)) return(NULL)
  n <- nrow(x)
  list(row = (bad$index - 1L) %% n + 1L, col = (bad$index - 1L) %/% n + 1L, what = bad$what)
}

check_finite_covariates <- function(x) {
  bad <- nonfinite_cell(x)
  if (!is.null(bad)) stop_arg("'x' has %s at row %d, column %d", bad$what, bad$row, bad$col)
}

as_coefficients <- function(beta, x, name = "beta") {
  as_real_vector(beta, name, ncol(x), sprintf("'x' has %d columns", ncol(x)))
}

# The information matrix of q columns is q x q, a count the library forms in
# 32 bits. `what` says where the q columns come from.
check_information_size <- function(q, what) {
  if (q > 46340L) {
    stop_arg("%s: the %d x %d information matrix would exceed 2^31 - 1 elements", what, q, q)
  }
}
