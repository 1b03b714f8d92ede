# cox.zph() of a cox_fit (compiled information, R/cox-zph.R) against
# survival's cox.zph() of the coxph fit of the same model: a table of
# models and options, each object compared component by component; then
# what goes to survival's function, and the errors.

zph_data <- local({
  set.seed(11)
  n <- 80
  d <- data.frame(time = sample(1:20, n, TRUE), status = rbinom(n, 1, 0.65),
                  x1 = rnorm(n), x2 = rnorm(n, 5), g = factor(sample(c("a", "b", "c"), n, TRUE)),
                  s = rep(c("u", "v"), each = n / 2), w = rep(c(1, 2, 3, 1), n / 4),
                  off = rnorm(n, sd = 0.3))
  d$x2[d$s == "u"] <- 4  # constant in one stratum: NA in its scaled residuals
  d$g.num <- as.numeric(d$g)
  d$x3 <- d$x1 + 2 * d$g.num  # aliased with x1 and g.num
  d$x1[3] <- NA
  d
})

zph_cases <- list(
  "Efron, km" = list(Surv(time, status) ~ x1 + x2, list()),
  "Breslow, weights, rank, by column" =
    list(Surv(time, status) ~ x1 + g, list(ties = "breslow", weights = quote(w)),
         list(transform = "rank", terms = FALSE)),
  "strata, a covariate constant in one, identity, single df" =
    list(Surv(time, status) ~ x1 + x2 + g + strata(s), list(weights = quote(w)),
         list(transform = "identity", singledf = TRUE)),
  "offset, log, no global test" =
    list(Surv(time, status) ~ x1 + g + offset(off), list(ties = "breslow"),
         list(transform = "log", global = FALSE)),
  "an aliased coefficient" = list(Surv(time, status) ~ x1 + g.num + x3, list()),
  "x and y kept" = list(Surv(time, status) ~ x1 + g + strata(s), list(x = TRUE, y = TRUE))
)

# The cox_fit and the coxph fit of `formula` on `data` (given as a value,
# which the methods read again), `more` further arguments of both.
zph_fits <- function(formula, more = list(), data = zph_data, ref = TRUE) {
  args <- c(list(formula = formula, data = data), more)
  fit <- suppressWarnings(do.call(cox_fit, args))
  environment(args$formula) <- asNamespace("survival")
  list(fit = fit, ref = if (ref) suppressWarnings(do.call(survival::coxph, args)))
}

zph_components <- c("table", "x", "time", "strata", "y", "var", "transform")
# (unclassed: survival's `[` of a cox.zph takes terms)
zph_parts <- function(z) unclass(z)[zph_components]

test_that("cox.zph of a cox_fit is survival's of the coxph fit", {
  for (label in names(zph_cases)) {
    case <- zph_cases[[label]]
    fits <- zph_fits(case[[1]], case[[2]])
    ours <- do.call(cox.zph, c(list(fits$fit), case[3][[1]]))
    theirs <- do.call(survival::cox.zph, c(list(fits$ref), case[3][[1]]))
    expect_s3_class(ours, "cox.zph")
    expect_setequal(names(ours), names(theirs))
    expect_equal(zph_parts(ours), zph_parts(theirs), tolerance = 1e-12, label = label)
  }
})

test_that("a function transform is named by its expression, and the call is the user's", {
  fits <- zph_fits(Surv(time, status) ~ x1 + x2)
  fit <- fits$fit
  ours <- cox.zph(fit, transform = function(t) sqrt(t))
  theirs <- survival::cox.zph(fits$ref, transform = function(t) sqrt(t))
  expect_equal(zph_parts(ours), zph_parts(theirs), tolerance = 1e-12)
  expect_identical(ours$transform, "function(t) sqrt(t)")
  expect_identical(ours$call, quote(cox.zph(fit = fit, transform = function(t) sqrt(t))))
  # survival's methods read the object
  expect_identical(dim(ours[1:2]$y), c(nrow(ours$y), 2L))
  expect_output(print(ours), "GLOBAL")
})

test_that("other fits, and what survival treats apart, go to survival's cox.zph", {
  ref <- zph_fits(Surv(time, status) ~ x1 + g)$ref
  in_function <- function(tr) cox.zph(ref, transform = tr)
  ours <- in_function("rank")
  theirs <- survival::cox.zph(ref, transform = "rank")
  expect_identical(zph_parts(ours), zph_parts(theirs))
  expect_identical(ours$call, quote(cox.zph(fit = ref, transform = tr)))

  counting <- transform(zph_data, start = time - 0.5)
  fits <- zph_fits(Surv(start, time, status) ~ x1 + g, data = counting)
  expect_equal(zph_parts(cox.zph(fits$fit)), zph_parts(survival::cox.zph(fits$ref)),
               tolerance = 1e-10)

  expect_error(cox.zph(cox_fit(Surv(time, status) ~ 1, zph_data)), "Null model")
  expect_error(cox.zph(cox_fit(Surv(time, status) ~ x1 + tt(x2), zph_data,
                               tt = function(x, t, ...) x * t)), "tt\\(\\) terms")
})

test_that("cox.zph refuses an unknown transform and one that returns the wrong length", {
  fit <- zph_fits(Surv(time, status) ~ x1 + x2)$fit
  expect_error(cox.zph(fit, "square"), "Unrecognized transform")
  expect_error(cox.zph(fit, function(t) t[-1]), "one number per time")
})

test_that("rows of weight 0 are left out as from the data, and whole weights may be integers", {
  # survival's cox.zph() fails on integer weights (its compiled step reads
  # them as doubles): the reference takes them as doubles
  d <- transform(zph_data, w = as.integer(replace(w, c(2, 5, 9), 0)))
  f <- Surv(time, status) ~ x1 + g + strata(s)
  fit <- zph_fits(f, list(weights = quote(w)), d, ref = FALSE)$fit
  ref <- zph_fits(f, list(weights = quote(w)), transform(d[d$w > 0, ], w = as.double(w)))$ref
  expect_equal(zph_parts(cox.zph(fit)), zph_parts(survival::cox.zph(ref)), tolerance = 1e-12)
})
