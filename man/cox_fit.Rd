\name{cox_fit}
\alias{cox_fit}
\title{Fit a Cox proportional-hazards model}
\description{
  Fits a Cox proportional-hazards model to right-censored or
  counting-process survival data by Newton-Raphson with step-halving on the
  package's likelihood kernels. The
  result has the methods R users know from \code{survival::coxph}.
}
\usage{
cox_fit(formula, data, weights, subset, na.action, init, control,
        ties = c("efron", "breslow"), singular.ok = TRUE, robust, model = FALSE,
        x = FALSE, y = TRUE, tt, method = ties, id, cluster, istate, statedata,
        nocenter = c(-1, 0, 1), \dots)
}
\arguments{
  \item{formula}{a model formula with a right-censored
    \code{Surv(time, status)} or a counting-process
    \code{Surv(start, stop, event)} response (from the survival package;
    it need not be attached) and covariates on the right. Factors enter through
    their contrasts as in \code{lm()}. \code{offset()} terms add a fixed
    term to the linear predictor, \code{strata()} terms fit a separate
    baseline hazard per stratum, and a \code{cluster()} term names groups
    of correlated rows for the robust variance. A \code{.} stands for the
    columns of \code{data} other than those of the response and of the
    \code{strata()} and \code{offset()} terms. A \code{strata()} term may
    appear in an interaction, as in \code{age * strata(sex)} or
    \code{strata(sex):age}: the interaction's columns are coded as
    \code{coxph} codes them (one slope per stratum, named as
    \code{model.matrix} names them), and the strata still have a baseline
    hazard each. An \code{offset()} may be a vector or a one-column
    matrix. The other special terms of \code{coxph} are refused (see
    \sQuote{What cox_fit does not fit}).}
  \item{data}{a data frame holding the variables of the formula.}
  \item{weights}{optional case weights, as for \code{coxph}: a row of
    weight \eqn{w} counts as \eqn{w} rows in its event term and in every
    risk set. Rows of weight 0 are left out of the fit; negative, missing
    (under \code{na.action = na.pass}) or infinite weights are errors.}
  \item{subset}{an optional expression selecting the rows to use.}
  \item{na.action}{what to do with rows holding missing values; by default
    \code{getOption("na.action")}, usually \code{na.omit}. With
    \code{na.pass}, a missing value in the response or in a
    \code{strata()} variable stops with an error that names it.}
  \item{init}{initial values of the coefficients; zeros by default.}
  \item{control}{a list of settings as made by \code{\link{cox_control}}
    or by survival's \code{coxph.control}; its setting \code{outer.max},
    which serves only penalised fits, is accepted and ignored, as
    \code{coxph} ignores it on a model without penalised terms. By default
    \code{cox_control()}, with the settings given as further arguments.}
  \item{ties}{how tied event times are handled: \code{"efron"} (the
    default, as in \code{coxph}) or \code{"breslow"}, or the start of
    one (\code{"bre"}), as \code{coxph} matches it. Both are exact.
    \code{"exact"} is refused.}
  \item{method}{the old name of \code{ties}, as in \code{coxph}; when
    both are given they must agree.}
  \item{singular.ok}{if \code{FALSE}, a covariate that is not estimable
    (coefficient \code{NA}) is an error instead of a warning, as in
    \code{coxph}.}
  \item{model, x, y}{whether the fit keeps the model frame
    (\code{fit$model}), the model matrix (\code{fit$x}, with the strata in
    \code{fit$strata}) and the response (\code{fit$y}), as \code{coxph}
    keeps them. Packages that read \code{fit$x}, such as
    riskRegression's \code{predictRisk}, need \code{x = TRUE}, as for
    \code{coxph}.}
  \item{id}{optional subject ids, evaluated in \code{data}: as in
    \code{coxph}, without \code{cluster} the subjects are the clusters of
    the robust variance, which is the default when a subject has more than
    one event.}
  \item{nocenter}{the values of the columns that are not centred: a
    covariate all of whose values are among them has mean 0 in
    \code{fit$means} (and so in the linear predictors), as in
    \code{coxph}; \code{NULL} centres every covariate. The fit itself does
    not depend on it.}
  \item{tt}{the transforms of the \code{tt()} terms of the formula, as in
    \code{coxph}: one function (for every term) or a list of one per
    term, each called as \code{f(x, t, riskset, weights)} on the expanded
    data (see Details) and returning the covariate's value for each of its
    rows. Without it, \code{coxph}'s default: the ranks of \code{x} within
    each risk set, \eqn{(r - 1/2) / (m + 1/2 - r)} for rank \eqn{r} of
    \eqn{m}.}
  \item{istate, statedata}{\code{coxph}'s arguments for multi-state
    models, which \code{cox_fit} does not fit: given, they stop with an
    error.}
  \item{\dots}{settings of \code{\link{cox_control}} (or
    \code{coxph.control}) given one by one, as \code{iter.max = 0} or
    \code{eps = 1e-8}, their names partially matched as \code{coxph}
    matches them; not together with \code{control}.}
  \item{robust}{whether to report the robust (sandwich) variance: by
    default \code{TRUE} when the formula has a \code{cluster()} term or
    the weights are not all whole numbers, as in \code{coxph}.}
  \item{cluster}{optional cluster ids, evaluated in \code{data}: the same as
    a \code{cluster()} term. The call of the fit records a \code{cluster()}
    term this way, with the formula without it, as \code{coxph} does, so
    that \code{update(fit, . ~ . + cluster(g))} of a fit made with
    \code{cluster = g} is the same fit; given different clusters both
    ways, the argument is taken and the term ignored, with a warning, as
    in \code{coxph}.}
}
\details{
  Within each stratum the rows are sorted by time. Rows with equal times
  form a group at that time: with Breslow's method every event of the
  group has the whole group (and every later row) in its risk set; with
  Efron's, the \eqn{k}-th of \eqn{d} tied events (\eqn{k = 0, \dots, d-1})
  has a risk set from which \eqn{k/d} of the group's events' weight is
  taken away. The fit is that of \code{coxph(..., ties = ties)}, with the
  same strata, offsets, case weights and clusters. Times that differ only
  by rounding error are merged first, as \code{coxph} merges them (with
  survival's \code{aeqSurv()}; \code{cox_control(timefix = FALSE)} turns
  this off), so the same data give the same ties. The groups of tied
  times, the case weights and the strata are taken by the fit's pass over
  the sorted rows as they are: neither method adds rows.

  Counting-process data, \code{Surv(start, stop, event)}, describe each
  row as an interval \eqn{(start, stop]}: the risk set at an event time
  \eqn{t} of a stratum is every row of the stratum with
  \eqn{start < t \le stop}. This is how time-varying covariates (data
  built with \code{tmerge} or \code{survSplit}), delayed entry (left
  truncation) and recurrent events (Andersen-Gill, with
  \code{cluster(id)}) are fitted, with everything the right-censored fit
  takes (both tie methods, weights, strata, offsets, clusters,
  \code{robust}, \code{init}, \code{control}), and the fit is that of
  \code{coxph} on the same data. Near-equal times are merged over the
  starts and stops together, as \code{aeqSurv()} merges them; an interval
  that merging leaves empty is an error. Each iteration is one sweep over
  the event times of each stratum from the last down, rows entering the
  risk-set sums at their stop and leaving at their start (two orders of the
  rows, made once per fit); rows whose interval holds no event time take no
  part. The sums are kept to about twice double precision (compensated
  sums, restarted where the risk set empties and formed again from the rows
  at risk where the rows that left outweigh those that remain by 2^20), so
  that long follow-up split into many intervals or large coefficients do
  not cost digits through cancellation. The means (and so the linear
  predictors' centre) are, as \code{coxph}'s for such data, not weighted.

  With \code{robust = TRUE} (or a \code{cluster()} term) the variance is
  \code{coxph}'s sandwich estimate: the sum over clusters (each row its own
  cluster without \code{cluster()}) of the products of the dfbeta
  residuals summed within the cluster, the score residuals summed within
  clusters in compiled code in one sweep over the rows
  (\code{\link{residuals.cox_fit}}). The model-based variance is kept
  as \code{naive.var}, and the Wald test uses the robust variance.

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
  there are no events. Estimability is judged on the covariates scaled to
  unit spread, so that their units do not matter; a covariate too large, or
  varying too little, for its information to be formed in double precision
  stops with an error that names it.

  Covariates are centred internally (not scaled), which leaves the partial
  likelihood unchanged and keeps the exponentials of the linear predictors
  in range. Each iteration costs one pass over the data, which gives the
  log-likelihood, score and information together, all strata at once.
  \code{cox_fit} builds the model frame and the model matrix and fits them
  with the code of \code{\link{cox_fit_matrix}}.
}
\section{Time-transformed covariates}{
  A \code{tt(x)} term is a covariate whose value for a row at event time
  \eqn{t} is \eqn{f(x, t)}, with \eqn{f} given by \code{tt}. It is fitted
  as \code{coxph} fits it: the data are expanded so that each row appears
  once for every event time of its stratum at which it is at risk
  (\eqn{start < t \le stop}), as a right-censored row at time \eqn{t}
  with its event there or not; the transforms are evaluated on the
  expansion (\code{x} the rows' values, \code{t} their event times,
  \code{riskset} the event time's number, \code{weights} the case weights),
  and the expansion is fitted with each event time its own stratum. The
  fit's \code{y}, \code{linear.predictors}, \code{residuals} (and, with
  \code{x = TRUE}, \code{x} and \code{strata}, the event time's number)
  are those of the expanded rows, as in \code{coxph}; \code{n} counts the
  rows of the data.

  Cost: the expansion has one row per (row, event time at risk) pair,
  up to \eqn{n} times the number of event times (the 227 rows of \code{lung} with
  \code{ph.ecog} become 15,809), so memory and time grow with \eqn{n} times the number of event
  times. For a transform that changes only at a few times, splitting the
  data there with \code{survSplit()} is far smaller.

  \code{print} and \code{summary} work on these fits; \code{anova} of one
  fit is refused (its sub-models would be refitted on the rows as read,
  not expanded), and \code{model = TRUE} is an error, as in \code{coxph}.
  Methods that re-read the data through \code{model.frame(fit)}
  (\code{predict} with \code{newdata}, \code{survfit}, \code{cox.zph})
  are not adapted to \code{tt()} terms. On stratified (start, stop] data the risk sets are kept to
  their strata (survival 3's \code{coxph} takes other strata's rows into
  them there).
}
\section{What cox_fit does not fit}{
  What \code{coxph} fits and \code{cox_fit} does not stops with an error
  that names it and says what to use instead:
  \itemize{
    \item penalised terms, \code{frailty()}, \code{ridge()} and
      \code{pspline()}: use \code{survival::coxph()};
    \item \code{ties = "exact"}: use \code{"efron"} (the closest),
      \code{"breslow"}, or \code{coxph(ties = "exact")};
    \item multi-state models (a \code{Surv()} response whose event is a
      factor, a list of formulas, \code{istate}, \code{statedata}): use
      \code{coxph()}, or fit each transition as a right-censored model;
    \item other types of censoring (left, interval): the response must be
      right-censored or counting-process data.
  }
  And \code{cox_control(threads =)} speeds up right-censored fits only:
  a fit on counting-process data runs on one thread.
}
\value{An object of class \code{c("cox_fit", "coxph")} (\code{c("cox_fit",
  "coxph.null", "coxph")} for a model without coefficients): a list with
  \item{coefficients}{the estimates, \code{NA} for those not estimable
    (with \code{iter.max = 0}, \code{init} itself, all the components
    being those at \code{init}, as in \code{coxph});}
  \item{var}{their estimated covariance matrix, the inverse of the
    information at the estimates; the row and column of a coefficient
    that is \code{NA} are 0, as in \code{coxph};}
  \item{loglik}{the log partial likelihood at \code{init} and at the
    estimates. A model without coefficients (\code{~ 1}, only
    \code{offset()} or \code{strata()} terms) has it once, and no
    \code{coefficients}, \code{var}, \code{score}, \code{wald.test},
    \code{iter}, \code{converged}, \code{aliased} or \code{means}, as
    \code{coxph}'s null model;}
  \item{score, wald.test}{the score and Wald statistics of the hypothesis
    that the coefficients equal \code{init};}
  \item{naive.var, rscore}{with the robust variance, the model-based one
    and the robust score test, as in \code{coxph};}
  \item{method}{the tie method, \code{"efron"} or \code{"breslow"};}
  \item{linear.predictors}{the linear predictors of the rows, centred at
    \code{means} as \code{coxph}'s are;}
  \item{weights}{the case weights, when given and not all 1;}
  \item{residuals}{the martingale residuals of the rows;}
  \item{y, offset, timefix}{the response (with near-equal times merged when
    \code{timefix}; not kept with \code{y = FALSE}), the centred offset
    when there is one, and whether near-equal times were merged;}
  \item{x, strata, model}{with \code{x = TRUE}, the model matrix (with
    \code{coxph}'s row names, \code{assign} and \code{contrasts}) and the
    strata; with \code{model = TRUE}, the model frame;}
  \item{iter, converged}{the number of iterations and whether the iteration
    converged;}
  \item{n, nevent}{the number of rows used and of events;}
  \item{aliased}{which coefficients are not estimable;}
  \item{means}{the covariate means;}
  \item{first, info}{on counting-process data, as in \code{coxph}: the
    score at the estimates, and the iteration's summary \code{c(rank,
    rescale, "step halving", convergence)}: the number of estimable
    coefficients, 0 (the initial values are never rescaled: values whose
    linear predictors overflow are an error), the number of halved steps,
    and 1 if \code{iter.max} ran out, else 0;}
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
  \code{offset} and \code{weights}; and \code{concordance}, as
  \code{coxph} stores it (the counts of concordant, discordant and tied
  pairs, the concordance and its standard error, computed at fit time in
  \eqn{O(n \log n)}, on (start, stop] data over the rows at risk at each
  event time), which \code{summary} reads. Like those of a \code{coxph} fit, the methods
  that need the covariates (model matrix, strata, case weights) read them
  again through \code{model.frame(fit)}, which evaluates the call's
  \code{data}, \code{subset} and \code{na.action} where the formula was
  made; they fail, as for \code{coxph}, when the data are no longer there.
  Rows of case weight 0 are left out of the object as by a subset, and
  \code{model.frame(fit)} leaves them out too (\code{\link{model.frame.cox_fit}}).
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
    \item{\code{fitted}, \code{residuals}}{\code{fitted} is survival's,
      the linear predictors; \code{residuals} gives survival's martingale
      (stored), deviance and partial residuals, and the score, Schoenfeld,
      scaled Schoenfeld, dfbeta and dfbetas residuals from compiled code
      with survival's values (\code{\link{residuals.cox_fit}}).}
    \item{\code{deviance}, \code{df.residual}}{this package's
      (\code{\link{anova.cox_fit}}): \eqn{-2} log partial likelihood, and
      \code{NULL} (a Cox model has no residual degrees of freedom), as for
      a \code{coxph} fit.}
    \item{\code{predict}}{survival's, with \code{type = "lp"},
      \code{"risk"}, \code{"expected"}, \code{"terms"} or
      \code{"survival"}, \code{se.fit} and \code{newdata}; the expected
      events of the fit's own rows from what the fit keeps
      (\code{\link{predict.cox_fit}}).}
    \item{\code{survfit}, \code{basehaz}}{this package's
      (\code{\link{survfit.cox_fit}}), survival's curves computed in
      linear time: the survival curves of the fit, at the covariate means
      or for the rows of \code{newdata}, and the baseline cumulative
      hazard.}
    \item{\code{cox.zph}}{this package's (\code{\link{cox.zph}}):
      survival's test of proportional hazards, its information computed
      in linear time.}
    \item{\code{concordance}}{survival's concordance.}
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
\seealso{\code{\link{cox_fit_matrix}}, \code{\link{cox_control}}, \code{\link{summary.cox_fit}}, \code{\link{anova.cox_fit}},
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

# tied event times (days), Efron's method as in coxph
library(survival)
cox_fit(Surv(time, status) ~ age + sex + ph.ecog, data = lung)
cox_fit(Surv(time, status) ~ age + sex + ph.ecog, data = lung, ties = "breslow")

# clusters: the robust variance
cox_fit(Surv(time, status) ~ rx + cluster(litter), data = rats)

# survival's tools on the fit
fit <- cox_fit(Surv(time, status) ~ age + sex, data = lung)
head(predict(fit, type = "risk", se.fit = TRUE)$se.fit)
head(residuals(fit, type = "deviance"))
cox.zph(fit)
concordance(fit)
curves <- survfit(fit, newdata = data.frame(age = 60, sex = 1:2))
plot(curves, col = 1:2, xlab = "days", ylab = "survival")
}
\keyword{survival}
\keyword{models}
