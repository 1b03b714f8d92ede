# Validated doors to the likelihood kernels. When `time` is given the rows
# are sorted by it and tied event times grouped by Breslow's or Efron's
# method (`ties`), with case `weights`, as cox_fit() groups them (tie_rows(),
# in R/ties.R); otherwise the caller's order is used as it stands, each row's
# risk set that row and every row after it, and weights apply row by row.

# The survival data block, checked and in time order, with the coefficient
# vectors in `coefficients` checked against the columns of x (before any
# sorting, which copies x).
survival_data <- function(x, status, offset = NULL, time = NULL, coefficients = list(),
                          with_offset = TRUE, ties = "efron", weights = NULL) {
  status <- as_status(status)
  n <- length(status)
  x <- as_covariates(x, n)
  coefficients <- Map(function(beta, name) as_coefficients(beta, x, name),
                      coefficients, names(coefficients))
  n_desc <- sprintf("'status' has length %d", n)
  if (with_offset) {
    offset <- if (is.null(offset)) double(n) else as_real_vector(offset, "offset", n, n_desc)
  }
  weights <- as_case_weights(weights, n, n_desc)
  ties <- as_ties(ties)
  # without times the rows are in time order already, none tied
  d <- if (is.null(time) && is.null(weights)) list(x = x, status = status, offset = offset) else {
    time <- if (is.null(time)) seq_len(n) else
      as_real_vector(time, "time", n, n_desc, allow_infinite = TRUE)
    tie_rows(x, status, offset, time, weights, ties)
  }
  check_block(d$x, d$status, d$offset)
  c(d, list(coefficients = coefficients))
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

cox_loglik <- function(beta, x, status, offset = NULL, time = NULL, ties = c("efron", "breslow"),
                       weights = NULL) {
  d <- survival_data(x, status, offset, time, list(beta = beta), ties = ties, weights = weights)
  beta <- d$coefficients$beta
  warn_nonfinite(corrected_loglik(c_loglik(beta, d$x, d$status, d$offset), d$correction, beta))
}

cox_score <- function(beta, x, status, offset = NULL, time = NULL, ties = c("efron", "breslow"),
                      weights = NULL) {
  d <- survival_data(x, status, offset, time, list(beta = beta), ties = ties, weights = weights)
  score <- corrected_score(c_score(d$coefficients$beta, d$x, d$status, d$offset), d$correction)
  names(score) <- colnames(d$x)
  warn_nonfinite(score)
}

cox_information <- function(beta, x, status, offset = NULL, time = NULL,
                            ties = c("efron", "breslow"), weights = NULL) {
  d <- survival_data(x, status, offset, time, list(beta = beta), ties = ties, weights = weights)
  p <- ncol(d$x)
  check_information_size(p, sprintf("'x' has %d columns", p))
  info <- c_information(d$coefficients$beta, d$x, d$status, d$offset)
  cn <- colnames(d$x)
  warn_nonfinite(matrix(info, p, p, dimnames = if (!is.null(cn)) list(cn, cn)))
}

cox_loglik_score <- function(beta1, beta2, x, status, time = NULL, ties = c("efron", "breslow"),
                             weights = NULL) {
  d <- survival_data(x, status, time = time, coefficients = list(beta1 = beta1, beta2 = beta2),
                     with_offset = FALSE, ties = ties, weights = weights)
  beta1 <- d$coefficients$beta1
  beta2 <- d$coefficients$beta2
  lead <- isTRUE(d$lead)  # an offset column in front, coefficient 1
  q <- ncol(d$x)
  res <- c_loglik_score(c(if (lead) 1, beta1), c(if (lead) 1, beta2), d$x, d$status)
  own <- seq_len(q)[!lead | seq_len(q) > 1L]
  score <- cbind(beta1 = corrected_score(res[own], d$correction),
                 beta2 = corrected_score(res[q + 1L + own], d$correction))
  loglik <- c(beta1 = corrected_loglik(res[q + 1L], d$correction, beta1),
              beta2 = corrected_loglik(res[2L * q + 2L], d$correction, beta2))
  warn_nonfinite(c(loglik, score))
  rownames(score) <- colnames(d$x)[own]
  list(loglik = loglik, score = score)
}
