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
    rows are put in ascending order of time (a stable sort) before the
    evaluation; when \code{NULL}, the rows are taken to be in ascending
    order of time already.}
}
\details{
  With linear predictors \eqn{\eta_i = o_i + x_i^\top\beta}{eta[i] = offset[i] + x[i, ] \%*\% beta}
  and rows in ascending order of time, the value is
  \deqn{\sum_i \delta_i \left(\eta_i - \log \sum_{j \ge i} e^{\eta_j}\right),}{sum_i status[i] * (eta[i] - log(sum_{j >= i} exp(eta[j]))),}
  where the risk set of row \eqn{i} is that row and every row after it.
  Rows with equal times are not grouped: each keeps the later tied rows in
  its risk set. When an event follows another row with the same time, the
  result differs from Breslow's method and a warning says so.

  The arguments are checked before the library is called: missing or
  non-finite values, lengths that disagree, non-numeric input and empty data
  stop with an error that names the argument.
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
