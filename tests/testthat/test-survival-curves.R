# survfit(), basehaz() and predict(type = "expected") of a cox_fit against
# survival's on the coxph fit of the same model: every component of the
# curve (the call aside, which names its own fit), through survival's
# generics.

suppressPackageStartupMessages(library(survival))

curve_data <- local({
  d <- survival::lung
  set.seed(21)
  d$w <- round(runif(nrow(d), 0.5, 2), 2)
  d$o <- d$age / 100
  d$a2 <- 2 * d$age  # aliased with age
  d$grp <- rep(1:3, length.out = nrow(d))
  d$grp[d$grp == 3] <- ifelse(d$status[d$grp == 3] == 2, 1, 3)  # stratum 3: no events
  d$zw <- ifelse(seq_len(nrow(d)) %% 7 == 0, 0, d$w)
  d
})

# name, formula, data, extra arguments of both fits, and the data of the
# coxph fit where they differ
curve_fits <- list(
  list("lung efron", Surv(time, status) ~ age + sex, curve_data, list()),
  list("lung breslow", Surv(time, status) ~ age + sex + ph.ecog, curve_data, list(ties = "breslow")),
  list("strata", Surv(time, status) ~ age + ph.ecog + strata(sex), curve_data, list()),
  list("two strata terms", Surv(time, status) ~ age + strata(sex) + strata(grp), curve_data, list()),
  list("stratum without events", Surv(time, status) ~ age + strata(grp), curve_data, list()),
  list("offset", Surv(time, status) ~ age + sex + offset(o), curve_data, list()),
  list("weights, strata, offset", Surv(time, status) ~ ph.ecog + sex + strata(inst) + offset(o),
       curve_data, list(weights = quote(w))),
  # (coxph refuses weights of 0: its fit is of the other rows)
  list("weights of 0", Surv(time, status) ~ age + sex, curve_data, list(weights = quote(zw)),
       curve_data[curve_data$zw > 0, ]),
  list("aliased", Surv(time, status) ~ age + a2 + sex, curve_data, list()),
  list("x and no y kept", Surv(time, status) ~ age + sex, curve_data, list(x = TRUE, y = FALSE)),
  list("factor", Surv(time, status) ~ karno + celltype, survival::veteran, list(ties = "breslow")),
  list("veteran efron", Surv(time, status) ~ karno + trt + age, survival::veteran, list())
)

fit_both <- function(row) {
  args <- c(list(row[[2]], data = row[[3]]), row[[4]])
  ref_args <- args
  if (length(row) > 4L) ref_args$data <- row[[5]]
  list(ours = suppressWarnings(do.call(tolvane::cox_fit, args)),
       ref = suppressWarnings(do.call(survival::coxph, ref_args)))
}

expect_same_curve <- function(ours, ref, label) {
  ours <- unclass(ours)
  ref <- unclass(ref)
  expect_identical(names(ours), names(ref), label = label)
  expect_equal(ours[names(ours) != "call"], ref[names(ref) != "call"], tolerance = 1e-12,
               label = label)
  expect_identical(ours$call[-2L], ref$call[-2L], label = label)
}

# survfit() arguments the compiled curve covers, each compared on every fit
curve_arguments <- list(
  list(),
  list(ctype = 1, conf.type = "log-log"),
  list(ctype = 2, conf.type = "plain", conf.int = 0.9),
  list(conf.type = "logit"),
  list(conf.type = "arcsin", censor = FALSE),
  list(conf.type = "none"),
  list(se.fit = FALSE, censor = FALSE)
)

test_that("survfit() of a cox_fit is survival's curve, through the compiled sweep", {
  for (row in curve_fits) {
    fits <- fit_both(row)
    expect_true(tolvane:::curve_covered(fits$ours, FALSE, 2), label = row[[1]])
    for (args in curve_arguments) {
      label <- paste(row[[1]], deparse(args))
      ours <- do.call(survival::survfit, c(list(fits$ours), args))
      ref <- do.call(survival::survfit, c(list(fits$ref), args))
      expect_same_curve(ours, ref, label)
    }
    times <- stats::quantile(row[[3]]$time, c(0.2, 0.5, 0.8), names = FALSE)
    ours <- summary(survival::survfit(fits$ours), times = times)
    ref <- summary(survival::survfit(fits$ref), times = times)
    expect_equal(unclass(ours)[names(ours) != "call"], unclass(ref)[names(ref) != "call"],
                 tolerance = 1e-12, label = row[[1]])
    expect_equal(survival::basehaz(fits$ours), survival::basehaz(fits$ref), tolerance = 1e-12,
                 label = row[[1]])
    expect_equal(survival::basehaz(fits$ours, centered = FALSE),
                 survival::basehaz(fits$ref, centered = FALSE), tolerance = 1e-12, label = row[[1]])
    for (type in c("expected", "survival")) {
      expect_equal(predict(fits$ours, type = type), predict(fits$ref, type = type),
                   tolerance = 1e-12, label = paste(row[[1]], type))
    }
  }
})

test_that("curves for new data: one row, several rows, a named vector", {
  new_rows <- list(
    list("lung efron", data.frame(age = c(50, 60, 70), sex = c(1, 2, 1))),
    list("lung efron", data.frame(age = 62, sex = 2)),
    list("lung efron", c(age = 55, sex = 1)),
    list("lung efron", data.frame(age = c(50, NA, 70), sex = c(1, 2, 2))),
    list("factor", data.frame(karno = c(40, 80), celltype = c("large", "squamous"))),
    list("veteran efron", data.frame(karno = 60, trt = 2, age = c(40, 70), row.names = c("a", "b")))
  )
  for (new in new_rows) {
    row <- Filter(function(r) r[[1]] == new[[1]], curve_fits)[[1]]
    fits <- fit_both(row)
    for (args in curve_arguments[1:3]) {
      ours <- do.call(survival::survfit, c(list(fits$ours, newdata = new[[2]]), args))
      ref <- do.call(survival::survfit, c(list(fits$ref, newdata = new[[2]]), args))
      expect_same_curve(ours, ref, paste(new[[1]], nrow(new[[2]]) %||% 0, deparse(args)))
    }
  }
})

# What the compiled curve leaves to survival's method gives survival's
# curve all the same.
test_that("survfit() falls back to survival's method where the sweep does not reach", {
  fallbacks <- list(
    list("lung efron", list(stype = 1)),
    list("lung efron", list(type = "kaplan-meier")),
    list("lung efron", list(start.time = 100)),
    list("strata", list(newdata = data.frame(age = 60, ph.ecog = 1, sex = 2))),
    list("offset", list(newdata = data.frame(age = 60, sex = 2, o = 0.1)))
  )
  for (fb in fallbacks) {
    fits <- fit_both(Filter(function(r) r[[1]] == fb[[1]], curve_fits)[[1]])
    ours <- do.call(survival::survfit, c(list(fits$ours), fb[[2]]))
    ref <- do.call(survival::survfit, c(list(fits$ref), fb[[2]]))
    expect_same_curve(ours, ref, paste(fb[[1]], deparse(fb[[2]])))
  }
  d <- survival::heart
  ours <- tolvane::cox_fit(Surv(start, stop, event) ~ age + surgery, d)
  ref <- survival::coxph(Surv(start, stop, event) ~ age + surgery, d)
  expect_false(tolvane:::curve_covered(ours, FALSE, 2))
  expect_same_curve(survival::survfit(ours), survival::survfit(ref), "counting")
  # survival's own method stays reachable on a cox_fit
  fits <- fit_both(curve_fits[[1]])
  expect_same_curve(survival:::survfit.coxph(fits$ours), survival::survfit(fits$ours), "method")
})

test_that("predict(type = \"expected\") keeps survival's na.action, collapse and errors", {
  d <- curve_data
  d$age[c(3, 10)] <- NA
  for (na in c("na.omit", "na.exclude")) {
    ours <- tolvane::cox_fit(Surv(time, status) ~ age + sex, d, na.action = na)
    ref <- survival::coxph(Surv(time, status) ~ age + sex, d, na.action = na)
    expect_equal(predict(ours, type = "expected"), predict(ref, type = "expected"),
                 tolerance = 1e-12, label = na)
  }
  ours <- tolvane::cox_fit(Surv(time, status) ~ age + sex, curve_data)
  ref <- survival::coxph(Surv(time, status) ~ age + sex, curve_data)
  groups <- curve_data$inst
  groups[is.na(groups)] <- 0
  expect_equal(predict(ours, type = "expected", collapse = groups),
               predict(ref, type = "expected", collapse = groups), tolerance = 1e-12)
  expect_error(predict(ours, type = "expected", collapse = 1:3), "'collapse' has length 3")
  # with a standard error, or new data: survival's
  expect_equal(predict(ours, type = "expected", se.fit = TRUE),
               predict(ref, type = "expected", se.fit = TRUE), tolerance = 1e-12)
})
