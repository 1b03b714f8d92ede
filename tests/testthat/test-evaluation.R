# The one-pass evaluation of tolvane_call against the .C entries (bit for
# bit where there are no ties, weights or strata) and against coxph on
# survival's data with ties, case weights and strata, and the checks that
# keep a bad .Call in bounds.

newton_pass <- tolvane:::newton_pass

# Rows sorted by stratum, then time, with the ends of tie groups and strata.
lay_out <- function(time, status, x, strata = NULL, weights = NULL) {
  ord <- if (is.null(strata)) order(time) else order(strata, time)
  ends <- tie_group_ends(time[ord], if (!is.null(strata)) strata[ord])
  list(order = ord, x = x[ord, , drop = FALSE], status = as.double(status[ord]),
       weights = if (!is.null(weights)) as.double(weights[ord]),
       group_ends = ends$group_ends, stratum_ends = ends$stratum_ends)
}

# From 8 covariates the pass forms the information as cross-products
# (src/fit/hazard_moments.h): the same sums to rounding, not info_lik's bits.
test_that("without ties, weights or strata it gives the entries' bits", {
  set.seed(11)
  for (shape in list(c(n = 1, p = 1), c(n = 50, p = 3), c(n = 700, p = 9))) {
    n <- shape[["n"]]; p <- shape[["p"]]
    x <- matrix(rnorm(n * p), n)
    status <- as.double(rbinom(n, 1, 0.5))
    offset <- rnorm(n, sd = 0.1)
    beta <- rnorm(p, sd = 0.3)
    for (ties in c("efron", "breslow")) {
      r <- newton_pass(beta, x, status, offset = offset, ties = ties)
      expect_identical(r$loglik, tolvane:::c_loglik(beta, x, status, offset))
      expect_identical(r$score, tolvane:::c_score(beta, x, status, offset))
      info <- tolvane:::c_information(beta, x, status, offset)
      if (p < 8) expect_identical(as.vector(r$info), info)
      else expect_equal(as.vector(r$info), info, tolerance = 1e-12)
    }
  }
})

test_that("with ties, case weights, strata and offsets it agrees with coxph", {
  lung <- survival::lung
  lung <- lung[stats::complete.cases(lung[, c("inst", "age", "sex", "ph.ecog")]), ]
  set.seed(12)
  lung$w <- runif(nrow(lung), 0.5, 2)
  lung$o <- log(lung$age) / 10
  beta <- c(0.01, -0.5, 0.4)
  # coxph finds Surv() and strata() terms by name
  survival_env <- list2env(list(Surv = survival::Surv, strata = survival::strata))
  cases <- list(
    list(name = "lung", strata = FALSE, weights = FALSE, offset = FALSE),
    list(name = "lung, weights", strata = FALSE, weights = TRUE, offset = FALSE),
    list(name = "lung, strata and weights", strata = TRUE, weights = TRUE, offset = FALSE),
    list(name = "lung, strata and an offset", strata = TRUE, weights = FALSE, offset = TRUE))
  x <- as.matrix(lung[, c("age", "sex", "ph.ecog")])
  for (case in cases) for (ties in c("efron", "breslow")) {
    label <- paste(case$name, ties)
    terms <- c("age", "sex", "ph.ecog", if (case$strata) "strata(inst)",
               if (case$offset) "offset(o)")
    formula <- stats::reformulate(terms, quote(Surv(time, status)), env = survival_env)
    fit <- survival::coxph(formula, data = lung, weights = if (case$weights) w, ties = ties,
                           iter.max = 0, init = beta)
    detail <- survival::coxph.detail(fit)
    d <- lay_out(lung$time, lung$status - 1, x, if (case$strata) lung$inst,
                 if (case$weights) lung$w)
    offset <- if (case$offset) lung$o[d$order]
    r <- newton_pass(beta, d$x, d$status, d$weights, offset, d$group_ends, d$stratum_ends, ties)
    expect_equal(r$loglik, fit$loglik[1], tolerance = 1e-12, label = label)
    expect_equal(r$score, unname(colSums(detail$score)), tolerance = 1e-12, label = label)
    expect_equal(r$info, unname(apply(detail$imat, 1:2, sum)), tolerance = 1e-12,
                 label = label)
    # with case weights coxph reports the robust variance, the model's as naive.var
    model_var <- if (is.null(fit$naive.var)) fit$var else fit$naive.var
    expect_equal(solve(r$info), unname(model_var), tolerance = 1e-10, label = label)
  }
})

test_that("the .Call routine refuses what would take it out of bounds", {
  x <- matrix(c(1, 2, 3, 4, 5, 6), 3)
  ok <- list(beta = c(0.1, 0.2), x = x, status = c(1, 0, 1), weights = NULL, offset = NULL,
             group_ends = c(2L, 3L), stratum_ends = 3L, ties = "efron")
  call_with <- function(...) {
    args <- utils::modifyList(ok, list(...), keep.null = TRUE)
    do.call(newton_pass, args)
  }
  expect_type(call_with()$loglik, "double")
  bad <- list(
    list(list(beta = 1:2), "'beta' must be a double vector"),
    list(list(x = x[1:2, ]), "'x' has length 4, expected 6"),
    list(list(status = c(1L, 0L, 1L)), "'status' must be a double vector"),
    list(list(weights = c(1, 1)), "'weights' has length 2, expected 3"),
    list(list(offset = "a"), "'offset' must be a double vector"),
    list(list(group_ends = c(2, 3)), "'group_ends' must be an integer vector or NULL"),
    list(list(group_ends = c(2L, 2L, 3L)), "'group_ends' must increase strictly"),
    list(list(group_ends = c(0L, 3L)), "'group_ends' must increase strictly"),
    list(list(group_ends = c(1L, 2L)), "'group_ends' must end at the number of rows, 3"),
    list(list(stratum_ends = c(1L, 3L)), "stratum end 1 is not the end of a group"),
    list(list(stratum_ends = 4L), "'stratum_ends' must end at the number of rows"),
    list(list(threads = 0L), "'threads' must be one positive integer"),
    list(list(threads = 2), "'threads' must be one positive integer"),
    list(list(threads = NA_integer_), "'threads' must be one positive integer"),
    list(list(threads = c(1L, 2L)), "'threads' must be one positive integer"))
  for (b in bad) expect_error(do.call(call_with, b[[1]]), b[[2]], fixed = TRUE)
  expect_error(laid_out_rows(x, c(1, 0, 1), NULL, NULL, NULL, NULL, NA),
               "'ties' must be \"efron\" or \"breslow\"", fixed = TRUE)
  expect_error(evaluate_rows(list(), c(0.1, 0.2)), "'rows' must be the rows of a fit")
})

test_that("tie_group_ends marks the runs of equal times within strata", {
  cases <- list(
    list(time = numeric(), strata = NULL, groups = integer(), strata_ends = integer()),
    list(time = 5, strata = NULL, groups = 1L, strata_ends = 1L),
    list(time = c(1, 1, 2, 3, 3, 3), strata = NULL, groups = c(2L, 3L, 6L), strata_ends = 6L),
    # equal times in different strata are different groups
    list(time = c(1, 2, 2, 2, 4), strata = c("a", "a", "a", "b", "b"),
         groups = c(1L, 3L, 4L, 5L), strata_ends = c(3L, 5L)))
  for (case in cases) {
    ends <- tie_group_ends(case$time, case$strata)
    expect_identical(ends$group_ends, case$groups)
    expect_identical(ends$stratum_ends, case$strata_ends)
  }
})

test_that("the pass reads x and the other vectors in place", {
  skip_if_not(capabilities("profmem"), "R without memory profiling")
  set.seed(13)
  x <- matrix(rnorm(400), 100)
  status <- as.double(rbinom(100, 1, 0.5))
  w <- runif(100)
  ends <- tie_group_ends(sort(sample(30, 100, replace = TRUE)))
  tracemem(x)
  tracemem(w)
  on.exit({
    untracemem(x)
    untracemem(w)
  })
  expect_silent(newton_pass(rep(0.1, 4), x, status, w, NULL, ends$group_ends, ends$stratum_ends))
})
