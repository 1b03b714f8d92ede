\name{summary.cox_fit}
\alias{summary.cox_fit}
\alias{print.summary.cox_fit}
\alias{print.cox_fit}
\alias{coef.cox_fit}
\alias{vcov.cox_fit}
\alias{logLik.cox_fit}
\alias{nobs.cox_fit}
\title{Methods for Cox model fits}
\description{
  Coefficients, covariance, log-likelihood and the printed summaries of a
  \code{\link{cox_fit}} result.
}
\usage{
\method{summary}{cox_fit}(object, conf.int = 0.95, \dots)
\method{print}{summary.cox_fit}(x, digits = max(getOption("digits") - 3L, 3L), \dots)
\method{print}{cox_fit}(x, digits = max(1L, getOption("digits") - 3L), \dots)
\method{coef}{cox_fit}(object, \dots)
\method{vcov}{cox_fit}(object, \dots)
\method{logLik}{cox_fit}(object, \dots)
\method{nobs}{cox_fit}(object, \dots)
}
\arguments{
  \item{object, x}{a \code{"cox_fit"} object, or for
    \code{print.summary.cox_fit} its summary.}
  \item{conf.int}{the level of the confidence intervals of the hazard ratios.}
  \item{digits}{significant digits to print.}
  \item{\dots}{passed on to \code{printCoefmat}, or unused.}
}
\details{
  \code{summary} gives the table of coefficients (estimate, hazard ratio
  \code{exp(coef)}, standard error, \eqn{z} and two-sided p value), the
  hazard ratios with their confidence intervals, and the likelihood-ratio,
  Wald and score tests of all coefficients against their initial values.
  \code{logLik} counts the estimable coefficients as degrees of freedom and
  the events as observations (the partial likelihood's sample size), which
  is also what \code{nobs} returns.
}
\value{
  \code{summary}: an object of class \code{"summary.cox_fit"} with
  components \code{coefficients}, \code{conf.int}, \code{logtest},
  \code{waldtest} and \code{sctest} (each test a vector of statistic,
  degrees of freedom and p value), \code{n}, \code{nevent},
  \code{loglik}, \code{iter} and \code{converged}.
  \code{coef}: the coefficients. \code{vcov}: their covariance matrix.
  \code{logLik}: an object of class \code{"logLik"}. \code{nobs}: the
  number of events. The print methods return their argument invisibly.
}
\seealso{\code{\link{cox_fit}}.}
\examples{
set.seed(2)
d <- data.frame(x = rnorm(200))
d$time <- rexp(200, exp(0.7 * d$x))
d$status <- rbinom(200, 1, 0.7)
fit <- cox_fit(Surv(time, status) ~ x, d)
coef(fit)
sqrt(diag(vcov(fit)))
logLik(fit)
summary(fit, conf.int = 0.9)
}
\keyword{survival}
