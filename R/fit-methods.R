# Methods for cox_fit objects, laid out as survival::coxph's are.

coef.cox_fit <- function(object, ...) object$coefficients

vcov.cox_fit <- function(object, ...) object$var

# nobs is the number of events, the effective sample size of the partial
# likelihood (as for coxph).
logLik.cox_fit <- function(object, ...) {
  structure(object$loglik[2L], df = object$df, nobs = object$nevent, class = "logLik")
}

nobs.cox_fit <- function(object, ...) object$nevent

# The three tests of all coefficients against their initial values.
cox_tests <- function(object) {
  df <- object$df
  test <- function(stat) c(test = stat, df = df, pvalue = stats::pchisq(stat, df, lower.tail = FALSE))
  list(logtest = test(2 * (object$loglik[2L] - object$loglik[1L])),
       waldtest = test(object$wald.test), sctest = test(object$score))
}

coefficient_table <- function(object) {
  beta <- object$coefficients
  se <- sqrt(diag(object$var))
  z <- beta / se
  cbind(coef = beta, "exp(coef)" = exp(beta), "se(coef)" = se, z = z,
        "Pr(>|z|)" = 2 * stats::pnorm(-abs(z)))
}

print_counts <- function(x) {
  cat(sprintf("n= %d, number of events= %d\n", as.integer(x$n), as.integer(x$nevent)))
  if (!is.null(x$na.action)) cat(sprintf("   (%s)\n", naprint(x$na.action)))
}

print_fit_call <- function(x) {
  if (!is.null(x$call)) {
    cat("Call:\n")
    dput(x$call)
    cat("\n")
  }
}

print.cox_fit <- function(x, digits = max(1L, getOption("digits") - 3L), ...) {
  print_fit_call(x)
  if (!length(x$coefficients)) {
    cat(sprintf("Null model\n  log likelihood= %s\n", format(x$loglik[2L])))
  } else {
    tab <- coefficient_table(x)
    colnames(tab)[5L] <- "p"
    printCoefmat(tab, digits = digits, P.values = TRUE, has.Pvalue = TRUE, signif.stars = FALSE, ...)
    lr <- cox_tests(x)$logtest
    cat(sprintf("\nLikelihood ratio test=%s  on %d df, p=%s\n", format(round(lr[["test"]], 2)),
                as.integer(lr[["df"]]), format.pval(lr[["pvalue"]], digits = digits)))
  }
  print_counts(x)
  if (!x$converged && x$iter > 0L) cat("(the iteration did not converge)\n")
  invisible(x)
}

summary.cox_fit <- function(object, conf.int = 0.95, ...) {
  tab <- coefficient_table(object)
  q <- stats::qnorm((1 + conf.int) / 2)
  ci <- cbind("exp(coef)" = exp(tab[, 1L]), "exp(-coef)" = exp(-tab[, 1L]),
              exp(tab[, 1L] - q * tab[, 3L]), exp(tab[, 1L] + q * tab[, 3L]))
  colnames(ci)[3:4] <- paste(c("lower", "upper"), sub("^0", "", format(conf.int)))
  structure(c(list(call = object$call, n = object$n, nevent = object$nevent,
                   loglik = object$loglik, iter = object$iter, converged = object$converged,
                   na.action = object$na.action, coefficients = tab, conf.int = ci),
              cox_tests(object)),
            class = "summary.cox_fit")
}

print.summary.cox_fit <- function(x, digits = max(getOption("digits") - 3L, 3L), ...) {
  print_fit_call(x)
  cat("  ")
  print_counts(x)
  if (!nrow(x$coefficients)) {
    cat(sprintf("\nNull model\n  log likelihood= %s\n", format(x$loglik[2L])))
    return(invisible(x))
  }
  cat("\n")
  printCoefmat(x$coefficients, digits = digits, P.values = TRUE, has.Pvalue = TRUE,
               signif.stars = getOption("show.signif.stars"), ...)
  cat("\n")
  print(x$conf.int, digits = digits)
  line <- function(label, t) {
    cat(sprintf("%-21s= %s  on %d df,   p=%s\n", label, format(round(t[["test"]], 2)),
                as.integer(t[["df"]]), format.pval(t[["pvalue"]], digits = digits)))
  }
  cat("\n")
  line("Likelihood ratio test", x$logtest)
  line("Wald test", x$waldtest)
  line("Score (logrank) test", x$sctest)
  if (!x$converged && x$iter > 0L) cat("(the iteration did not converge)\n")
  invisible(x)
}
