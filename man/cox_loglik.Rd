\name{cox_loglik}
\alias{cox_loglik}
\title{Cox log partial likelihood}
\description{
  Evaluates the log partial likelihood of a Cox proportional-hazards model
  at a coefficient vector, in one backward pass over the risk sets.
}
\usage{
cox_loglik(beta, x, status, offset = NULL, time = NULL,
  ties = c("efron", "breslow"), weights = NULL)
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
    (a stable sort), and tied event times are grouped by \code{ties}; when
    \code{NULL}, the rows are taken to be in that order already, none tied.}
  \item{ties}{with \code{time}, how tied event times are grouped:
    \code{"efron"} (the default) or \code{"breslow"}, as in
    \code{survival::coxph}.}
  \item{weights}{optional case weights, one per row, finite and not
    negative: a row of weight \eqn{w} counts \eqn{w} times in its event
    term and in every risk set; rows of weight 0 are left out.}
}
\details{
  With linear predictors \eqn{\eta_i = o_i + x_i^\top\beta}{eta[i] = offset[i] + x[i, ] \%*\% beta}
  and rows in ascending order of time, the value is
  \deqn{\sum_i \delta_i \left(\eta_i - \log \sum_{j \ge i} e^{\eta_j}\right),}{sum_i status[i] * (eta[i] - log(sum_{j >= i} exp(eta[j]))),}
  where the risk set of row \eqn{i} is that row and every row after it.
  With \code{time} given, rows with equal times are grouped: with
  \code{ties = "breslow"} each tied event has the whole group in its risk
  set, with \code{"efron"} the \eqn{k}-th of \eqn{d} tied events has
  \eqn{k/d} of their weight taken out of it; the values are those of
  \code{survival::coxph} with \code{ties}, the case weights and
  \code{timefix = FALSE}. The library itself does not group ties: the
  rows and status weights it is handed do (see \code{\link{cox_fit}}).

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

# two events tied at time 1: Efron's and Breslow's values, and with case weights
cox_loglik(c(0.5, -1), x, status = c(1, 1, 1), time = c(1, 1, 2))
cox_loglik(c(0.5, -1), x, status = c(1, 1, 1), time = c(1, 1, 2), ties = "breslow")
cox_loglik(c(0.5, -1), x, status = c(1, 1, 1), time = c(1, 1, 2), weights = c(2, 1, 0.5))
}
\keyword{survival}
