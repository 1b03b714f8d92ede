# Validated doors to the likelihood kernels. Rows are taken in ascending
# order of time: when `time` is given they are put in time_order() first
# (events before censored rows at equal times, as cox_fit takes them),
# otherwise the caller's order is used as it stands. The risk set of a row
# is that row and every row after it, so tied event times are not grouped as
# Breslow's method groups them; a warning says so when it matters.

# The survival data block, checked and in time order, with the coefficient
# vectors in `coefficients` checked against the columns of x (before any
# sorting, which copies x).
survival_data <- function(x, status, offset = NULL, time = NULL, coefficients = list(),
                          with_offset = TRUE) {
  status <- as_status(status)
  n <- length(status)
  x <- as_covariates(x, n)
  coefficients <- Map(function(beta, name) as_coefficients(beta, x, name),
                      coefficients, names(coefficients))
  n_desc <- sprintf("'status' has length %d", n)
  if (with_offset) {
    offset <- if (is.null(offset)) double(n) else as_real_vector(offset, "offset", n, n_desc)
  }
  if (!is.null(time)) {
    time <- as_real_vector(time, "time", n, n_desc, allow_infinite = TRUE)
    # rows in strictly ascending time need no sorting, nor a copy of x
    ord <- if (is.unsorted(time, strictly = TRUE)) time_order(time, status)
    if (!is.null(ord) && !identical(ord, seq_len(n))) {
      x <- x[ord, , drop = FALSE]
      status <- status[ord]
      time <- time[ord]
      if (with_offset) offset <- offset[ord]
    }
    warn_tied_events(time, status)
  }
  check_block(x, status, offset)
  list(x = x, status = status, offset = offset, coefficients = coefficients)
}

# What .C will receive, after any reordering: plain doubles whose lengths
# are the counts passed with them.
check_block <- function(x, status, offset) {
  n <- length(status)
  stopifnot(!is.object(x), is.double(x), length(dim(x)) == 2L, nrow(x) == n,
            length(x) == n * ncol(x), is.double(status), is.null(offset) || length(offset) == n)
}

# Finite input can still give an infinite or NaN result: exp() overflows
# above 709.78 and underflows to 0 below about -745, and squares of huge
# covariates overflow.
warn_nonfinite <- function(value) {
  if (!all(is.finite(value))) {
    warning("the result is not finite: a linear predictor is too large in magnitude for exp() ",
            "(or a covariate too large for double precision); try centring or scaling the ",
            "covariates", call. = FALSE)
  }
  value
}

cox_loglik <- function(beta, x, status, offset = NULL, time = NULL) {
  d <- survival_data(x, status, offset, time, list(beta = beta))
  warn_nonfinite(c_loglik(d$coefficients$beta, d$x, d$status, d$offset))
}

cox_score <- function(beta, x, status, offset = NULL, time = NULL) {
  d <- survival_data(x, status, offset, time, list(beta = beta))
  score <- c_score(d$coefficients$beta, d$x, d$status, d$offset)
  names(score) <- colnames(d$x)
  warn_nonfinite(score)
}

cox_information <- function(beta, x, status, offset = NULL, time = NULL) {
  d <- survival_data(x, status, offset, time, list(beta = beta))
  p <- ncol(d$x)
  check_information_size(p, sprintf("'x' has %d columns", p))
  info <- c_information(d$coefficients$beta, d$x, d$status, d$offset)
  cn <- colnames(d$x)
  warn_nonfinite(matrix(info, p, p, dimnames = if (!is.null(cn)) list(cn, cn)))
}

cox_loglik_score <- function(beta1, beta2, x, status, time = NULL) {
  d <- survival_data(x, status, time = time, coefficients = list(beta1 = beta1, beta2 = beta2),
                     with_offset = FALSE)
  p <- ncol(d$x)
  res <- warn_nonfinite(c_loglik_score(d$coefficients$beta1, d$coefficients$beta2, d$x, d$status))
  first <- seq_len(p)
  list(loglik = c(beta1 = res[p + 1L], beta2 = res[2L * p + 2L]),
       score = matrix(c(res[first], res[p + 1L + first]), p, 2L,
                      dimnames = list(colnames(d$x), c("beta1", "beta2"))))
}
