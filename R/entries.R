# Thin callers of the library's .C entries. They check nothing: every caller
# validates first, and passes `x` as a double matrix, `beta` and `status` as
# doubles, so that .C makes its one copy of each argument and no other.
# NAOK = TRUE spares .C a scan of every element for NA: validation did that.

c_loglik <- function(beta, x, status, offset) {
  .C("par_lik", beta, ncol(x), status, nrow(x), x, offset, loglik = 0,
     NAOK = TRUE, PACKAGE = "tolvane")$loglik
}

c_score <- function(beta, x, status, offset, score = double(ncol(x))) {
  .C("score_lik", beta, ncol(x), status, nrow(x), x, offset, score = score,
     NAOK = TRUE, PACKAGE = "tolvane")$score
}

# `info` is added to, so strata can be chained through it.
c_information <- function(beta, x, status, offset, info = double(ncol(x)^2)) {
  .C("info_lik", beta, ncol(x), status, nrow(x), x, offset, info = info,
     NAOK = TRUE, PACKAGE = "tolvane")$info
}

# res = (score at beta1, loglik at beta1, score at beta2, loglik at beta2);
# the score slots of `res` are added to, the two log-likelihoods stored over.
c_loglik_score <- function(beta1, beta2, x, status, res = double(2 * ncol(x) + 2)) {
  .C("likscore_lik", beta1, beta2, ncol(x), status, nrow(x), x, res = res,
     NAOK = TRUE, PACKAGE = "tolvane")$res
}

c_rearrange <- function(status, items) {
  .C("adapt_cens", status, items, length(items), arranged = double(length(items)),
     NAOK = TRUE, PACKAGE = "tolvane")$arranged
}
