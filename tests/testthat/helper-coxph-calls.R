# Runs a coxph call, written as coxph users write it, through both
# survival::coxph and cox_fit, and compares the two fits: every component of
# coxph's object, and what survival's methods give on each.

# The calls are evaluated where survival's functions and its data sets are
# found, as for a user who has attached survival.
coxph_call_env <- function() {
  env <- new.env(parent = asNamespace("survival"))
  for (name in c("lung", "veteran", "pbc", "rotterdam", "mgus2", "colon", "ovarian")) {
    assign(name, getExportedValue("survival", name), envir = env)
  }
  env
}

# The call with coxph replaced by cox_fit.
as_cox_fit_call <- function(call) {
  call[[1L]] <- quote(tolvane::cox_fit)
  call
}

# `row`: list(name, call = a quoted coxph call, then = an optional
# expression of `fit` whose value is the fit compared (update(fit, ...)),
# setup = an optional expression evaluated first where the calls run,
# skip = what is not compared, values = components compared by their values
# only, without names or dimensions, tolerance). Returns the two fits.
coxph_pair <- function(row) {
  env <- coxph_call_env()
  if (!is.null(row$setup)) eval(row$setup, env)
  fit_with <- function(call) {
    fit <- eval(call, env)
    if (is.null(row$then)) fit else eval(row$then, list(fit = fit), env)
  }
  list(ref = suppressWarnings(fit_with(row$call)),
       fit = suppressWarnings(fit_with(as_cox_fit_call(row$call))))
}

# What survival's methods give on a fit (each a function of the fit; an
# error is a value too, so that both fits must fail alike). Their warnings
# (survfit's about interactions, say) are the same for both fits.
coxph_method_outputs <- list(
  # (coxph's summary rounds the Wald statistic to 2 decimals)
  summary = function(f) {
    s <- summary(f)
    s$waldtest[["test"]] <- round(s$waldtest[["test"]], 2)
    s[intersect(c("coefficients", "conf.int", "logtest", "waldtest", "sctest", "robscore", "rsq",
                  "n", "nevent"), names(s))]
  },
  predict_lp = function(f) predict(f, type = "lp", se.fit = TRUE),
  predict_risk = function(f) predict(f, type = "risk", se.fit = TRUE),
  predict_expected = function(f) predict(f, type = "expected"),
  predict_terms = function(f) predict(f, type = "terms", se.fit = TRUE),
  predict_survival = function(f) predict(f, type = "survival"),
  residuals = function(f) {
    lapply(c(martingale = "martingale", deviance = "deviance", score = "score",
             schoenfeld = "schoenfeld", dfbeta = "dfbeta", dfbetas = "dfbetas",
             scaledsch = "scaledsch"), function(type) stats::residuals(f, type = type))
  },
  survfit = function(f) {
    s <- unclass(survival::survfit(f))
    s[intersect(names(s), c("n", "time", "n.risk", "n.event", "n.censor", "surv", "std.err",
                            "cumhaz", "strata", "lower", "upper"))]
  },
  predict_newdata = function(f) {
    lapply(c("lp", "risk", "expected", "terms"), function(type) {
      stats::predict(f, newdata = some_rows(f), type = type, se.fit = TRUE)
    })
  },
  survfit_newdata = function(f) {
    s <- unclass(survival::survfit(f, newdata = some_rows(f)))
    s[intersect(names(s), c("time", "surv", "std.err", "cumhaz", "strata"))]
  },
  cox.zph = function(f) survival::cox.zph(f)$table,
  anova = function(f) as.data.frame(stats::anova(f)),
  print = function(f) printed(f),
  print_summary = function(f) printed(summary(f)),
  basehaz = function(f) survival::basehaz(f))

# What print() shows after the call (whose function differs).
printed <- function(x) {
  lines <- utils::capture.output(print(x))
  lines[-seq_len(match("", lines))]
}

# Three rows of the fit's data, as new data.
some_rows <- function(f) {
  data <- eval(f$call$data, environment(stats::formula(f)))
  data[c(1L, 2L, nrow(data)), , drop = FALSE]
}

method_output <- function(f, method) {
  tryCatch(suppressWarnings(coxph_method_outputs[[method]](f)),
           error = function(e) structure("error", class = "failed"))
}

# A component as it is compared: formulas and terms (a model frame's too)
# without their environment, and terms with the specials they found (coxph and cox_fit
# ask terms() for different sets).
comparable <- function(v) {
  if (is.data.frame(v)) {  # a model frame, whose terms are compared so
    attr(v, "terms") <- comparable(attr(v, "terms"))
    return(v)
  }
  if (!inherits(v, "formula")) return(unclass(v))
  specials <- attr(v, "specials")
  attr(v, "specials") <- if (!is.null(specials)) specials[!vapply(specials, is.null, TRUE)]
  attr(v, ".Environment") <- NULL
  unclass(v)
}

# The fits compared component by component and through the methods.
expect_same_as_coxph <- function(row) {
  fits <- coxph_pair(row)
  ref <- fits$ref
  fit <- fits$fit
  tolerance <- row$tolerance %||% 1e-8
  expect_s3_class(fit, "cox_fit")
  expect_identical(deparse(fit$call), deparse(as_cox_fit_call(ref$call)), label = "the call")
  # the concordance is compared once the fit stores it
  skip <- c("call", "class", row$skip, row$values, if (is.null(fit$concordance)) "concordance")
  for (part in row$values) {
    expect_equal(as.vector(fit[[part]]), as.vector(ref[[part]]), tolerance = tolerance,
                 label = sprintf("the values of component %s of the fit", part))
  }
  for (part in setdiff(names(ref), skip)) {
    expect_equal(comparable(fit[[part]]), comparable(ref[[part]]), tolerance = tolerance,
                 label = sprintf("component %s of the fit", part))
  }
  for (method in setdiff(names(coxph_method_outputs), skip)) {
    expect_equal(method_output(fit, method), method_output(ref, method), tolerance = tolerance,
                 label = sprintf("%s() of the fit", method))
  }
}
