\name{cox_score}
\alias{cox_score}
\title{Score vector of the Cox partial likelihood}
\description{
  Evaluates the gradient of the Cox log partial likelihood with respect to
  the coefficients.
}
\usage{
cox_score(beta, x, status, offset = NULL, time = NULL,
  ties = c("efron", "breslow"), weights = NULL)
}
\arguments{
  \item{beta}{numeric vector of coefficients, one per column of \code{x}.}
  \item{x}{numeric matrix of covariates, one row per observation; a vector
    is taken as a single covariate.}
  \item{status}{event indicator: 0 (censored) or 1 (event) per row.}
  \item{offset}{optional numeric vector added to each linear predictor.}
  \item{time}{optional observation times; when given, rows are sorted by
    them first, events before censored rows at equal times (otherwise in
    their given order), and tied event times grouped by \code{ties}, as for
    \code{\link{cox_loglik}}; when \code{NULL}, rows are taken as in time
    order, none tied.}
  \item{ties, weights}{the tie method (with \code{time}) and case weights,
    as for \code{\link{cox_loglik}}.}
}
\details{
  Component \eqn{k} is \eqn{\sum_i \delta_i (x_{ik} - \bar x_{ik})}{sum_i status[i] * (x[i, k] - xbar[i, k])},
  where \eqn{\bar x_{ik}}{xbar[i, k]} is the mean of covariate \eqn{k} over
  the risk set of row \eqn{i} (rows \eqn{i, i+1, \dots}), weighted by
  \eqn{e^{\eta_j}}{exp(eta[j])}. Ties and checks are as for
  \code{\link{cox_loglik}}.
}
\value{A numeric vector with one element per column of \code{x}, named by
  the column names of \code{x}.}
\seealso{\code{\link{cox_loglik}}, \code{\link{cox_information}}.}
\examples{
x <- cbind(age = c(1, 2, 3), dose = c(0, 1, 0))
cox_score(c(0.5, -1), x, status = c(1, 0, 1), offset = c(0.25, 0, 0))
}
\keyword{survival}
