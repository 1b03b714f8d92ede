\name{rearrange_censored}
\alias{rearrange_censored}
\title{Rearrange a vector at censored positions}
\description{
  Copies \code{items} and, going through the positions from the first to
  the last but one, moves into each censored position an element drawn
  uniformly from that position or later, the elements in between moving up
  by one place.
}
\usage{
rearrange_censored(status, items)
}
\arguments{
  \item{status}{event indicator: 0 (censored) or 1 (event) per position.}
  \item{items}{a vector of the same length as \code{status}, of any type
    (numbers, strings, a factor, a list, \dots). Only the order of its
    elements changes: names (and the dimnames of a one-dimensional array)
    move with their elements, and every other attribute (class, levels,
    dimension, \dots) is kept as it is. Missing values are moved like any
    other element.}
}
\details{
  When the positions are those of survival data in ascending order of time,
  positions \eqn{i} to \eqn{n} form the risk set of observation \eqn{i}, so
  each censored position receives an element drawn from what stands in its
  risk set at that moment. The last position is never changed.

  The draws come from R's random-number generator, so \code{set.seed()}
  makes the result reproducible. Each censored position \eqn{i} uses
  \eqn{n - i + 1} uniform draws, so the call takes time up to quadratic in
  \eqn{n}.
}
\value{\code{items} rearranged, with its attributes.}
\examples{
set.seed(1)
rearrange_censored(c(0, 1, 0, 0, 1), c("a", "b", "c", "d", "e"))
}
\keyword{survival}
\keyword{datagen}
