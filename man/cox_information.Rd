\name{cox_information}
\alias{cox_information}
\title{Observed information matrix of the Cox partial likelihood}
\description{
  Evaluates the negative matrix of second derivatives of the Cox log
  partial likelihood with respect to the coefficients.
}
\usage{
cox_information(beta, x, status, offset = NULL, time = NULL,
  ties = c("efron", "breslow"), weights = NULL)
}
\arguments{
  \item{beta}{numeric vector of coefficients, one per column of \code{x}.}
  \item{x}{numeric matrix of covariates, one row per observation; a vector
    is taken as a single covariate. At most 46340 columns, so that the
    information matrix has fewer than \eqn{2^{31}} elements; a matrix too
    large for the memory available is refused before it is allocated.}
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
  Element \eqn{(m, h)} is the sum over events of the covariance of
  covariates \eqn{m} and \eqn{h} over the event's risk set, weighted by
  \eqn{e^{\eta_j}}{exp(eta[j])}. The matrix is exactly symmetric. Its
  inverse at the maximum is the usual estimate of the covariance of the
  coefficients. Ties and checks are as for \code{\link{cox_loglik}}.
}
\value{A \eqn{p \times p}{p x p} matrix, with the column names of \code{x}
  as row and column names.}
\seealso{\code{\link{cox_loglik}}, \code{\link{cox_score}}, \code{\link{cox_fit}}.}
\examples{
x <- cbind(age = c(1, 2, 3), dose = c(0, 1, 0))
cox_information(c(0.5, -1), x, status = c(1, 0, 1), offset = c(0.25, 0, 0))
}
\keyword{survival}
