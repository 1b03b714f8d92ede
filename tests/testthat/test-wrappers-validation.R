# Every bad input the wrappers refuse, with the message it gets: one row per
# case (this table is the list of them). None reaches the library, and none
# changes the caller's objects.

good <- list(x = cbind(a = c(1, 2, 3), b = c(0, 1, 0)), beta = c(0.5, -1),
             status = c(1, 0, 1), offset = c(0.25, 0, 0), time = c(3, 1, 2))
with_na <- function(v, i, value = NA) {
  v[i] <- value
  v
}
wide <- matrix(0, 1, 46341)
# More elements than .C can pass, without the memory: compact sequences
# (ALTREP), which no check may expand.
huge <- 1:(3 * 715827883)
huge_x <- huge
dim(huge_x) <- c(3L, 715827883L)

# Objects whose methods misreport their data: .C would receive the data.
overlong <- function(v) structure(v, class = "tolvane_test_overlong")
registerS3method("length", "tolvane_test_overlong", function(x) length(unclass(x)) + 1L)
methods::setClass("tolvane_test_matrix", contains = "matrix", where = environment())
methods::setMethod("dim", "tolvane_test_matrix", function(x) c(1000L, 2L), where = environment())
s4_matrix <- function(m) methods::new("tolvane_test_matrix", m)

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
  list("x with more than 2^31 - 1 elements", quote(cox_loglik(beta, huge_x, status)),
       "'x' has 2147483649 elements, more than the 2^31 - 1 that .C can pass"),
  list("x an S4 matrix whose dim() overstates its data", quote(cox_information(beta, s4_matrix(x), rep(1, 1000))),
       "'x' has 3 rows, but 'status' has length 1000"),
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
  list("beta whose length() overstates its data", quote(cox_loglik(overlong(0.5), x, status)),
       "'beta' has length 1, but 'x' has 2 columns"),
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
  list("integer status with NA", quote(cox_loglik(beta, x, c(1L, NA, 0L))),
       "'status' has a missing value (NA/NaN) at element 2"),
  list("integer status coded 1/2", quote(cox_loglik(beta, x, c(1L, 2L, 1L))),
       "'status' must be 0 (censored) or 1 (event), but element 2 is 2"),
  list("status empty", quote(cox_loglik(beta, x[0, ], numeric(0))),
       "'status' is empty: there are no observations"),
  list("status NULL", quote(cox_loglik(beta, x, NULL)), "'status' is missing (NULL)"),
  list("status 1 + 2^-52", quote(cox_loglik(beta, x, c(1 + 2^-52, 0, 1))),
       "'status' must be 0 (censored) or 1 (event), but element 1 is 1.0000000000000002"),
  list("status a date", quote(cox_loglik(beta, x, as.Date("2026-01-01") + 0:2)),
       "'status' must be a numeric or logical vector of 0 (censored) and 1 (event), not an object of class \"Date\""),
  list("status whose length() overstates its data", quote(cox_score(beta, x, overlong(c(1, 0)))),
       "'x' has 3 rows, but 'status' has length 2"),
  list("status with more than 2^31 - 1 elements", quote(cox_loglik(0, 1, huge)),
       "'status' has 2147483649 elements, more than the 2^31 - 1 that .C can pass"),
  list("offset too short", quote(cox_loglik(beta, x, status, offset[1:2])),
       "'offset' has length 2, but 'status' has length 3"),
  list("offset infinite", quote(cox_score(beta, x, status, with_na(offset, 3, Inf))),
       "'offset' has an infinite value at element 3"),
  list("offset with NA", quote(cox_information(beta, x, status, with_na(offset, 2))),
       "'offset' has a missing value (NA/NaN) at element 2"),
  list("offset character", quote(cox_loglik(beta, x, status, format(offset))),
       "'offset' must be a numeric vector, not a character vector"),
  list("offset whose length() overstates its data", quote(cox_loglik(beta, x, status, overlong(c(0, 0)))),
       "'offset' has length 2, but 'status' has length 3"),
  list("time with NA", quote(cox_loglik(beta, x, status, time = with_na(time, 2))),
       "'time' has a missing value (NA/NaN) at element 2"),
  list("time with NaN", quote(cox_loglik_score(beta, beta, x, status, time = with_na(time, 1, NaN))),
       "'time' has a missing value (NA/NaN) at element 1"),
  list("time too long", quote(cox_information(beta, x, status, time = c(time, 4))),
       "'time' has length 4, but 'status' has length 3"),
  list("time a factor", quote(cox_score(beta, x, status, time = factor(time))),
       "'time' must be a numeric vector, not a factor"),
  list("time whose length() overstates its data", quote(cox_loglik_score(beta, beta, x, status, time = overlong(c(3, 1)))),
       "'time' has length 2, but 'status' has length 3"),
  list("p whose square exceeds 2^31 - 1", quote(cox_information(double(46341), wide, 1)),
       "'x' has 46341 columns: the 46341 x 46341 information matrix would exceed 2^31 - 1 elements"),
  list("p whose information does not fit in memory", quote(with_memory(16e9, cox_information(double(40000), wide[, 1:40000, drop = FALSE], 1))),
       "'x' has 40000 columns: the 40000 x 40000 information matrices need about 38.4 GB of memory, more than the 16.0 GB available"),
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

test_that("objects whose methods misreport their data are read by their data", {
  # `[` of this class returns an object whose dim() claims 1000 rows: the
  # rows are sorted as plain data, and .C receives what was checked
  shifty <- structure(good$x, class = "tolvane_test_shifty")
  registerS3method("[", "tolvane_test_shifty", function(x, ...) {
    structure(unclass(x)[...], class = "tolvane_test_tall")
  })
  registerS3method("dim", "tolvane_test_tall", function(x) c(1000L, 2L))
  with(good, {
    expect_identical(cox_loglik(beta, shifty, status, time = time),
                     cox_loglik(beta, x, status, time = time))
    expect_identical(cox_information(beta, s4_matrix(x), status, offset, time),
                     cox_information(beta, x, status, offset, time))
    expect_identical(cox_score(overlong(beta), x, overlong(status), overlong(offset)),
                     cox_score(beta, x, status, offset))
  })
})

test_that("integer64 (bit64) arguments are read by value", {
  skip_if_not_installed("bit64")
  i64 <- bit64::as.integer64
  x <- cbind(c(3, -1, 2), c(0, 1, 0))
  x64 <- i64(x)
  dim(x64) <- dim(x)
  beta <- c(0.5, -1)
  status <- c(1, 0, 1)
  time <- c(3, 1, 2)
  expect_identical(cox_loglik(beta, x64, status), cox_loglik(beta, x, status))
  expect_identical(cox_information(i64(c(1, 0)), x, i64(status), i64(c(2, 0, 0)), i64(time)),
                   cox_information(c(1, 0), x, status, c(2, 0, 0), time))
  # integers marked integer64 are not 8 bytes an element: read as integers
  expect_identical(cox_loglik(1, structure(1:3, class = "integer64"), status),
                   cox_loglik(1, 1:3, status))
  expect_error(cox_score(beta, x, c(i64(1), NA, i64(1))),
               "'status' has a missing value (NA/NaN) at element 2", fixed = TRUE)
})
