# adapt_cens through R's own generator: the state it stores back, the
# arrangement it builds from those draws, scripted draws through R's
# user-supplied uniform generator, and the uniformity of what each censored
# position receives; rearrange_censored's successive calls, which must make
# the draws and the moves of one call.

# .C call of adapt_cens with a count of its own, for counts that are no length.
adapt_cens_n <- function(status, items, n, arranged) {
  .C("adapt_cens", as.double(status), as.double(items), as.integer(n),
     arranged = as.double(arranged), NAOK = TRUE, PACKAGE = "tolvane")$arranged
}

# --- the rearrangement written out in R ---------------------------------------

# The sampler and the rearrangement with positions counted from 0, taking
# their uniforms from `draws` in order: each censored position i <= n - 2
# takes the element at the first of the smallest of its n - i draws below 2
# (NaN draws never count) and the elements in between move up by one place.
reference_rearrangement <- function(status, items, draws) {
  n <- length(items)
  taken <- 0L
  sample_position <- function(lo, hi) {
    u <- draws[taken + seq_len(hi - lo + 1L)]
    taken <<- taken + length(u)
    at <- which.min(ifelse(u < 2, u, NA))
    lo + if (length(at)) at - 1L else 0L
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

# The scripted cases shared with the C++ tests: name | status | items |
# draws | arranged, values as numbers, -0, NaN, Inf, NA or 0x and the 16 hex
# digits of a double's bits.
read_rearrangement_cases <- function(file = test_path("rearrangement-cases.txt")) {
  lines <- readLines(file)
  lines <- lines[nzchar(lines) & !startsWith(lines, "#")]
  value_of <- function(token) {
    if (token == "NA") return(NA_real_)
    if (!startsWith(token, "0x")) return(as.numeric(token))
    bytes <- substring(token, seq(17, 3, by = -2), seq(18, 4, by = -2))  # lowest first
    readBin(as.raw(strtoi(bytes, 16L)), "double", endian = "little")
  }
  values_of <- function(field) {
    vapply(strsplit(trimws(field), " +")[[1]], value_of, 0, USE.NAMES = FALSE)
  }
  lapply(strsplit(lines, "|", fixed = TRUE), function(field) {
    list(name = trimws(field[1]), status = values_of(field[2]), items = values_of(field[3]),
         draws = values_of(field[4]), expected = values_of(field[5]))
  })
}
scripted_cases <- read_rearrangement_cases()

test_that("the shared table of scripted cases is read whole", {
  expect_length(scripted_cases, 10L)
  payload <- scripted_cases[[10]]$items[3]
  expect_identical(writeBin(payload, raw(), endian = "big"),
                   as.raw(c(0xFF, 0xF8, 0, 0, 0, 0, 0x01, 0x23)))
})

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

# --- rearrange_censored: successive calls ----------------------------------------

test_that("censored positions are cut into runs of consecutive ones by their draws", {
  cases <- list(
    list(status = c(0, 0, 0, 0, 1), per_call = 4, runs = list(1L, 2:3, 4L)),
    list(status = c(0, 0, 0, 0, 1), per_call = 100, runs = list(1:4)),
    list(status = c(0, 1, 0, 1, 0, 0), per_call = 1, runs = list(1L, 3L, 5L)),
    list(status = c(1, 1, 0), per_call = 1, runs = list()),
    list(status = numeric(0), per_call = 1, runs = list())
  )
  for (case in cases) {
    expect_identical(censored_runs(case$status, case$per_call), case$runs,
                     info = paste(case$status, collapse = " "))
  }
})

test_that("successive calls give the arrangement and the generator state of one call", {
  keeping_generator({
    cases <- list(all_censored = rep(0, 60), mixed = rep(c(0, 1, 0, 0, 1), 12),
                  last_censored = c(1, 1, 1, 0), none = c(1, 1), one = 0, empty = numeric(0))
    for (name in names(cases)) {
      status <- cases[[name]]
      n <- length(status)
      for (per_call in c(1, 7, 500, 2^24)) {
        set.seed(17)
        one_call <- c_adapt_cens(status, seq_len(n))
        after <- saved_seed()
        set.seed(17)
        calls <- rearranged_positions(status, draws_per_call = per_call)
        info <- paste(name, "in calls of", per_call, "draws")
        expect_identical(calls, one_call, info = info)
        expect_identical(saved_seed(), after, info = info)
      }
    }
    set.seed(3)
    one_call <- c_adapt_cens(rep(0, 300), 1:300)
    after <- saved_seed()
    set.seed(3)
    expect_identical(rearrange_censored(rep(0, 300), 1:300, progress = FALSE), as.integer(one_call))
    expect_identical(saved_seed(), after)
  })
})

test_that("a long rearrangement stops between its calls when interrupted", {
  keeping_generator({
    status <- rep(0, 6000)  # 18 million draws in calls of 1000
    set.seed(2)
    invisible(c_adapt_cens(status, seq_along(status)))
    after_one_call <- saved_seed()
    set.seed(2)
    setTimeLimit(elapsed = 0.05, transient = TRUE)
    on.exit(setTimeLimit(), add = TRUE)
    expect_error(rearranged_positions(status, draws_per_call = 1000), "time limit")
    setTimeLimit()
    expect_false(identical(saved_seed(), after_one_call))
  })
})

test_that("a long rearrangement shows its progress only when asked", {
  keeping_generator({
    status <- rep(0, 40)  # 819 draws
    bar <- capture.output(type = "message", {
      set.seed(1)
      shown <- rearranged_positions(status, progress = TRUE, draws_per_call = 50)
    })
    expect_match(paste(bar, collapse = ""), "100%")
    quiet <- capture.output(type = "message", {
      set.seed(1)
      silent <- rearranged_positions(status, progress = FALSE, draws_per_call = 50)
      short <- rearranged_positions(status, progress = TRUE, draws_per_call = 200)
    })
    expect_identical(quiet, character(0))
    expect_identical(shown, silent)
    expect_error(rearrange_censored(status, status, progress = NA),
                 "'progress' must be TRUE or FALSE")
  })
})

test_that("no positions give an empty result of the type of items", {
  keeping_generator({
    expect_identical(rearrange_censored(numeric(0), numeric(0)), numeric(0))
    expect_identical(rearrange_censored(logical(0), character(0)), character(0))
    expect_identical(rearrange_censored(integer(0), list()), list())
    expect_error(rearrange_censored(numeric(0), 1),
                 "'items' has length 1, but 'status' has length 0")
    expect_error(rearrange_censored(character(0), character(0)), "'status' must be a numeric")
  })
})
