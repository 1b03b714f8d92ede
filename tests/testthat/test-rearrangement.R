# adapt_cens through R's own generator: the state it stores back, the
# arrangement it builds from those draws, scripted draws through R's
# user-supplied uniform generator, and the uniformity of what each censored
# position receives.

# .C call of adapt_cens with a count of its own, for counts that are no length.
adapt_cens_n <- function(status, items, n, arranged) {
  .C("adapt_cens", as.double(status), as.double(items), as.integer(n),
     arranged = as.double(arranged), NAOK = TRUE, PACKAGE = "tolvane")$arranged
}

# --- the rearrangement written out in R ---------------------------------------

# The sampler and the rearrangement with positions counted from 0, taking
# their uniforms from `draws` in order: each censored position i <= n - 2
# takes the element at the arg-min of n - i draws (the first one on ties) and
# the elements in between move up by one place.
reference_rearrangement <- function(status, items, draws) {
  n <- length(items)
  taken <- 0L
  sample_position <- function(lo, hi) {
    best <- 2
    at <- 0L
    for (k in 0:(hi - lo)) {
      taken <<- taken + 1L
      u <- draws[taken]
      if (!is.na(u) && u < best) {
        best <- u
        at <- k
      }
    }
    lo + at
  }
  for (i in seq_len(max(n - 1L, 0L)) - 1L) {
    if (!isTRUE(status[i + 1L] == 0)) next
    j <- sample_position(i, n - 1L)
    if (j > i) items[(i:j) + 1L] <- items[c(j, i:(j - 1L)) + 1L]
  }
  stopifnot(taken == length(draws))
  items
}

# Draws of one call: n - i for every censored position i from 0 to n - 2.
draw_count <- function(status) {
  n <- length(status)
  i <- seq_len(max(n - 1L, 0L)) - 1L
  censored <- !is.na(status[i + 1L]) & status[i + 1L] == 0
  sum(n - i[censored])
}

# --- R's default generator ----------------------------------------------------

test_that("adapt_cens leaves the state of exactly its runif draws and arranges by them", {
  keeping_generator({
    for (trial in 1:40) {
      set.seed(trial)
      n <- sample(0:30, 1)
      status <- sample(c(0, -0, 0, 1, NaN, NA, 2, Inf), n, replace = TRUE)
      items <- c(rnorm(n - n %/% 4), rep(c(NaN, -0, NA, Inf), length.out = n %/% 4))
      start <- saved_seed()
      draws <- runif(draw_count(status))
      after <- saved_seed()

      restore_seed(start)
      arranged <- c_adapt_cens(status, items)
      expect_identical(saved_seed(), after, info = paste("trial", trial))
      expect_bits(arranged, reference_rearrangement(status, items, draws))
    }
  })
})

test_that("adapt_cens loads and stores the generator state even when it draws nothing", {
  keeping_generator({
    for (n in c(0L, 1L, -3L, NA_integer_)) {
      restore_seed(NULL)
      expected <- if (isTRUE(n == 1L)) c(10, 8) else c(7, 8)
      expect_identical(adapt_cens_n(c(0, 0), c(10, 11), n, c(7, 8)), expected)
      expect_true(exists(".Random.seed", envir = globalenv(), inherits = FALSE),
                  info = paste("n =", n))
    }
    set.seed(5)
    start <- saved_seed()
    expect_identical(c_adapt_cens(c(1, NaN, 2, 0), c(1, 2, 3, 4)), c(1, 2, 3, 4))
    expect_identical(saved_seed(), start)
  })
})

# --- scripted draws through R's user-supplied generator ---------------------------

# Builds the test generator of scripted_unif.c once per session, in a
# temporary directory so the source tree stays clean.
scripted_generator_library <- local({
  path <- NULL
  function() {
    if (is.null(path)) {
      dir <- tempfile("scripted-unif-")
      dir.create(dir)
      file.copy(test_path("scripted_unif.c"), dir)
      owd <- setwd(dir)
      on.exit(setwd(owd))
      log <- suppressWarnings(system2(file.path(R.home("bin"), "R"),
                                      c("CMD", "SHLIB", "scripted_unif.c"),
                                      stdout = TRUE, stderr = TRUE))
      built <- file.path(dir, paste0("scripted_unif", .Platform$dynlib.ext))
      if (!file.exists(built))
        stop("R CMD SHLIB scripted_unif.c failed:\n", paste(log, collapse = "\n"))
      path <<- built
    }
    path
  }
})

# Evaluates `code` with R's uniform generator returning `draws` in order, and
# returns the value of `code` with the number of draws R took meanwhile.
with_scripted_draws <- function(draws, code) {
  library_path <- scripted_generator_library()
  dyn.load(library_path)
  on.exit(dyn.unload(library_path))
  keeping_generator({
    RNGkind("user-supplied")
    .C("scripted_unif_set", as.double(draws), length(draws), PACKAGE = "scripted_unif")
    value <- code
    taken <- .C("scripted_unif_taken", n = integer(1), PACKAGE = "scripted_unif")$n
    list(value = value, taken = taken)
  })
}

scripted_cases <- list(
  list(name = "censored at 0, 2 and 3", status = c(0, 1, 0, 0, 0), items = 10:14,
       draws = c(0.9, 0.8, 0.1, 0.7, 0.6, 0.5, 0.4, 0.45, 0.3, 0.2),
       expected = c(12, 10, 13, 14, 11)),
  list(name = "-0 censored, NaN and 2 not", status = c(-0, NaN, 0, 2, 0), items = 10:14,
       draws = c(0.9, 0.8, 0.7, 0.6, 0.1, 0.5, 0.2, 0.45),
       expected = c(14, 10, 12, 11, 13)),
  list(name = "two censored, first draw smaller", status = c(0, 0), items = 10:11,
       draws = c(0.2, 0.6), expected = c(10, 11)),
  list(name = "two censored, second draw smaller", status = c(0, 0), items = 10:11,
       draws = c(0.6, 0.2), expected = c(11, 10)),
  list(name = "one position, censored", status = 0, items = 10,
       draws = numeric(0), expected = 10),
  list(name = "only the last position censored", status = c(1, Inf, NA, NaN, 0), items = 1:5,
       draws = numeric(0), expected = 1:5),
  list(name = "range 3..7, smallest draw last", status = c(1, 1, 1, 0, 1, 1, 1, 1),
       items = 10:17, draws = c(0.5, 0.3, 0.3, 0.9, 0.1),
       expected = c(10, 11, 12, 17, 13, 14, 15, 16)),
  list(name = "range 3..7, earlier of two equal smallest", status = c(1, 1, 1, 0, 1, 1, 1, 1),
       items = 10:17, draws = c(0.5, 0.2, 0.2, 0.9, 0.4),
       expected = c(10, 11, 12, 14, 13, 15, 16, 17)),
  list(name = "all censored, ties keep every element in place", status = rep(0, 6),
       items = 1:6, draws = rep(0.5, 20), expected = 1:6),
  list(name = "NA, NaN, -0 and Inf move bit for bit", status = c(0, 0, 0, 1),
       items = c(-0, NA, NaN, Inf), draws = c(0.4, 0.3, 0.2, 0.1, 0.3, 0.2, 0.1, 0.2, 0.1),
       expected = c(Inf, NaN, NA, -0))
)

for (case in scripted_cases) {
  test_that(paste("scripted draws through R:", case$name), {
    run <- with_scripted_draws(case$draws, c_adapt_cens(case$status, case$items))
    expect_identical(run$taken, length(case$draws))
    expect_bits(run$value, case$expected)
    expect_bits(run$value, reference_rearrangement(case$status, case$items, case$draws))
  })
}

test_that("the scripted generator is gone and the previous kind is back afterwards", {
  kind <- RNGkind()
  with_scripted_draws(0.5, NULL)
  expect_identical(RNGkind(), kind)
  expect_false(is.loaded("user_unif_rand"))
})

# --- uniformity -------------------------------------------------------------------

# With distinct items, each combination of draws gives its own arrangement, so
# uniform draws make all prod(n - i) arrangements equally likely. A chi-square
# test on many calls from a fixed seed checks it without flaking.
test_that("every element of the risk set is equally likely at each censored position", {
  keeping_generator({
    set.seed(20240611)
    cases <- list(list(status = c(0, 0, 0, 0), calls = 7200),
                  list(status = c(0, 1, 0, 1, 1), calls = 4500),
                  list(status = c(1, 0, 0, 1, 0, 0), calls = 8000))
    for (case in cases) {
      n <- length(case$status)
      arrangements <- vapply(seq_len(case$calls), function(call)
        paste(c_adapt_cens(case$status, seq_len(n)), collapse = " "), "")
      counts <- table(arrangements)
      censored <- which(case$status[-n] == 0)
      cells <- prod(n - censored + 1)
      expect_length(counts, cells)
      expected <- case$calls / cells
      statistic <- sum((counts - expected)^2 / expected)
      expect_gt(pchisq(statistic, cells - 1, lower.tail = FALSE), 0.001)
    }
  })
})
