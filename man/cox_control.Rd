\name{cox_control}
\alias{cox_control}
\title{Settings of the Cox model fit}
\description{Checks and collects the settings of \code{\link{cox_fit}}.
  The fitters take a list made by survival's \code{coxph.control} as
  well (its \code{outer.max}, which serves only penalised fits, is
  ignored), and \code{cox_fit} takes the settings one by one as further
  arguments, as \code{coxph} does.}
\usage{
cox_control(eps = 1e-9, iter.max = 20L, toler.chol = .Machine$double.eps^0.75,
            toler.inf = sqrt(eps), timefix = TRUE, threads = 1L)
}
\arguments{
  \item{eps}{the iteration has converged when a full Newton step changes the
    log-likelihood by a relative amount of at most \code{eps}.}
  \item{iter.max}{the largest number of iterations, a whole number from 0
    to \code{.Machine$integer.max}; 0 evaluates the model at the initial
    values.}
  \item{toler.chol}{relative tolerance, between 0 and 1, below which the
    information of a covariate, given the earlier ones, counts as zero (the
    covariate is then not estimable).}
  \item{toler.inf}{a coefficient whose last Newton step exceeds
    \code{toler.inf * (1 + abs(coefficient))} after convergence is
    reported as possibly infinite. A step below
    \code{sqrt(.Machine$double.eps) * (1 + abs(coefficient))} is taken as
    rounding, whatever \code{toler.inf}.}
  \item{timefix}{whether times that differ only by rounding error are
    merged before the fit, as \code{coxph} merges them (survival's
    \code{aeqSurv()}), so that they count as tied.}
  \item{threads}{threads for the parts of a fit whose results do not depend
    on how the work is split; results are identical for every value. A
    whole number from 1 (the default) to \code{.Machine$integer.max}; the
    fit uses at most one thread per coefficient, and one thread alone when
    the data are too small for more to save time.}
}
\details{\code{eps}, \code{toler.chol} and \code{toler.inf} are single
  positive numbers; anything else stops with an error that names the
  setting; \code{timefix} is \code{TRUE} or \code{FALSE}.

  With \code{threads} above 1, each Newton step's evaluation of the
  log-likelihood, score and information splits the elements of the
  information matrix among the threads; every element is computed as one
  thread computes it, so the fit is the same, bit for bit, whatever the
  number of threads.}
\value{A list of the six settings.}
\examples{
cox_control(iter.max = 50)
cox_control(threads = 4)
}
\keyword{survival}
