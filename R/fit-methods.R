# Methods for cox_fit objects. A cox_fit inherits from "coxph" and carries
# the components survival's coxph methods read (see cox_object()), so coef,
# vcov, logLik, nobs, predict, residuals, fitted, survfit, cox.zph,
# concordance, model.frame and model.matrix are survival's own, and update,
# drop1 and step refit through the call, which is cox_fit's. The methods
# here are those survival's would get wrong for a cox_fit: the summary
# (and a note on printing when the iteration did not converge), anova of one fit
# (survival's refits with coxph), and deviance. df.residual() is NULL, as
# for a coxph fit (car's Wald tests take that for asymptotic tests).
# survfit() and predict(type = "expected") have compiled methods of their
# own (R/survival-curves.R), survival's for what those do not cover.

# The three tests of all coefficients against their initial values.
cox_tests <- function(object) {
  df <- sum(!is.na(object$coefficients))
  list(logtest = cox_test(2 * (final_loglik(object) - object$loglik[1L]), df),
       waldtest = cox_test(object$wald.test, df), sctest = cox_test(object$score, df))
}

cox_test <- function(stat, df) c(test = stat, df = df, pvalue = stats::pchisq(stat, df, lower.tail = FALSE))

# With a robust variance, coxph's layout: the model-based standard error,
# then the robust one, which the z test uses.
coefficient_table <- function(object) {
  beta <- object$coefficients
  se <- sqrt(diag(object$var))
  z <- beta / se
  robust <- if (!is.null(object$naive.var)) list("robust se" = se)
  se_coef <- if (is.null(robust)) se else sqrt(diag(object$naive.var))
  tab <- do.call(cbind, c(list(coef = beta, "exp(coef)" = exp(beta), "se(coef)" = se_coef), robust,
                          list(z = z, "Pr(>|z|)" = 2 * stats::pnorm(-abs(z)))))
  rownames(tab) <- names(beta)
  tab
}

# The printed fit and its summary are survival's (print.coxph,
# print.coxph.null, print.summary.coxph, reached through the classes a
# cox_fit and its summary inherit), with a note when the iteration stopped
# short of convergence, which coxph only warns of at fit time.
print.cox_fit <- function(x, digits = max(1L, getOption("digits") - 3L), ...) {
  NextMethod()
  print_unconverged(x)
  invisible(x)
}

print_unconverged <- function(x) {
  if (isFALSE(x$converged) && x$iter > 0L) cat("(the iteration did not converge)\n")
}

# The log-likelihood at the estimates: a null model has only the one.
final_loglik <- function(object) object$loglik[length(object$loglik)]

# As for coxph, the summary of a null model is the model itself.
summary.cox_fit <- function(object, conf.int = 0.95, ...) {
  if (!is.numeric(conf.int) || length(conf.int) != 1L || is.na(conf.int) ||
      conf.int <= 0 || conf.int >= 1) {
    stop_arg("'conf.int' must be a single number between 0 and 1 (the level of the intervals), not %s",
             if (is.numeric(conf.int) && length(conf.int) == 1L) format(conf.int) else kind_of(conf.int))
  }
  if (is.null(object$coefficients)) return(object)
  tab <- coefficient_table(object)
  beta <- object$coefficients
  se <- sqrt(diag(object$var))
  q <- stats::qnorm((1 + conf.int) / 2)
  ci <- cbind(exp(beta), exp(-beta), exp(beta - q * se), exp(beta + q * se))
  dimnames(ci) <- list(names(beta), c("exp(coef)", "exp(-coef)",
                                      paste0(c("lower .", "upper ."), round(100 * conf.int, 2))))
  tests <- cox_tests(object)
  # coxph's summary shows the Wald statistic to two decimals (its p value
  # is that of the statistic itself)
  tests$waldtest[["test"]] <- round(tests$waldtest[["test"]], 2L)
  logtest <- tests$logtest[["test"]]
  rsq <- c(rsq = 1 - exp(-logtest / object$n), maxrsq = 1 - exp(2 * object$loglik[1L] / object$n))
  robust <- if (!is.null(object$rscore)) list(robscore = cox_test(object$rscore, tests$sctest[["df"]]))
  structure(c(list(call = object$call, n = object$n, nevent = object$nevent,
                   loglik = object$loglik, iter = object$iter, converged = object$converged,
                   na.action = object$na.action, coefficients = tab, conf.int = ci),
              tests, robust,
              list(rsq = rsq, used.robust = !is.null(object$naive.var),
                   concordance = fit_concordance(object))),
            class = c("summary.cox_fit", "summary.coxph"))
}

# coxph's C and its standard error as the fit stores them, NULL when there
# is nothing to rank (no events, or no coefficient).
fit_concordance <- function(object) {
  if (object$nevent == 0 || !any(!is.na(object$coefficients))) return(NULL)
  stored <- object$concordance
  if (is.null(stored)) return(NULL)
  c(C = stored[["concordance"]], "se(C)" = stored[["std"]])
}

print.summary.cox_fit <- function(x, digits = max(getOption("digits") - 3L, 3L), ...) {
  NextMethod()
  print_unconverged(x)
  invisible(x)
}

# One fit: the terms added one at a time, each model refitted by cox_fit on
# the fit's own rows (its response, model matrix, strata, offset and case
# weights), as anova.coxph refits with coxph. Two or more fits: survival's
# table, which compares the fits as they are.
anova.cox_fit <- function(object, ..., test = "Chisq") {
  if (length(list(...))) return(NextMethod())
  if (!is.null(object$rscore)) {
    stop_arg("no anova table for a fit with a robust variance: its likelihood-ratio tests assume independent rows")
  }
  # the sub-models would be refitted on the data as read, not on the
  # expansion at the event times that a tt() term is fitted on
  if (length(attr(stats::terms(object), "specials")$tt)) {
    stop_arg("no anova table of one fit with tt() terms: fit the nested models with cox_fit() and compare them, anova(fit0, fit1)")
  }
  terms <- stats::terms(object)
  mf <- stats::model.frame(object)
  x <- stats::model.matrix(object, mf)
  assign <- attr(x, "assign")
  levels <- sort(unique(assign))
  refit <- refitter(object, mf, x)
  fits <- lapply(levels[-length(levels)], function(level) refit(assign <= level))
  loglik <- c(object$loglik[1L], vapply(fits, final_loglik, 0), final_loglik(object))
  df <- c(0, vapply(fits, function(f) sum(!is.na(f$coefficients)), 0), sum(!is.na(object$coefficients)))
  table <- data.frame(loglik = loglik, Chisq = c(NA, 2 * diff(loglik)), Df = c(NA, diff(df)))
  if (!length(levels)) table <- table[1L, , drop = FALSE]
  if (length(test) && test[1L] == "Chisq") {
    table[["Pr(>|Chi|)"]] <- stats::pchisq(table$Chisq, table$Df, lower.tail = FALSE)
  }
  strata <- survival::untangle.specials(terms, "strata")$terms
  labels <- attr(terms, "term.labels")
  row.names(table) <- c("NULL", if (length(strata)) labels[-strata] else labels)
  title <- paste0("Analysis of Deviance Table\n Cox model: response is ", deparse(terms[[2L]]),
                  "\nTerms added sequentially (first to last)\n")
  structure(table, heading = title, class = c("anova", "data.frame"))
}

# A function of the columns to keep that refits the model on them with
# cox_fit: same rows, strata, offset, case weights and tie method.
refitter <- function(object, mf, x) {
  env <- new.env(parent = environment(stats::formula(object)))
  env$y <- object$y %||% stats::model.response(mf)  # a fit made with y = FALSE
  env$x <- x
  env$offset <- stats::model.offset(mf)
  strata <- survival::untangle.specials(stats::terms(object), "strata")$vars
  env$groups <- if (length(strata)) interaction(mf[strata], drop = TRUE)
  rhs <- c("x[, keep, drop = FALSE]", if (!is.null(env$groups)) "strata(groups)",
           if (!is.null(env$offset)) "offset(offset)")
  formula <- stats::as.formula(paste("y ~", paste(rhs, collapse = " + ")), env = env)
  # each model is fitted to convergence with the default settings, as
  # anova.coxph fits them (whatever the fit's iter.max, say 0)
  args <- list(control = cox_control(threads = object$control$threads), ties = object$method,
               weights = stats::model.weights(mf))
  args <- args[names(args) %in% names(formals(cox_fit)) & !vapply(args, is.null, TRUE)]
  function(keep) {
    env$keep <- keep
    do.call(cox_fit, c(list(formula), args))
  }
}

# -2 log partial likelihood at the estimates, the deviance that step() and
# extractAIC() compare.
deviance.cox_fit <- function(object, ...) -2 * final_loglik(object)
