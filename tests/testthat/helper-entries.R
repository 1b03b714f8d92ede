# Calls of the raw .C entries of the tolvane library, as a host makes them.
# Every count is passed as a 32-bit integer and every vector as doubles.

c_par_lik <- function(beta, x, status, offset = rep(0, length(status)), loglik = 0) {
  x <- as.matrix(x)
  .C("par_lik", as.double(beta), as.integer(ncol(x)), as.double(status),
     as.integer(nrow(x)), as.double(x), as.double(offset), loglik = as.double(loglik),
     NAOK = TRUE, PACKAGE = "tolvane")$loglik
}

c_score_lik <- function(beta, x, status, offset = rep(0, length(status)),
                        score = rep(0, ncol(as.matrix(x)))) {
  x <- as.matrix(x)
  .C("score_lik", as.double(beta), as.integer(ncol(x)), as.double(status),
     as.integer(nrow(x)), as.double(x), as.double(offset), score = as.double(score),
     NAOK = TRUE, PACKAGE = "tolvane")$score
}

c_info_lik <- function(beta, x, status, offset = rep(0, length(status)),
                       info = matrix(0, ncol(as.matrix(x)), ncol(as.matrix(x)))) {
  x <- as.matrix(x)
  p <- ncol(x)
  r <- .C("info_lik", as.double(beta), as.integer(p), as.double(status),
          as.integer(nrow(x)), as.double(x), as.double(offset), info = as.double(info),
          NAOK = TRUE, PACKAGE = "tolvane")$info
  matrix(r, p, p)
}

c_likscore_lik <- function(beta1, beta2, x, status, res = rep(0, 2 * ncol(as.matrix(x)) + 2)) {
  x <- as.matrix(x)
  .C("likscore_lik", as.double(beta1), as.double(beta2), as.integer(ncol(x)),
     as.double(status), as.integer(nrow(x)), as.double(x), res = as.double(res),
     NAOK = TRUE, PACKAGE = "tolvane")$res
}

c_adapt_cens <- function(status, items, arranged = rep(0, length(items))) {
  .C("adapt_cens", as.double(status), as.double(items), as.integer(length(items)),
     arranged = as.double(arranged), NAOK = TRUE, PACKAGE = "tolvane")$arranged
}

# Bitwise equality of double vectors: NaN against NaN, and the sign of zero.
expect_bits <- function(actual, expected) {
  expect_identical(length(actual), length(expected))
  bits <- function(v) writeBin(as.double(v), raw())
  expect_identical(bits(actual), bits(expected))
}
