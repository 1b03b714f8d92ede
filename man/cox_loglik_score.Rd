\name{cox_loglik_score}
\alias{cox_loglik_score}
\title{Log partial likelihood and score at two coefficient vectors}
\description{
  Evaluates the Cox log partial likelihood and its score vector at two
  coefficient vectors in one pass over the data, for instance a Newton step
  and its half.
}
\usage{
cox_loglik_score(beta1, beta2, x, status, time = NULL,
  ties = c("efron", "breslow"), weights = NULL)
}
\arguments{
  \item{beta1, beta2}{numeric vectors of coefficients, one element per
    column of \code{x}.}
  \item{x}{numeric matrix of covariates, one row per observation; a vector
    is taken as a single covariate.}
  \item{status}{event indicator: 0 (censored) or 1 (event) per row.}
  \item{time}{optional observation times; when given, rows are sorted by
    them first, events before censored rows at equal times (otherwise in
    their given order), and tied event times grouped by \code{ties}, as for
    \code{\link{cox_loglik}}; when \code{NULL}, rows are taken as in time
    order, none tied.}
  \item{ties, weights}{the tie method (with \code{time}) and case weights,
    as for \code{\link{cox_loglik}}.}
}
\details{
  There is no offset. The values are those of \code{\link{cox_loglik}} and
  \code{\link{cox_score}} at each vector, from a single reading of \code{x}.
  Ties and checks are as for \code{\link{cox_loglik}}.
}
\value{A list with
  \item{loglik}{the two log partial likelihoods, named \code{beta1} and \code{beta2};}
  \item{score}{a \eqn{p \times 2}{p x 2} matrix, the score at \code{beta1}
    in the first column and at \code{beta2} in the second.}
}
\seealso{\code{\link{cox_loglik}}, \code{\link{cox_score}}.}
\examples{
x <- cbind(age = c(1, 2, 3), dose = c(0, 1, 0))
cox_loglik_score(c(0.5, -1), c(0.25, -0.5), x, status = c(1, 0, 1))
}
\keyword{survival}
