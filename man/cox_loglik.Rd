\name{cox_loglik}
\alias{cox_loglik}
\title{Cox log partial likelihood}
\description{
  Evaluates the log partial likelihood of a Cox proportional-hazards model
  at a coefficient vector, in one backward pass over the risk sets.
}
\usage{
cox_loglik(beta, x, status, offset = NULL, time = NULL)
}
\arguments{
  \item{beta}{numeric vector of coefficients, one per column of \code{x}.}
  \item{x}{numeric matrix of covariates, one row per observation; a vector
    is taken as a single covariate. A double matrix is passed on without
    being copied by the function.}
  \item{status}{event indicator, one element per row of \code{x}: 0 (or
    \code{FALSE}) for a censored row, 1 (or \code{TRUE}) for an event.}
  \item{offset}{optional numeric vector added to each linear predictor;
    zeros when \code{NULL}.}
  \item{time}{optional numeric vector of observation times. When given, the
    rows are put in ascending order of time before the evaluation, events
    before censored rows at equal times and otherwise in their given order
    (a stable sort); when \code{NULL}, the rows are taken to be in that
    order already.}
}
\details{
  With linear predictors \eqn{\eta_i = o_i + x_i^\top\beta}{eta[i] = offset[i] + x[i, ] \%*\% beta}
  and rows in ascending order of time, the value is
  \deqn{\sum_i \delta_i \left(\eta_i - \log \sum_{j \ge i} e^{\eta_j}\right),}{sum_i status[i] * (eta[i] - log(sum_{j >= i} exp(eta[j]))),}
  where the risk set of row \eqn{i} is that row and every row after it.
  With events before censored rows at equal times, a row censored at the
  time of an event is in that event's risk set, as in Breslow's method, so
  ties between an event and censored rows give Breslow's value. Tied event
  times are not grouped: each tied event keeps only the later tied rows in
  its risk set, so the result depends on their order and differs from
  Breslow's method; a warning says so.

  Finite input can give an infinite or \code{NaN} value when a linear
  predictor is too large in magnitude for \code{exp()} (beyond about 709
  or below about \eqn{-745}{-745}); a warning then suggests centring or
  scaling the covariates. The same holds for \code{\link{cox_score}},
  \code{\link{cox_information}} and \code{\link{cox_loglik_score}}.

  The arguments are checked before the library is called: missing or
  non-finite values, lengths that disagree, non-numeric input and empty data
  stop with an error that names the argument. A classed numeric object is
  read by its data, whatever its \code{length()}, \code{dim()} or
  \code{[} methods report; \code{integer64} values (package \pkg{bit64})
  are converted to doubles by value.
}
\value{The log partial likelihood, a single number.}
\seealso{\code{\link{cox_score}}, \code{\link{cox_information}},
  \code{\link{cox_loglik_score}}, \code{\link{cox_fit}}.}
\examples{
x <- cbind(age = c(1, 2, 3), dose = c(0, 1, 0))
cox_loglik(c(0.5, -1), x, status = c(1, 0, 1), offset = c(0.25, 0, 0))

# rows in any order, with their times
cox_loglik(c(0.5, -1), x[3:1, ], status = c(1, 0, 1), time = c(3, 2, 1))
}
\keyword{survival}
