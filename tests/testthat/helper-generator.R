# R's generator kept around a test: its state (.Random.seed, which may not
# exist yet) and its kind are put back as they were.

saved_seed <- function() {
  if (exists(".Random.seed", envir = globalenv(), inherits = FALSE))
    get(".Random.seed", envir = globalenv(), inherits = FALSE)
}

restore_seed <- function(seed) {
  if (is.null(seed)) {
    if (exists(".Random.seed", envir = globalenv(), inherits = FALSE))
      rm(".Random.seed", envir = globalenv())
  } else {
    assign(".Random.seed", seed, envir = globalenv())
  }
}

# Evaluates `code` and puts the generator kind and state back as they were.
keeping_generator <- function(code) {
  kind <- RNGkind()
  seed <- saved_seed()
  on.exit({
    do.call(RNGkind, as.list(kind))
    restore_seed(seed)
  })
  code
}

# Evaluates `code` with the generator seeded, then puts the caller's back.
with_seed <- function(seed, code) {
  keeping_generator({
    set.seed(seed)
    code
  })
}
