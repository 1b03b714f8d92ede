# Which coefficients of a Cox model can be estimated is judged in compiled
# code, on the information at the initial values (src/fit/column_roles.h,
# through newton_fit()). A covariate whose scale is beyond double
# precision, so that its information cannot be formed at all, is named in
# an error before.

# The kernels form sums of squares of the centred covariates over the n
# rows: a covariate must be large enough for its squares to keep their
# precision (a spread of 2^-500 squares to 1e-301, far above the smallest
# double of full precision, 2.2e-308) and small enough for n of them,
# weighted, to stay finite (a margin of 2^8 on the squares). The offset's
# column, which has no name, is not estimated and is not judged.
check_scale <- function(name, largest, spread, n) {
  if (is.null(name) || !nzchar(name)) return(invisible())
  if (!(largest <= sqrt(.Machine$double.xmax / n) / 16)) {
    stop_arg("covariate '%s' is too large for double precision (values %s from its mean): its information, a sum of squares over %d rows, would overflow; rescale it",
             name, format(largest, digits = 3L), n)
  }
  if (spread < 2^-500) {
    stop_arg("covariate '%s' varies too little for double precision (spread %s): the squares its information is made of would underflow; rescale it",
             name, format(spread, digits = 3L))
  }
}

# Whether columns of these largest deviations and spreads over n rows are
# within the bounds check_scale() judges (for every column of a fit at once,
# so that only a column out of range is judged one by one).
in_range <- function(largest, spread, n) {
  largest <= sqrt(.Machine$double.xmax / n) / 16 & spread >= 2^-500
}
