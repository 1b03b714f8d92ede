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
rearrange_censored(status, items, progress = interactive())
}
\arguments{
  \item{status}{event indicator: 0 (censored) or 1 (event) per position.}
  \item{items}{a vector of the same length as \code{status}, of any type
    (numbers, strings, a factor, a list, \dots). Only the order of its
    elements changes: names (and the dimnames of a one-dimensional array)
    move with their elements, and every other attribute (class, levels,
    dimension, \dots) is kept as it is. Missing values are moved like any
    other element.}
  \item{progress}{\code{TRUE} to show a progress bar (on the standard error
    stream) when the rearrangement takes more than about a second;
    by default only in an interactive session.}
}
\details{
  When the positions are those of survival data in ascending order of time,
  positions \eqn{i} to \eqn{n} form the risk set of observation \eqn{i}, so
  each censored observation receives the item of an observation drawn
  uniformly from those still at risk at its time, as the rearrangement
  stands when its turn comes. This is a resampling step for censored data:
  each censored observation takes the value (an event time, a covariate, a
  label) of an observation still at risk when it was censored, itself
  included.

  The last position draws nothing, whatever its status. It is not fixed,
  though: when an earlier censored position draws the last element, the
  elements after that position move up by one place, and the last position
  receives the element that stood before it. Positions before a censored
  position are never changed by its move.

  The draws come from R's random-number generator, so \code{set.seed()}
  makes the result reproducible. The way positions are drawn is fixed, not
  only the distribution of the result: censored position \eqn{i} takes
  \eqn{n - i + 1} uniform draws (the position of the smallest wins), so the
  call takes \eqn{\sum (n - i + 1)}{sum(n - i + 1)} draws over the
  censored \eqn{i < n}, and \eqn{n(n + 1)/2 - 1} when all are censored,
  and leaves the generator advanced by exactly that many draws. The time
  grows with the square of \eqn{n}: at about 8 ns a draw (a current x86-64
  machine), 1.6 s for 20,000 censored positions and about 90 s for
  150,000. Long runs are done
  in steps of about \eqn{2^{24}}{2^24} draws, each a call of the library
  that rearranges a run of the censored positions; the steps together give
  the same result and leave the generator in the same state as a single
  call, and R can be interrupted between them (an interrupted call returns
  nothing, and leaves the generator advanced by the steps done).
}
\value{\code{items} rearranged, with its attributes; empty when there are
  no positions.}
\examples{
set.seed(1)
rearrange_censored(c(0, 1, 0, 0, 1), c("a", "b", "c", "d", "e"))
}
\keyword{survival}
\keyword{datagen}
