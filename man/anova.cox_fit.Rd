\name{anova.cox_fit}
\alias{anova.cox_fit}
\alias{deviance.cox_fit}
\alias{model.frame.cox_fit}
\title{Analysis of deviance, deviance and model frame of Cox model fits}
\description{
  The methods of a \code{\link{cox_fit}} result that survival's methods for
  \code{"coxph"} fits would not give rightly: the sequential analysis of
  deviance of one fit (survival's refits with \code{coxph}),
  \code{deviance}, and the model frame of a fit with rows of weight 0.
}
\usage{
\method{anova}{cox_fit}(object, \dots, test = "Chisq")
\method{deviance}{cox_fit}(object, \dots)
\method{model.frame}{cox_fit}(formula, \dots)
}
\arguments{
  \item{object, formula}{a \code{"cox_fit"} object.}
  \item{\dots}{for \code{anova}, further fits to compare with
    \code{object}; for \code{model.frame}, passed on to survival's method
    (\code{data}, \code{subset}, \dots); unused otherwise.}
  \item{test}{\code{"Chisq"} for the p values of the likelihood-ratio
    tests, or \code{NULL} for none.}
}
\details{
  With one fit, \code{anova} adds the terms one at a time in the order of
  the formula and refits each model with \code{\link{cox_fit}} on the fit's
  own rows (the same response, model matrix columns, strata, offset, case
  weights, tie method and control settings), as \code{anova} of a
  \code{coxph} fit does with \code{coxph}; the first row is the
  log-likelihood at the initial values. With two or more fits (nested, on
  the same rows, with the same tie method), the fits are compared as they
  are, by survival's method. Neither is available for a fit with a robust
  variance, whose likelihood-ratio tests would assume independent rows.

  \code{deviance} is \eqn{-2} times the log partial likelihood at the
  estimates, the quantity that \code{extractAIC} and \code{step} compare.
  \code{df.residual} is \code{NULL}, as for a \code{coxph} fit: a Cox
  model has no residual degrees of freedom, and functions such as
  \code{car::Anova} and \code{car::linearHypothesis} take \code{NULL} to
  mean asymptotic (chi-squared) tests.

  Rows of case weight 0 have no part in a fit: the fit object leaves them
  out as a subset would (\code{n}, \code{y}, the residuals and linear
  predictors are those of the other rows), and \code{model.frame}, which
  survival's methods call to read the covariates again, is survival's
  model frame less those rows. (\code{coxph} refuses weights of 0;
  survival's methods, given such rows, would count their events in
  Efron's sums.)
}
\value{
  \code{anova}: a table of class \code{"anova"} with the log-likelihoods,
  the likelihood-ratio statistics, their degrees of freedom and p values.
  \code{deviance}: a number. \code{model.frame}: a data frame.
}
\seealso{\code{\link{cox_fit}}, \code{\link{summary.cox_fit}}.}
\examples{
lung <- na.omit(survival::lung[, c("time", "status", "age", "sex", "ph.ecog")])
fit <- cox_fit(Surv(time, status) ~ age + sex + ph.ecog, data = lung)
anova(fit)
anova(update(fit, . ~ . - ph.ecog), fit)
deviance(fit)
}
\keyword{survival}
\keyword{models}
