# Small helpers of the whole package: errors that name the argument at
# fault, what kind of object a caller passed, and the release of a large
# fit's garbage.

`%||%` <- function(a, b) if (is.null(a)) b else a

# An error for bad input: the message says what is wrong, without the
# internal call that found it.
stop_arg <- function(fmt, ...) stop(sprintf(fmt, ...), call. = FALSE)

# "a factor", "a character vector", ...: what the caller passed instead.
kind_of <- function(v) {
  cls <- class(v)[1L]
  switch(cls,
         "NULL" = "NULL",
         factor = "a factor",
         data.frame = "a data frame",
         matrix = sprintf("%s %s matrix", article(typeof(v)), typeof(v)),
         array = sprintf("%s %s array", article(typeof(v)), typeof(v)),
         list = "a list",
         integer = "an integer vector",
         numeric = "a numeric vector",
         character = , logical = , complex = , raw = sprintf("a %s vector", cls),
         sprintf("an object of class \"%s\"", cls))
}

article <- function(word) if (grepl("^[aeiou]", word)) "an" else "a"

# A large fit lets go of copies of the size of the data (survival's Surv()
# leaves a dozen vectors of n behind in the model frame; the sorted copy of
# the covariates is dropped after the iteration). R collects them only when
# its heap next fills, which after a large computation can be gigabytes
# later, so that they would add to the next step's peak memory: they are
# collected at once. They are young objects, so a collection of the younger
# generations frees them, in milliseconds (a full one would take a third of
# a second at a million rows). `cells`: the number of covariate values;
# below a million the garbage is small.
release_garbage <- function(cells) {
  if (cells >= 1e6) invisible(gc(verbose = FALSE, full = FALSE))
}
