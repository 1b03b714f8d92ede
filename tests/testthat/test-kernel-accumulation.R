# The kernels add into the caller's values, one row's term at a time, row n
# first; status multiplies a row's term and nothing else. likscore_lik stores
# its two log-likelihoods over their slots and adds its scores.

acc_data <- simulate_cox(n = 6, p = 2, offsets = TRUE, seed = 11)

# Values on entry for each kernel's output: large enough that adding the terms
# one by one rounds differently from adding their sum.
acc_init <- list(par_lik = 12345.678, score_lik = c(-3e8 / 7, 1e9 / 3),
                 info_lik = c(2e4 / 3, -1 / 7, -1 / 7, 5e4 / 9))

status_cases <- list(
  "events and censored rows" = c(1, 0, 1, 1, 0, 1),
  "weights 2, -1 and 0.5" = c(2, -1, 0, 0.5, 1, 2)
)

for (name in names(single_kernels)) {
  kernel <- single_kernels[[name]]
  terms <- row_terms(kernel, acc_data)
  init <- acc_init[[name]]

  test_that(paste(name, "adds row terms times status into the caller's value, row n first"), {
    for (case in names(status_cases)) {
      s <- status_cases[[case]]
      one_by_one <- backward_sum(init, terms, s)
      expect_bits(kernel(acc_data, s, init), one_by_one)
      expect_bits(kernel(acc_data, s), backward_sum(0 * init, terms, s))
      # The fixture tells the two orders apart.
      summed_apart <- init + backward_sum(0 * init, terms, s)
      expect_false(identical(one_by_one, summed_apart), info = case)
    }
  })

  test_that(paste(name, "called twice on the same output adds the result twice"), {
    s <- status_cases[[1]]
    twice <- kernel(acc_data, s, kernel(acc_data, s, init))
    expect_bits(twice, backward_sum(backward_sum(init, terms, s), terms, s))
  })

  test_that(paste(name, "keeps a NaN on entry, and only in its own element"), {
    last <- length(init)
    out <- kernel(acc_data, acc_data$status, replace(init, last, NaN))
    expect_true(is.nan(out[last]))
    expect_bits(out[-last], kernel(acc_data, acc_data$status, init)[-last])
  })
}

test_that("likscore_lik stores its log-likelihoods over their slots and adds its scores", {
  d <- acc_data
  beta2 <- c(-0.4, 0.25)
  s <- status_cases[[2]]
  ls <- function(res, status = s) c_likscore_lik(d$beta, beta2, d$x, status, res)
  base <- ls(numeric(6))
  # Whatever is left in slots p and 2p+1 is never read.
  for (left in list(c(NaN, NaN), c(Inf, -Inf), c(1e300, 7))) {
    expect_bits(ls(c(0, 0, left[1], 0, 0, left[2])), base)
  }
  # Score slots are accumulated: per row, as the single-vector kernels do.
  init <- c(1e5 / 3, -3e4 / 7, NaN, 2e4 / 3, 5e4 / 9, NaN)
  terms <- row_terms(function(d, unit) ls(numeric(6), unit), d)
  scores <- c(1, 2, 4, 5)
  out <- ls(init)
  expect_bits(out[scores], backward_sum(init[scores], lapply(terms, `[`, scores), s))
  expect_bits(out[c(3, 6)], base[c(3, 6)])
  # The log-likelihood is summed from 0.0 in the same order.
  expect_bits(out[c(3, 6)], backward_sum(c(0, 0), lapply(terms, `[`, c(3, 6)), s))
  # A NaN left in a score slot stays NaN, and only there.
  nan_in <- ls(c(NaN, 0, 0, 0, 0, 0))
  expect_true(is.nan(nan_in[1]))
  expect_bits(nan_in[-1], base[-1])
})
