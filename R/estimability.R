# Which coefficients of a Cox model can be estimated, judged on the
# information matrix at the initial values. Covariate k scaled to unit
# spread, x_k / s_k, has coefficient beta_k s_k, so its information is
# I / outer(s, s): judged there, the tolerance does not depend on the
# covariates' units (days or years, 1e-4 or 1e4). A covariate whose scale
# is beyond double precision, so that its information cannot be formed at
# all, is named in an error before.

# What each column is: "constant"; "uninformative", with no information of
# its own (constant within every risk set, as a covariate constant within
# strata is); "collinear", its information implied by the columns kept
# before it (the first of a set of collinear covariates is kept, as lm()
# keeps it); or "estimable". `spread` is each column's root mean square
# about its mean, positive where the column is not constant.
column_roles <- function(info, constant, spread, toler) {
  roles <- ifelse(constant, "constant", "estimable")
  free <- which(!constant)
  if (!length(free)) return(roles)
  scaled <- info[free, free, drop = FALSE] / outer(spread[free], spread[free])
  d <- diag(scaled)
  tol <- toler * max(d)
  informative <- d > tol
  roles[free[!informative]] <- "uninformative"
  kept <- kept_in_order(scaled[informative, informative, drop = FALSE], tol)
  roles[free[informative][!kept]] <- "collinear"
  roles
}

# The columns of the positive semi-definite matrix `a` that a Cholesky
# factorisation in column order keeps when it sets aside every column whose
# pivot (its information given the columns kept before it) is at most
# `tol`, as survival's Cholesky with toler.chol does. One factorisation
# decides all columns, in O(p^3): the columns are factorised a panel at a
# time, and the columns after a panel are brought up to date with one
# tcrossprod() of the panel's factor, so that most of the work is one
# matrix product per panel.
kept_in_order <- function(a, tol, panel = 64L) {
  p <- ncol(a)
  kept <- logical(p)
  if (p == 0L) return(kept)
  for (first in seq.int(1L, p, by = panel)) {
    last <- min(p, first + panel - 1L)
    width <- last - first + 1L
    # the panel's columns, from the panel's first row down
    l <- a[first:p, first:last, drop = FALSE]
    for (j in seq_len(width)) {
      pivot <- l[j, j]
      if (pivot > tol) {
        kept[first + j - 1L] <- TRUE
        l[j:nrow(l), j] <- l[j:nrow(l), j] / sqrt(pivot)
        if (j < width) {
          later <- (j + 1L):width
          below <- (j + 1L):nrow(l)
          l[below, later] <- l[below, later] - outer(l[below, j], l[later, j])
        }
      } else {
        l[, j] <- 0  # set aside: no part in the later pivots
      }
    }
    if (last < p) {
      rest <- (last + 1L):p
      a[rest, rest] <- a[rest, rest] - tcrossprod(l[-seq_len(width), , drop = FALSE])
    }
  }
  kept
}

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
