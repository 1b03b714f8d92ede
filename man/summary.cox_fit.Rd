\name{summary.cox_fit}
\alias{summary.cox_fit}
\alias{print.summary.cox_fit}
\alias{print.cox_fit}
\title{Printed summaries of Cox model fits}
\description{
  The coefficient table, hazard ratios with confidence intervals and tests
  of a \code{\link{cox_fit}} result. The other methods a fit has (from the
  survival package, for \code{"coxph"} fits) are listed in
  \code{\link{cox_fit}}, section \sQuote{Post-estimation}.
}
\usage{
\method{summary}{cox_fit}(object, conf.int = 0.95, \dots)
\method{print}{summary.cox_fit}(x, digits = max(getOption("digits") - 3L, 3L), \dots)
\method{print}{cox_fit}(x, digits = max(1L, getOption("digits") - 3L), \dots)
}
\arguments{
  \item{object, x}{a \code{"cox_fit"} object, or for
    \code{print.summary.cox_fit} its summary.}
  \item{conf.int}{the level of the confidence intervals of the hazard
    ratios: a single number strictly between 0 and 1 (anything else is an
    error).}
  \item{digits}{significant digits to print.}
  \item{\dots}{passed on to \code{printCoefmat}, or unused.}
}
\details{
  \code{summary} gives what \code{summary} of a \code{coxph} fit gives: the
  table of coefficients (estimate, hazard ratio \code{exp(coef)}, standard
  error, with a robust variance the model-based and the robust standard
  errors, \eqn{z} and two-sided p value), the hazard ratios with their
  confidence intervals (one row per coefficient, named after it), the
  likelihood-ratio, Wald and score tests of all coefficients against their
  initial values (and the robust score test with a robust variance),
  coxph's \eqn{R^2} measures and the concordance, computed when the summary
  is made (with strata, case weights or clusters this reads the fit's data
  again, as \code{concordance(fit)} does; where the data are gone, a
  warning says so and the summary has no concordance). The statistics are not rounded. The print methods show these,
  and whether the iteration ended without converging.
}
\value{
  \code{summary}: an object of class \code{"summary.cox_fit"} with
  components \code{coefficients}, \code{conf.int}, \code{logtest},
  \code{waldtest} and \code{sctest} (each test a vector of statistic,
  degrees of freedom and p value; \code{robscore} too with a robust
  variance), \code{rsq}, \code{concordance} (\code{C} and its standard
  error; \code{NULL} when there are no events or no coefficients, or the
  data are gone),
  \code{used.robust}, \code{n}, \code{nevent}, \code{loglik}, \code{iter}
  and \code{converged}. The print methods return their argument invisibly.
}
\seealso{\code{\link{cox_fit}}, \code{\link{anova.cox_fit}}.}
\examples{
set.seed(2)
d <- data.frame(x = rnorm(200))
d$time <- rexp(200, exp(0.7 * d$x))
d$status <- rbinom(200, 1, 0.7)
fit <- cox_fit(Surv(time, status) ~ x, d)
fit
summary(fit, conf.int = 0.9)
}
\keyword{survival}
