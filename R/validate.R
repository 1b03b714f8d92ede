# Argument checks for the exported functions. The library's entries check
# nothing, so every value reaches .C only after these: each check stops with
# a message that names the argument and says what is wrong with it.

is_vector_shaped <- function(v) is.null(dim(v)) || length(dim(v)) == 1L

# Whether `v` is a plain double vector (no attributes) that .C can pass, of
# length n unless n is NULL. The checks below return such a vector as soon
# as its values pass, without the steps that convert or describe other
# inputs: a small fit would spend more time in those than in fitting.
plain_doubles <- function(v, n = NULL) {
  is.double(v) && is.null(attributes(v)) && length(v) <= .Machine$integer.max &&
    (is.null(n) || length(v) == n)
}

# The data of `v` as .C receives it, or NULL when `v` does not hold numbers
# (logical values count when `logical` is TRUE). .C passes an object's data
# whatever its methods report, and the length(), dim() or `[` of a classed
# object may describe other data than its own: a classed object is taken
# only when is.numeric() says it holds numbers (factors and dates do not),
# and then without its class, so that every later check, and every later
# subscript, sees the data itself. The doubles of an integer64 vector (bit64)
# hold the bits of 64-bit integers: they are converted by value (bit64
# reads 8 bytes an element, so only when they are doubles).
numeric_data <- function(v, name, logical = FALSE) {
  if (inherits(v, "integer64") && typeof(v) == "double") return(integer64_values(v, name))
  if (is.object(v)) {
    if (!(is.numeric(v) || (logical && is.logical(v)))) return(NULL)
    v <- unclass(v)
  }
  if (is.double(v) || is.integer(v) || (logical && is.logical(v))) v else NULL
}

# An integer64 vector or matrix as doubles of the same values (rounded to
# double precision beyond 2^53), its dimensions kept.
integer64_values <- function(v, name) {
  if (!requireNamespace("bit64", quietly = TRUE)) {
    stop_arg("%s is an integer64 vector, and package bit64, which reads its values, is not installed",
             name)
  }
  values <- as.double(v)  # bit64's method, by value
  dim(values) <- dim(unclass(v))
  dimnames(values) <- dimnames(unclass(v))
  values
}

# Stops at the first element of the double vector or matrix `v` that is
# NA/NaN, or infinite unless allow_infinite; `message(i, what)` says what
# element i holds (`what`) and where it is. One pass and no allocation when
# all is well: a sum is finite only if every element is (R sums in extended
# precision, so finite elements cannot overflow it on the usual platforms;
# where they do, the scan runs and finds nothing).
check_finite <- function(v, message, allow_infinite = FALSE) {
  if (if (allow_infinite) !anyNA(v) else is.finite(sum(v))) return(invisible())
  bad <- if (allow_infinite) which(is.na(v)) else which(!is.finite(v))
  if (length(bad)) {
    i <- bad[1L]
    stop_arg("%s", message(i, if (is.na(v[i])) "a missing value (NA/NaN)" else "an infinite value"))
  }
}

at_element <- function(name) function(i, what) sprintf("'%s' has %s at element %.0f", name, what, i)

# Row and column of element i of a matrix of n rows.
cell_of <- function(i, n) c(row = (i - 1) %% n + 1, col = (i - 1) %/% n + 1)

refuse_long <- function(v, name) {
  if (length(v) > .Machine$integer.max) {
    stop_arg("'%s' has %.0f elements, more than the 2^31 - 1 that .C can pass", name, length(v))
  }
}

# A numeric vector as plain doubles (no attributes), of length n when n is
# given, finite unless allow_infinite (NA is never allowed).
as_real_vector <- function(v, name, n = NULL, length_of = NULL, allow_infinite = FALSE) {
  if (plain_doubles(v, n) && (if (allow_infinite) !anyNA(v) else is.finite(sum(v)))) return(v)
  if (is.null(v)) stop_arg("'%s' is missing (NULL)", name)
  data <- numeric_data(v, sQuote(name, FALSE))
  if (is.null(data) || !is_vector_shaped(data)) {
    stop_arg("'%s' must be a numeric vector, not %s", name, kind_of(v))
  }
  if (!is.null(n) && length(data) != n) {
    stop_arg("'%s' has length %.0f, but %s", name, length(data), length_of)
  }
  refuse_long(data, name)
  data <- as.double(data)
  check_finite(data, at_element(name), allow_infinite)
  data
}

# Event indicator: 0 (censored) or 1 (event), numeric or logical.
as_status <- function(status) {
  if ((is.double(status) || is.integer(status)) && is.null(attributes(status)) &&
      length(status) && length(status) <= .Machine$integer.max) {
    # one pass in compiled code; NULL sends any other value to the checks below
    data <- .Call(C_status_values$address, status)
    if (!is.null(data)) return(data)
  }
  if (is.null(status)) stop_arg("'status' is missing (NULL)")
  data <- numeric_data(status, "'status'", logical = TRUE)
  if (is.null(data) || !is_vector_shaped(data)) {
    stop_arg("'status' must be a numeric or logical vector of 0 (censored) and 1 (event), not %s",
             kind_of(status))
  }
  if (length(data) == 0L) stop_arg("'status' is empty: there are no observations")
  refuse_long(data, "status")
  data <- as.double(data)
  check_finite(data, at_element("status"))
  other <- which(data != 0 & data != 1)
  if (length(other)) {
    stop_arg("'status' must be 0 (censored) or 1 (event), but element %d is %s",
             other[1L], exact_format(data[other[1L]]))
  }
  data
}

# A number with as many digits as it takes to read back the same double.
exact_format <- function(v) {
  for (digits in 15:17) {
    text <- format(v, digits = digits)
    if (as.double(text) == v) break
  }
  text
}

# Covariates as a plain double matrix of n rows (a vector is one
# covariate). A double matrix is returned as it is: no copy of what may be a
# large object. Its size is checked before any copy is made; `long` allows
# more elements than .C can pass (for the fit, whose pass reads x in place).
as_covariates <- function(x, n, long = FALSE) {
  if (is.double(x) && is.matrix(x) && !is.object(x) && nrow(x) == n &&
      (long || length(x) <= .Machine$integer.max) && is.finite(sum(x))) {
    return(x)
  }
  if (is.null(x)) stop_arg("'x' is missing (NULL)")
  if (is.data.frame(x)) {
    stop_arg("'x' must be a numeric matrix, not a data frame: convert it with as.matrix() or model.matrix()")
  }
  data <- numeric_data(x, "'x'")
  if (is.null(data)) stop_arg("'x' must be a numeric matrix or vector, not %s", kind_of(x))
  dims <- dim(data)
  if (length(dims) > 2L) stop_arg("'x' must be a matrix, not an array of %d dimensions", length(dims))
  if (!long) refuse_long(data, "x")
  rows <- if (length(dims) == 2L) dims[1L] else length(data)
  if (rows != n) stop_arg("'x' has %d rows, but 'status' has length %d", rows, n)
  if (length(dims) < 2L) {
    data <- matrix(as.double(data), ncol = 1L)
  } else if (!is.double(data)) {
    storage.mode(data) <- "double"
  }
  check_finite(data, function(i, what) {
    at <- cell_of(i, n)
    sprintf("'x' has %s at row %.0f, column %.0f", what, at[["row"]], at[["col"]])
  })
  data
}

as_coefficients <- function(beta, x, name = "beta") {
  as_real_vector(beta, name, ncol(x), sprintf("'x' has %d columns", ncol(x)))
}

# The information matrix of q columns is q x q doubles, passed to .C as one
# vector, and .C passes at most 2^31 - 1 elements. A call holds three such
# matrices at once (the one passed, .C's copy of it, and the kernel's running
# sums S2).
check_information_size <- function(q, what) {
  if (q > 46340L) {
    stop_arg("%s: the %d x %d information matrix would exceed 2^31 - 1 elements", what, q, q)
  }
  check_matrices_memory(q, 3, what)
}

# The fit passes its vectors through .Call, which has no limit on their
# length, and holds at most six p x p matrices at once: during a pass, the
# pass's running sums (S2, Efron's T2 and, with threads, the threads' own
# columns of the information), the information it returns, the accepted
# point's and the starting point's.
check_fit_information_size <- function(p, what) check_matrices_memory(p, 6, what)

# `count` matrices of q x q doubles are refused before any is allocated when
# they would not fit in the memory available. Below a gigabyte the memory is
# not asked for: asking would cost more than the call.
check_matrices_memory <- function(q, count, what) {
  need <- count * 8 * as.double(q)^2
  if (need < 2^30) return(invisible())
  available <- memory_available()
  if (need > available) {
    stop_arg("%s: the %.0f x %.0f information matrices need about %.1f GB of memory, more than the %.1f GB available",
             what, q, q, need / 1e9, available / 1e9)
  }
}

# Bytes available for new objects: the least of R's own limit
# (mem.maxVSize()) and what the system reports available (MemAvailable in
# /proc/meminfo, on Linux); Inf where neither is known.
memory_available <- function() {
  system <- suppressWarnings(tryCatch({
    line <- grep("^MemAvailable:", readLines("/proc/meminfo"), value = TRUE)
    as.double(sub("^MemAvailable: *([0-9]+) kB.*$", "\\1", line[1L])) * 1024
  }, error = function(e) NA_real_))
  limit <- get0("mem.maxVSize", baseenv(), mode = "function")  # R >= 3.6
  min(if (is.null(limit)) Inf else limit() * 2^20, if (is.na(system)) Inf else system)
}

# The tie method, "efron" or "breslow", partially matched as coxph matches
# it ("bre"); `name` is the argument's name in messages.
as_ties <- function(ties, name = "ties") {
  if (identical(ties, "efron") || identical(ties, "breslow")) return(ties)
  if (identical(ties, c("efron", "breslow"))) return("efron")
  known <- c("efron", "breslow", "exact")
  matched <- if (is.character(ties) && length(ties) == 1L && !is.na(ties) && nzchar(ties)) {
    known[pmatch(ties, known)]
  }
  if (identical(matched, "exact")) refuse_exact_ties()
  if (is.null(matched) || is.na(matched)) {
    stop_arg("'%s' must be \"efron\" or \"breslow\" (or the start of one, as \"bre\")", name)
  }
  matched
}

# coxph's `nocenter`: the values of the columns that are not centred (a
# column all of whose values are among them has mean 0), NULL for none.
as_nocenter <- function(nocenter) {
  if (is.null(nocenter) || identical(nocenter, c(-1, 0, 1))) return(nocenter)
  if (!is.numeric(nocenter) || !is_vector_shaped(nocenter) || anyNA(nocenter)) {
    stop_arg("'nocenter' must be a numeric vector without missing values (or NULL), not %s",
             kind_of(nocenter))
  }
  as.double(nocenter)
}

# The tie method of a call that gives coxph's `method`, the old name of
# `ties`: both may be given only if they agree.
as_ties_or_method <- function(ties, method, ties_given) {
  method <- as_ties(method, "method")
  if (ties_given && !identical(as_ties(ties), method)) {
    stop_arg("'ties' and 'method' (its old name) give different tie methods: give one of them")
  }
  method
}

as_flag <- function(v, name) {
  if (!is.logical(v) || length(v) != 1L || is.na(v)) stop_arg("'%s' must be TRUE or FALSE", name)
  v
}

# Strata as integer codes 1, 2, ... (NULL for none): a vector or factor of
# one label per row, none missing.
as_strata <- function(strata, n, length_of) {
  if (is.null(strata)) return(NULL)
  if (!is.atomic(strata) || !is_vector_shaped(strata)) {
    stop_arg("'strata' must be a vector or factor of one stratum per row, not %s", kind_of(strata))
  }
  if (length(strata) != n) {
    stop_arg("'strata' has length %.0f, but %s", length(strata), length_of)
  }
  missing_row <- which(is.na(strata))
  if (length(missing_row)) stop_arg("'strata' has a missing value at element %.0f", missing_row[1L])
  stratum_codes(strata)
}

# as.integer(factor(strata)): the codes 1, 2, ... of the strata in the order
# of their sorted labels. Plain integer labels are matched as integers:
# factor() would match them as strings, which at 40,000 rows is most of a
# small fit's time.
stratum_codes <- function(strata) {
  if (is.integer(strata) && is.null(attributes(strata))) return(match(strata, sort(unique(strata))))
  as.integer(factor(strata))
}

# Case weights of the wrappers: finite, not negative, one per row.
as_case_weights <- function(weights, n, length_of) {
  if (is.null(weights)) return(NULL)
  weights <- as_real_vector(weights, "weights", n, length_of)
  negative <- which(weights < 0)
  if (length(negative)) {
    stop_arg("'weights' must not be negative, but element %d is %s", negative[1L],
             format(weights[negative[1L]]))
  }
  weights
}
