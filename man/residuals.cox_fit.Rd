\name{residuals.cox_fit}
\alias{residuals.cox_fit}
\title{Residuals of Cox model fits}
\description{
  The residuals of a \code{\link{cox_fit}} result, with the values and the
  layout of survival's \code{residuals} for \code{coxph} fits. The score
  residuals, and the \code{"dfbeta"}, \code{"dfbetas"}, \code{"schoenfeld"}
  and \code{"scaledsch"} residuals made from the same sweep, are computed in
  compiled code in time linear in the number of rows; the other types are
  survival's.
}
\usage{
\method{residuals}{cox_fit}(object, type = c("martingale", "deviance", "score", "schoenfeld",
  "dfbeta", "dfbetas", "scaledsch", "partial"), collapse = FALSE,
  weighted = (type \%in\% c("dfbeta", "dfbetas")), \dots)
}
\arguments{
  \item{object}{a \code{"cox_fit"} object.}
  \item{type}{the type of residual, as for survival's method.}
  \item{collapse}{a vector with one value per row of the data, giving the
    groups (for instance the subjects) within which the residuals are
    summed; \code{FALSE} for none.}
  \item{weighted}{whether to multiply the residuals by the case weights.}
  \item{\dots}{unused.}
}
\details{
  The score residuals are formed over the fit's rows in two passes, the
  risk-set sums of each time accumulated from the last time back and the
  cumulative hazard and its covariate-weighted sums forward, with
  Breslow's or Efron's handling of tied times, case weights and strata, so
  that their cost is that of a pass of the fit. The covariates are read
  again from the data (through \code{model.frame(object)}) unless the fit
  keeps them. \code{"dfbeta"} is the score residuals times the model-based
  variance, \code{"dfbetas"} the same scaled by the standard errors;
  \code{"schoenfeld"} has a row per event, named by its time, and
  \code{"scaledsch"} is it scaled by the variance and the number of events
  and shifted by the coefficients, as survival gives them for
  \code{cox.zph}. The robust variance of a fit with clusters
  (\code{\link{cox_fit}}) is made from the same sums, within clusters.
  On (start, stop] data the score residuals (and so \code{"dfbeta"},
  \code{"dfbetas"} and the robust variance) come from one backward sweep
  over the event times, each row's residual formed when the sweep passes
  its start; the Schoenfeld types of such fits are survival's.
}
\value{
  A vector (one coefficient, or the martingale, deviance and partial
  types' vectors) or a matrix with a row per row of the data (per event
  for the Schoenfeld types; per group with \code{collapse}), with
  \code{NA} rows for rows left out by \code{na.action = na.exclude}.
}
\seealso{\code{\link{cox_fit}}; survival's \code{residuals.coxph} and
  \code{cox.zph}.}
\examples{
lung <- na.omit(survival::lung[, c("time", "status", "age", "sex", "ph.ecog")])
fit <- cox_fit(Surv(time, status) ~ age + sex + ph.ecog, data = lung)
head(residuals(fit, type = "dfbeta"))
head(residuals(fit, type = "schoenfeld"))
}
\keyword{survival}
\keyword{models}
