\name{tolvane-package}
\alias{tolvane-package}
\alias{tolvane}
\docType{package}
\title{Fast exact Cox partial-likelihood kernels}
\description{
  The package's native library evaluates the Cox log partial likelihood,
  its score vector and its observed information on survival data sorted by
  time, in one backward pass over the risk sets with the order of every
  floating-point operation fixed, and rearranges a vector at censored
  positions with draws from R's random-number generator.

  \code{\link{cox_fit}} fits Cox models with them;
  \code{\link{cox_loglik}}, \code{\link{cox_score}},
  \code{\link{cox_information}} and \code{\link{cox_loglik_score}} evaluate
  the likelihood directly, and \code{\link{rearrange_censored}} rearranges.
  All of them check their arguments before the library is called.
}
\keyword{package}
