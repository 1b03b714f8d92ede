# Small helpers of the whole package: errors that name the argument at
# fault, what kind of object a caller passed, and the rows of several
# vectors and matrices at once.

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

# The rows `rows` of each piece, vectors and matrices alike (NULL stays NULL).
take_rows <- function(pieces, rows) {
  lapply(pieces, function(v) if (is.matrix(v)) v[rows, , drop = FALSE] else v[rows])
}
