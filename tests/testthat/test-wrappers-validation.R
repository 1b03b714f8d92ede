# Every bad input the wrappers refuse, with the message it gets: one row per
# case, the same rows as the README's table. None reaches the library, and
# none changes the caller's objects.

good <- list(x = cbind(a = c(1, 2, 3), b = c(0, 1, 0)), beta = c(0.5, -1),
             status = c(1, 0, 1), offset = c(0.25, 0, 0), time = c(3, 1, 2))
with_na <- function(v, i, value = NA) {
  v[i] <- value
  v
}
wide <- matrix(0, 1, 46341)
# An object that reports more elements than .C can pass, without the memory.
huge <- structure(c(0, 0, 0), class = "tolvane_test_huge")
registerS3method("dim", "tolvane_test_huge", function(x) c(3L, 715827883L))
registerS3method("length", "tolvane_test_huge", function(x) 3 * 715827883)

bad_inputs <- list(
  list("x a data frame", quote(cox_loglik(beta, as.data.frame(x), status)),
       "'x' must be a numeric matrix, not a data frame: convert it with as.matrix() or model.matrix()"),
  list("x a character matrix", quote(cox_loglik(beta, format(x), status)),
       "'x' must be a numeric matrix or vector, not a character matrix"),
  list("x a logical matrix", quote(cox_loglik(beta, x > 1, status)),
       "'x' must be a numeric matrix or vector, not a logical matrix"),
  list("x a factor", quote(cox_loglik(0, factor(c("u", "v", "u")), status)),
       "'x' must be a numeric matrix or vector, not a factor"),
  list("x a list", quote(cox_loglik(0, list(1, 2, 3), status)),
       "'x' must be a numeric matrix or vector, not a list"),
  list("x a 3-d array", quote(cox_loglik(0, array(0, c(3, 1, 1)), status)),
       "'x' must be a matrix, not an array of 3 dimensions"),
  list("x a complex matrix", quote(cox_score(beta, x + 0i, status)),
       "'x' must be a numeric matrix or vector, not a complex matrix"),
  list("x with more than 2^31 - 1 elements", quote(cox_loglik(beta, huge, status)),
       "'x' has 2147483649 elements, more than the 2^31 - 1 that .C can pass"),
  list("x NULL", quote(cox_loglik(beta, NULL, status)), "'x' is missing (NULL)"),
  list("x with NA", quote(cox_loglik(beta, with_na(x, 2), status)),
       "'x' has a missing value (NA/NaN) at row 2, column 1"),
  list("x with NaN", quote(cox_score(beta, with_na(x, 5, NaN), status)),
       "'x' has a missing value (NA/NaN) at row 2, column 2"),
  list("x with Inf", quote(cox_information(beta, with_na(x, 6, -Inf), status)),
       "'x' has an infinite value at row 3, column 2"),
  list("x rows differ from status", quote(cox_loglik(beta, x[1:2, ], status)),
       "'x' has 2 rows, but 'status' has length 3"),
  list("beta too short", quote(cox_loglik(1, x, status)),
       "'beta' has length 1, but 'x' has 2 columns"),
  list("beta with NA", quote(cox_score(c(1, NA), x, status)),
       "'beta' has a missing value (NA/NaN) at element 2"),
  list("beta infinite", quote(cox_information(c(Inf, 0), x, status)),
       "'beta' has an infinite value at element 1"),
  list("beta character", quote(cox_loglik(c("1", "2"), x, status)),
       "'beta' must be a numeric vector, not a character vector"),
  list("beta a matrix", quote(cox_loglik(matrix(beta, 1), x, status)),
       "'beta' must be a numeric vector, not a double matrix"),
  list("beta NULL", quote(cox_loglik(NULL, x, status)), "'beta' is missing (NULL)"),
  list("beta1 too long", quote(cox_loglik_score(c(beta, 1), beta, x, status)),
       "'beta1' has length 3, but 'x' has 2 columns"),
  list("beta2 with NaN", quote(cox_loglik_score(beta, c(NaN, 0), x, status)),
       "'beta2' has a missing value (NA/NaN) at element 1"),
  list("status a factor", quote(cox_loglik(beta, x, factor(status))),
       "'status' must be a numeric or logical vector of 0 (censored) and 1 (event), not a factor"),
  list("status character", quote(cox_loglik(beta, x, c("1", "0", "1"))),
       "'status' must be a numeric or logical vector of 0 (censored) and 1 (event), not a character vector"),
  list("status a Surv object", quote(cox_loglik(beta, x, survival::Surv(time, status))),
       "'status' must be a numeric or logical vector of 0 (censored) and 1 (event), not an object of class \"Surv\""),
  list("status a list", quote(cox_loglik(beta, x, as.list(status))),
       "'status' must be a numeric or logical vector of 0 (censored) and 1 (event), not a list"),
  list("status a two-column matrix", quote(cox_loglik(beta, x, cbind(status, status))),
       "'status' must be a numeric or logical vector of 0 (censored) and 1 (event), not a double matrix"),
  list("status logical with NA", quote(cox_score(beta, x, c(TRUE, NA, FALSE))),
       "'status' has a missing value (NA/NaN) at element 2"),
  list("status with NA", quote(cox_loglik(beta, x, with_na(status, 2))),
       "'status' has a missing value (NA/NaN) at element 2"),
  list("status coded 1/2", quote(cox_loglik(beta, x, status + 1)),
       "'status' must be 0 (censored) or 1 (event), but element 1 is 2"),
  list("status empty", quote(cox_loglik(beta, x[0, ], numeric(0))),
       "'status' is empty: there are no observations"),
  list("status NULL", quote(cox_loglik(beta, x, NULL)), "'status' is missing (NULL)"),
  list("offset too short", quote(cox_loglik(beta, x, status, offset[1:2])),
       "'offset' has length 2, but 'status' has length 3"),
  list("offset infinite", quote(cox_score(beta, x, status, with_na(offset, 3, Inf))),
       "'offset' has an infinite value at element 3"),
  list("offset with NA", quote(cox_information(beta, x, status, with_na(offset, 2))),
       "'offset' has a missing value (NA/NaN) at element 2"),
  list("offset character", quote(cox_loglik(beta, x, status, format(offset))),
       "'offset' must be a numeric vector, not a character vector"),
  list("time with NA", quote(cox_loglik(beta, x, status, time = with_na(time, 2))),
       "'time' has a missing value (NA/NaN) at element 2"),
  list("time with NaN", quote(cox_loglik_score(beta, beta, x, status, time = with_na(time, 1, NaN))),
       "'time' has a missing value (NA/NaN) at element 1"),
  list("time too long", quote(cox_information(beta, x, status, time = c(time, 4))),
       "'time' has length 4, but 'status' has length 3"),
  list("time a factor", quote(cox_score(beta, x, status, time = factor(time))),
       "'time' must be a numeric vector, not a factor"),
  list("p whose square exceeds 2^31 - 1", quote(cox_information(double(46341), wide, 1)),
       "'x' has 46341 columns: the 46341 x 46341 information matrix would exceed 2^31 - 1 elements"),
  list("items too short", quote(rearrange_censored(status, 1:2)),
       "'items' has length 2, but 'status' has length 3"),
  list("items a data frame", quote(rearrange_censored(status, data.frame(a = 1:3))),
       "'items' must be a vector, not a data frame"),
  list("items NULL", quote(rearrange_censored(status, NULL)),
       "'items' must be a vector, not NULL"),
  list("rearrange status with NaN", quote(rearrange_censored(with_na(status, 3, NaN), 1:3)),
       "'status' has a missing value (NA/NaN) at element 3")
)

for (case in bad_inputs) {
  test_that(paste("bad input:", case[[1]]), {
    env <- list2env(good, parent = environment())
    saved <- as.list(env)
    expect_error(eval(case[[2]], env), case[[3]], fixed = TRUE)
    expect_identical(as.list(env)[names(saved)], saved)
  })
}
