\name{anova.cox_fit}
\alias{anova.cox_fit}
\alias{deviance.cox_fit}
\alias{df.residual.cox_fit}
\title{Analysis of deviance, deviance and residual degrees of freedom of Cox model fits}
\description{
  The methods of a \code{\link{cox_fit}} result that survival's methods for
  \code{"coxph"} fits would not give rightly: the sequential analysis of
  deviance of one fit (survival's refits with \code{coxph}), and
  \code{deviance} and \code{df.residual} (\code{NULL} for a \code{coxph}
  fit).
}
\usage{
\method{anova}{cox_fit}(object, \dots, test = "Chisq")
\method{deviance}{cox_fit}(object, \dots)
\method{df.residual}{cox_fit}(object, \dots)
}
\arguments{
  \item{object}{a \code{"cox_fit"} object.}
  \item{\dots}{for \code{anova}, further fits to compare with
    \code{object}; unused otherwise.}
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
  A Cox model has no residual degrees of freedom (its partial likelihood is
  not a sum over residuals), so \code{df.residual} stops with an error that
  says so rather than returning \code{NULL}.
}
\value{
  \code{anova}: a table of class \code{"anova"} with the log-likelihoods,
  the likelihood-ratio statistics, their degrees of freedom and p values.
  \code{deviance}: a number.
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
