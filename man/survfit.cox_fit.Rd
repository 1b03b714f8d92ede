\name{survfit.cox_fit}
\alias{survfit.cox_fit}
\alias{predict.cox_fit}
\title{Survival curves and expected events of Cox model fits}
\description{
  The survival curves of a \code{\link{cox_fit}} result, with the values
  and the layout of survival's \code{survfit} for \code{coxph} fits (a
  \code{"survfitcox"} object), computed in compiled code in time linear in
  the number of rows; \code{basehaz} reads them. \code{predict} gives the
  expected number of events of the fit's own rows from what the fit keeps.
  What these do not cover is left to survival's methods, which give the
  same values.
}
\usage{
\method{survfit}{cox_fit}(formula, newdata, se.fit = TRUE, conf.int = 0.95,
  individual = FALSE, stype = 2, ctype, conf.type = c("log", "log-log", "plain",
  "none", "logit", "arcsin"), censor = TRUE, start.time, id, influence = FALSE,
  na.action = stats::na.pass, type, \dots)

\method{predict}{cox_fit}(object, newdata, type = c("lp", "risk", "expected",
  "terms", "survival"), se.fit = FALSE, na.action = stats::na.pass,
  terms = names(object$assign), collapse, reference = c("strata", "sample",
  "zero"), \dots)
}
\arguments{
  \item{formula, object}{a \code{"cox_fit"} object.}
  \item{newdata}{a data frame (or a named numeric vector) of covariate
    values, a curve for each row; missing: one curve at the fit's
    covariate means.}
  \item{se.fit}{whether to compute the standard errors (and confidence
    limits) of the curves; for \code{predict}, of the predictions.}
  \item{conf.int}{the level of the confidence limits.}
  \item{stype, ctype}{as for survival's method: \code{stype = 2} the curve
    \eqn{\exp(-H)}{exp(-H)}, \code{ctype} 1 Breslow's (Nelson-Aalen's)
    cumulative hazard, 2 Efron's; by default that of the fit's tie method.}
  \item{conf.type}{the transform of the confidence limits.}
  \item{censor}{whether the curves keep the times with censored rows only.}
  \item{individual, start.time, id, influence, type, terms, reference}{as
    for survival's methods.}
  \item{na.action}{the missing-value action for \code{newdata}; when not
    given, \code{model.frame}'s default, as for survival's method.}
  \item{collapse}{a vector with one value per row, giving the groups
    (for instance the subjects) within which the expected events are summed.}
  \item{\dots}{unused.}
}
\details{
  The baseline hazard is formed in one backward sweep over the fit's rows,
  sorted by stratum and time: the weight at risk, the events and censored
  rows of each time, the steps of the cumulative hazard and of its
  variance by Breslow's or Efron's method, and, for the standard errors,
  the covariate sums of the risk sets (each covariate read once, in the
  rows' own order). The response is the one the fit keeps; the covariates
  and strata are read again from the data (through
  \code{model.frame(object)}) only where the curve needs them and the fit
  does not keep them.

  Left to survival's \code{survfit.coxph}: fits of \code{(start, stop]}
  data, fits with interaction or \code{tt()} terms, \code{stype = 1}
  (Kalbfleisch-Prentice curves), the \code{type}, \code{start.time},
  \code{id} and \code{individual} arguments, and \code{newdata} for a
  model with strata or an offset.

  \code{predict} with \code{type = "expected"} or \code{"survival"} for
  the fit's own rows, without standard errors, is the status less the
  martingale residual (and its \code{exp(-expected)}), as survival's
  method takes it, with \code{na.action} and \code{collapse} applied as
  there; every other prediction is survival's \code{predict.coxph}.
}
\value{
  A \code{"survfitcox"} object with survival's components (\code{n},
  \code{time}, \code{n.risk}, \code{n.event}, \code{n.censor},
  \code{strata}, \code{surv}, \code{cumhaz}, \code{std.err},
  \code{std.chaz}, \code{logse}, \code{lower}, \code{upper},
  \code{conf.type}, \code{conf.int}, \code{call}); for \code{predict},
  survival's vector of predictions.
}
\seealso{\code{\link{cox_fit}}; survival's \code{survfit.coxph},
  \code{basehaz} and \code{predict.coxph}.}
\examples{
lung <- na.omit(survival::lung[, c("time", "status", "age", "sex", "ph.ecog")])
fit <- cox_fit(Surv(time, status) ~ age + sex + ph.ecog, data = lung)
curves <- survival::survfit(fit, newdata = data.frame(age = 60, sex = 1:2, ph.ecog = 1))
summary(curves, times = c(180, 365))
head(survival::basehaz(fit))
head(predict(fit, type = "expected"))
}
\keyword{survival}
\keyword{models}
