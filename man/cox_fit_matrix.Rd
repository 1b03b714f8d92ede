\name{cox_fit_matrix}
\alias{cox_fit_matrix}
\title{Fit a Cox model to a covariate matrix}
\description{
  The fitter of \code{\link{cox_fit}} without the formula: a Cox
  proportional-hazards model fitted to a numeric covariate matrix and the
  times and statuses of its rows, as \code{survival::coxph.fit} is to
  \code{coxph} and \code{glm.fit} to \code{glm}. It skips the model frame
  and the model matrix, and returns the fit's numbers only.
}
\usage{
cox_fit_matrix(x, time, status, strata = NULL, offset = NULL, weights = NULL,
               ties = "efron", init = NULL, control = cox_control(),
               nocenter = c(-1, 0, 1), start = NULL)
}
\arguments{
  \item{x}{a numeric matrix of covariates, one row per observation (a
    vector is one covariate); no intercept column. Unnamed columns are named
    \code{x1}, \code{x2}, \ldots as \code{lm.fit} names them. \code{x} is
    read, not copied: the fit's one copy of it is sorted by time.}
  \item{time}{the observed times, finite and not missing.}
  \item{status}{0 (censored) or 1 (event), numeric or logical.}
  \item{strata}{\code{NULL} or a vector or factor giving each row's stratum
    (no missing values); each stratum has its own baseline hazard.}
  \item{offset}{\code{NULL} or one finite number per row, added to the
    linear predictor with coefficient 1.}
  \item{weights}{\code{NULL} or non-negative case weights; rows of weight 0
    have no part in the fit.}
  \item{ties}{\code{"efron"} or \code{"breslow"}: how tied event times are
    handled, as in \code{cox_fit}.}
  \item{init}{\code{NULL} (all 0) or initial values of the coefficients.}
  \item{nocenter}{the values of the columns that are not centred in
    \code{means} and the linear predictors, as in \code{cox_fit};
    \code{NULL} centres every column, as \code{coxph.fit} does by
    default.}
  \item{control}{settings from \code{\link{cox_control}} (or survival's
    \code{coxph.control}); with
    \code{timefix} (the default) times that differ only by rounding error
    are merged, as \code{cox_fit} and \code{coxph} merge them.}
  \item{start}{\code{NULL} for right-censored data, or for
    counting-process data the start of each row's interval
    \eqn{(start, time]}: finite, below \code{time} in every row. The fit is then that of \code{cox_fit} on
    \code{Surv(start, time, status)}, as \code{survival::agreg.fit} is
    to \code{coxph}: the risk set at an event time \eqn{t} is every row
    of its stratum with \eqn{start < t \le time}. The means are then, as
    \code{coxph} gives them for such data, not weighted.}
}
\details{
  The arguments are checked as the package's other functions check theirs,
  and the fit is the one \code{cox_fit} makes of the same model: rows
  sorted by time within strata, covariates centred, and Newton-Raphson with
  step-halving, each point costing one pass over the rows that gives the
  log-likelihood, score and information together, all strata at once.
  Tied times are grouped within each stratum by Breslow's or Efron's
  method without extra rows.

  Covariates that are constant, carry no information, or are collinear
  with earlier ones get an \code{NA} coefficient with a warning, as in
  \code{cox_fit}. There is no robust variance (give \code{cluster()} to
  \code{cox_fit} for it).
}
\value{A list with
  \item{n, nevent}{the number of rows and of events (of positive weight);}
  \item{coefficients}{the estimates, \code{NA} for those not estimable;}
  \item{var}{their estimated covariance matrix, the inverse of the
    information at the estimates (0 in the row and column of an \code{NA}
    coefficient);}
  \item{loglik}{the log partial likelihood at \code{init} and at the
    estimates;}
  \item{score, wald.test}{the score and Wald statistics of the hypothesis
    that the coefficients equal \code{init};}
  \item{iter, converged}{the number of iterations and whether the iteration
    converged (a warning says when it did not);}
  \item{means, linear.predictors}{the covariate means (0 for a column of
    values in \{-1, 0, 1\}, as in \code{coxph}) and the rows' linear
    predictors centred at them, the offset included as given;}
  \item{residuals}{the martingale residuals of the rows (named by the rows
    of \code{x}, if it has row names; \code{NaN} for rows of weight 0);}
  \item{method}{the tie method;}
  \item{first, info}{with \code{start}, as in \code{agreg.fit}: the score
    at the estimates and the iteration's summary (see \code{\link{cox_fit}}).}
  All but \code{n}, \code{nevent}, \code{wald.test} and \code{converged} are those of
  \code{coxph.fit}, with the same meaning. Without covariates (\code{x}
  of no columns) the list is \code{coxph.fit}'s null fit: \code{loglik}
  once, and no coefficients, variance, tests, iterations or means.
}
\seealso{\code{\link{cox_fit}} for the formula interface and survival's
  methods on the fit; \code{survival::coxph.fit}.}
\examples{
library(survival)
d <- lung[complete.cases(lung[, c("inst", "age", "sex", "ph.ecog")]), ]
x <- as.matrix(d[, c("age", "sex", "ph.ecog")])
fit <- cox_fit_matrix(x, d$time, d$status == 2)
fit$coefficients
sqrt(diag(fit$var))

# the same as coxph.fit on the same matrix
ref <- coxph.fit(x, Surv(d$time, d$status), strata = NULL, offset = NULL, init = NULL,
                 control = coxph.control(), weights = NULL, method = "efron",
                 rownames = NULL)
all.equal(fit$coefficients, ref$coefficients)

# strata and Breslow's method
cox_fit_matrix(x, d$time, d$status == 2, strata = d$inst, ties = "breslow")$coefficients
}
\keyword{survival}
\keyword{models}
