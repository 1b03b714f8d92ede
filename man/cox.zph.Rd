\name{cox.zph}
\alias{cox.zph}
\alias{cox.zph.cox_fit}
\alias{cox.zph.default}
\title{Test the proportional hazards assumption of a Cox fit}
\description{
  survival's test of proportional hazards (\code{survival::cox.zph}), made a
  generic function: for a \code{\link{cox_fit}} result the test's
  information comes from compiled code, in time linear in the number of
  rows, and the result is the object survival's function returns for the
  \code{coxph} fit of the same model; every other fit goes to
  \code{survival::cox.zph}.
}
\usage{
cox.zph(fit, transform = "km", terms = TRUE, singledf = FALSE, global = TRUE)
\method{cox.zph}{cox_fit}(fit, transform = "km", terms = TRUE, singledf = FALSE,
  global = TRUE)
\method{cox.zph}{default}(fit, transform = "km", terms = TRUE, singledf = FALSE,
  global = TRUE)
}
\arguments{
  \item{fit}{a Cox model fit: a \code{"cox_fit"} object, or any fit that
    \code{survival::cox.zph} takes.}
  \item{transform}{the function of time g(t) along which each coefficient
    is tested for a trend: \code{"km"} (one minus the Kaplan-Meier estimate
    of all rows, just before the time), \code{"rank"}, \code{"identity"},
    \code{"log"}, or a function of the vector of times returning one number
    per time.}
  \item{terms}{test each term of the model as a whole (\code{TRUE}) or each
    column of the model matrix on its own.}
  \item{singledf}{with \code{terms}, test a term of several columns along
    its linear predictor, with one degree of freedom.}
  \item{global}{add the test of all terms together.}
}
\details{
  The test is the score test of the coefficients of x g(t) added to the
  model, the fit's coefficients held (Grambsch and Therneau, 1994). For a
  \code{cox_fit} of right-censored rows the information of that larger
  model is formed in one sweep over the fit's rows in its order, with
  Breslow's or Efron's handling of tied times, case weights, strata and
  offsets, and the Schoenfeld residuals in another; the covariates are read
  again from the data (through \code{model.frame(fit)}) unless the fit keeps
  them. Fits without coefficients, with \code{tt()} terms or of
  \code{(start, stop]} rows go to \code{survival::cox.zph}, as do fits of
  other classes.

  The package masks survival's \code{cox.zph} when it is attached after
  survival; \code{survival::cox.zph(fit)} still takes a \code{cox_fit}
  and gives the same result, at the cost of survival's own code.
}
\value{
  An object of class \code{"cox.zph"}, as survival's: \code{table} (the
  chi-square statistics, degrees of freedom and p-values), \code{x} (the
  transformed times of the events), \code{time}, \code{strata} (for
  stratified fits), \code{y} (the scaled Schoenfeld residuals, \code{NA}
  where a covariate is constant within the event's stratum), \code{var},
  \code{transform} and \code{call}. survival's \code{print}, \code{plot}
  and \code{[} methods read it.
}
\references{
  Grambsch, P. M. and Therneau, T. M. (1994). Proportional hazards tests
  and diagnostics based on weighted residuals. \emph{Biometrika} 81,
  515--526.
}
\seealso{\code{\link{cox_fit}}, \code{\link{residuals.cox_fit}};
  survival's \code{cox.zph}.}
\examples{
lung <- na.omit(survival::lung[, c("time", "status", "age", "sex", "ph.ecog")])
fit <- cox_fit(Surv(time, status) ~ age + sex + ph.ecog, data = lung)
cox.zph(fit)
cox.zph(fit, transform = "identity", terms = FALSE)
}
\keyword{survival}
\keyword{models}
