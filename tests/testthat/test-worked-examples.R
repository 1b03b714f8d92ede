# The hand-checkable cases, through R's .C.
worked <- list(x = cbind(c(1, 2, 3), c(0, 1, 0)), beta = c(0.5, -1),
               offset = c(0.25, 0, 0), status = c(1, 0, 1))

test_that("the worked example gives the log-likelihood, score and information", {
  w <- worked
  expect_equal(c_par_lik(w$beta, w$x, w$status, w$offset), -1.2779757439, tolerance = 1e-10)
  expect_equal(c_score_lik(w$beta, w$x, w$status, w$offset),
               c(-1.3111969745, -0.1316016471), tolerance = 1e-10)
  info <- c_info_lik(w$beta, w$x, w$status, w$offset)
  expect_equal(as.vector(info), c(0.7715547959, -0.0409540344, -0.0409540344, 0.1142826536),
               tolerance = 1e-9)
  expect_identical(info[1, 2], info[2, 1])
})

test_that("two rows of one covariate give exact score and information", {
  x <- c(0, 1); s <- c(1, 1)
  expect_identical(c_score_lik(0, x, s), -0.5)
  expect_identical(c_info_lik(0, x, s)[1, 1], 0.25)
})
