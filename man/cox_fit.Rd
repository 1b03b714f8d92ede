\name{cox_fit}
\alias{cox_fit}
\title{Fit a Cox proportional-hazards model}
\description{
  Fits a Cox proportional-hazards model to right-censored survival data by
  Newton-Raphson with step-halving on the package's likelihood kernels. The
  result has the methods R users know from \code{survival::coxph}.
}
\usage{
cox_fit(formula, data, subset, na.action, init, control = cox_control())
}
\arguments{
  \item{formula}{a model formula with a \code{Surv(time, status)} response
    (from the survival package; it need not be attached) and covariates on
    the right. Factors enter through their contrasts as in \code{lm()}.
    \code{offset()} terms add a fixed term to the linear predictor, and
    \code{strata()} terms fit a separate baseline hazard per stratum. A
    \code{.} stands for the columns of \code{data} other than those of the
    response and of the \code{strata()} and \code{offset()} terms. The
    other special terms of \code{coxph} (\code{cluster()},
    \code{frailty()}, \code{ridge()}, \code{pspline()}, \code{tt()}) are
    not supported and stop with an error.}
  \item{data}{a data frame holding the variables of the formula.}
  \item{subset}{an optional expression selecting the rows to use.}
  \item{na.action}{what to do with rows holding missing values; by default
    \code{getOption("na.action")}, usually \code{na.omit}.}
  \item{init}{initial values of the coefficients; zeros by default.}
  \item{control}{a list of settings as made by \code{\link{cox_control}}.}
}
\details{
  Within each stratum the rows are sorted by time, with events before
  censored rows at equal times and otherwise in the order of the data (a
  row censored at \eqn{t} is at risk at \eqn{t}). The log-likelihood,
  score and information of the strata add up. On data without tied event
  times (ties between an event and censored rows are fine) the fit is that
  of \code{coxph(..., ties = "breslow")}. Tied event times are not grouped:
  each tied event keeps only the later tied rows in its risk set, so with
  tied event times the estimates depend on the order of the rows, and a
  warning says that the result differs from Breslow's method.

  From the initial values, each iteration tries the full Newton step; when
  the log-likelihood falls, the step is halved (and the try counted as an
  iteration). The iteration stops when a full step changes the
  log-likelihood by a relative amount of at most \code{control$eps}, and
  warns when this does not happen within \code{control$iter.max}
  iterations. A coefficient whose Newton step is still large when the
  log-likelihood has levelled off (as with perfectly separated data) is
  reported in a warning as possibly infinite.

  Covariates that are not estimable get the coefficient \code{NA}, with a
  warning that says why: constant ones, ones that carry no information
  (constant within every risk set, as a covariate constant within strata
  is) and ones collinear with earlier columns. So does every covariate when
  there are no events.

  Covariates are centred internally (not scaled), which leaves the partial
  likelihood unchanged and keeps the exponentials of the linear predictors
  in range. Each iteration costs two passes over the data.
}
\value{An object of class \code{"cox_fit"}: a list with
  \item{coefficients}{the estimates, \code{NA} for those not estimable;}
  \item{var}{their estimated covariance matrix, the inverse of the
    information at the estimates;}
  \item{loglik}{the log partial likelihood at \code{init} and at the estimates;}
  \item{score, wald.test}{the score and Wald statistics of the hypothesis
    that the coefficients equal \code{init};}
  \item{iter, converged}{the number of iterations and whether the iteration
    converged;}
  \item{n, nevent}{the number of rows used and of events;}
  \item{aliased}{which coefficients are not estimable;}
  \item{means}{the covariate means;}
  \item{call, terms, assign, contrasts, xlevels, na.action, control}{the
    model's description, as for other model fits.}
  See the section \sQuote{Post-estimation} for the methods.
}
\section{Post-estimation}{
  A \code{"cox_fit"} object also has class \code{"coxph"} and holds every
  component that survival's methods for \code{coxph} fits read, with the
  same meaning as in a \code{coxph(x = FALSE)} fit: \code{coefficients},
  \code{var}, \code{loglik}, \code{score}, \code{wald.test}, \code{iter},
  \code{means} (coxph's: the column means, 0 for columns whose values all
  lie in \{-1, 0, 1\}), \code{linear.predictors} (centred at
  \code{means}), \code{residuals} (the martingale residuals, from the
  baseline hazard of the tie method with case weights and strata),
  \code{method}, \code{n}, \code{nevent}, \code{y}, \code{terms},
  \code{formula}, \code{assign}, \code{xlevels}, \code{contrasts},
  \code{call}, \code{timefix}, and when present \code{na.action},
  \code{offset} and \code{weights}. The concordance is not stored; it is
  computed when asked for. Like those of a \code{coxph} fit, the methods
  that need the covariates (model matrix, strata, case weights) read them
  again through \code{model.frame(fit)}, which evaluates the call's
  \code{data}, \code{subset} and \code{na.action} where the formula was
  made; they fail, as for \code{coxph}, when the data are no longer there.
  Every function below gives what it gives for the \code{coxph} fit of the
  same model.
  \describe{
    \item{\code{print}, \code{summary}}{the coefficient table and the
      tests, by this package's methods (\code{\link{summary.cox_fit}}),
      which also report an iteration that did not converge.}
    \item{\code{coef}, \code{vcov}, \code{confint}, \code{logLik},
      \code{AIC}, \code{BIC}, \code{nobs}, \code{extractAIC}}{survival's
      and R's methods: \code{logLik} counts the estimable coefficients as
      degrees of freedom and the events as observations, which is also
      what \code{nobs} returns and what \code{BIC} uses;
      \code{vcov(fit, complete = FALSE)} leaves out the coefficients that
      are \code{NA}.}
    \item{\code{fitted}, \code{residuals}}{survival's: \code{fitted} gives
      the linear predictors; \code{residuals} the martingale (stored),
      deviance, score, Schoenfeld, scaled Schoenfeld, dfbeta and dfbetas
      residuals (computed when asked for).}
    \item{\code{deviance}, \code{df.residual}}{this package's
      (\code{\link{anova.cox_fit}}): \eqn{-2} log partial likelihood, and
      an error (a Cox model has no residual degrees of freedom).}
    \item{\code{predict}}{survival's, with \code{type = "lp"},
      \code{"risk"}, \code{"expected"}, \code{"terms"} or
      \code{"survival"}, \code{se.fit} and \code{newdata}.}
    \item{\code{survfit}, \code{basehaz}}{survival's: the survival curves
      of the fit, at the covariate means or for the rows of
      \code{newdata}, and the baseline cumulative hazard.}
    \item{\code{cox.zph}, \code{concordance}}{survival's tests of
      proportional hazards and concordance.}
    \item{\code{model.frame}, \code{model.matrix}, \code{terms},
      \code{formula}}{survival's: the model matrix has no intercept column
      and no columns for \code{strata()} terms.}
    \item{\code{anova}}{this package's (\code{\link{anova.cox_fit}}): for
      one fit, the terms added in turn, each model refitted with
      \code{cox_fit}; for two or more nested fits, survival's comparison.}
    \item{\code{update}, \code{drop1}, \code{add1}, \code{step}}{R's
      methods, which evaluate the fit's call again and so refit with
      \code{cox_fit}.}
  }
}
\seealso{\code{\link{cox_control}}, \code{\link{summary.cox_fit}}, \code{\link{anova.cox_fit}},
  \code{\link{cox_loglik}}.}
\examples{
set.seed(1)
n <- 500
d <- data.frame(age = rnorm(n), arm = factor(sample(c("a", "b"), n, TRUE)),
                centre = sample(1:3, n, TRUE))
event <- rexp(n, exp(0.5 * d$age - 0.3 * (d$arm == "b")))
censor <- rexp(n, 0.5)
d$time <- pmin(event, censor)
d$status <- as.numeric(event <= censor)

fit <- cox_fit(Surv(time, status) ~ age + arm + strata(centre), data = d)
fit
summary(fit)
}
\keyword{survival}
\keyword{models}
