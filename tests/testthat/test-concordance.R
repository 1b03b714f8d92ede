# The compiled concordance on rows built to reach its edge cases (the fits of
# test-fit-residuals.R and test-fit-counting.R reach the common ones):
# linear predictors of both signs of zero, equal across strata, tied times
# only, every row tied, (start, stop] rows starting at event times or before
# every time, clusters; each against survival's concordancefit() as coxph
# calls it.

concordance_cases <- list(
  "zeros of both signs" = list(time = c(1, 2, 2, 3, 4, 5, 5, 6), status = c(1, 1, 1, 0, 1, 0, 1, 1),
                               eta = c(0, -0, 0, -0, 1, -0, 0, -1)),
  "one time, all events" = list(time = rep(2, 6), status = rep(1, 6), eta = c(1, 1, 2, 3, 3, 3)),
  "one eta" = list(time = c(1, 1, 2, 3, 3, 4), status = c(1, 1, 0, 1, 1, 0), eta = rep(0.5, 6)),
  "equal etas across strata" = list(time = c(1, 2, 3, 4, 1, 2, 3, 4, 2, 2), status = c(1, 0, 1, 1, 1, 1, 0, 1, 1, 1),
                                    eta = rep(c(0, 1), 5), strata = rep(1:2, each = 5),
                                    weights = c(1, 2, 0.5, 1, 3, 1, 1, 0.25, 2, 1)),
  "clusters" = list(time = c(3, 1, 4, 1, 5, 9, 2, 6, 5, 3), status = c(1, 0, 1, 1, 0, 1, 1, 1, 0, 1),
                    eta = c(0.2, -1, 0.2, 0.5, 0, 1.5, -1, 0.5, 2, 0), cluster = c(1, 2, 1, 3, 2, 3, 1, 4, 4, 2)),
  "start at event times" = list(start = c(0, 0, 1, 2, 2, 3, -1, 0), time = c(2, 3, 3, 4, 5, 5, 6, 1),
                                status = c(1, 1, 0, 1, 1, 0, 1, 1), eta = c(0, 1, 0, -1, 1, 0, -0, 2)),
  "start, strata, weights, clusters" = list(
    start = c(0, 1, 1, 2, 0, 0, 3, 1, 2, 0), time = c(2, 3, 4, 4, 5, 2, 4, 3, 6, 1),
    status = c(1, 0, 1, 1, 1, 1, 1, 1, 0, 1), eta = c(1, 1, 0, 0, -1, 1, 0, 1, 0, 0),
    strata = c(1, 1, 1, 1, 1, 2, 2, 2, 2, 2), weights = c(1, 0.5, 2, 1, 1, 3, 1, 1, 0.5, 2),
    cluster = c(1, 2, 3, 1, 2, 1, 2, 3, 3, 1)),
  "runs longer than the sorts' blocks" = list(
    time = rep(1:3, each = 24), status = rep(c(1, 1, 0), 24),
    eta = round(sin(1:72) * 4) / 4 * rep(c(1, -1), 36)),
  "long runs, start, weights" = list(
    start = rep(0:2, each = 24) - rep(c(0, 0.5), 36), time = rep(1:3, each = 24),
    status = rep(c(1, 1, 0), 24), eta = round(cos(1:72) * 3) / 3,
    weights = 0.5 + (1:72) %% 4)
)

test_that("the compiled concordance is survival's on rows that reach its edge cases", {
  for (label in names(concordance_cases)) {
    case <- concordance_cases[[label]]
    y <- if (is.null(case$start)) survival::Surv(case$time, case$status)
         else survival::Surv(case$start, case$time, case$status)
    stop_y <- cbind(case$time, case$status)
    rows <- tolvane:::residual_rows(stop_y, case$eta, case$weights, case$strata, "efron")
    ours <- tolvane:::stored_concordance(tolvane:::residual_handle(NULL, rows), rows$eta,
                                         case$cluster, case$start, case$time)
    args <- list(y, case$eta, reverse = TRUE, timefix = FALSE)
    if (!is.null(case$strata)) args$strata <- case$strata
    if (!is.null(case$weights)) args$weights <- case$weights
    if (!is.null(case$cluster)) args$cluster <- case$cluster
    ref <- do.call(survival::concordancefit, args)
    count <- if (is.matrix(ref$count)) colSums(ref$count) else ref$count  # by stratum
    expect_equal(ours, c(count, concordance = ref$concordance, std = sqrt(ref$var)),
                 tolerance = 1e-12, label = label)
  }
})
