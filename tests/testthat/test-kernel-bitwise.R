# Bit-for-bit identities between the entries: the paired kernel against the
# single ones, and repeated calls against each other.

# Data of several shapes, with status weights, negative zeros in the
# covariates and, last, an overflowing row that turns values into NaN.
bitwise_cases <- local({
  weighted <- simulate_cox(n = 50, p = 3, seed = 3)
  weighted$status[c(4, 17, 30)] <- c(2, -1, 0.5)
  weighted$x[c(1, 9, 22), 2] <- -0
  overflow <- simulate_cox(n = 12, p = 2, seed = 4)
  overflow$x[6, 1] <- 3000
  list("one covariate" = simulate_cox(n = 30, p = 1, seed = 1),
       "weights and negative zeros" = weighted,
       "eight covariates" = simulate_cox(n = 200, p = 8, censoring = 2, seed = 2),
       "an overflowing row" = overflow)
})

for (what in names(bitwise_cases)) {
  test_that(paste("each likscore_lik record is what par_lik and score_lik give:", what), {
    d <- bitwise_cases[[what]]
    betas <- list(d$beta, rev(d$beta) / 2)
    rec <- likscore_records(c_likscore_lik(betas[[1]], betas[[2]], d$x, d$status))
    for (v in 1:2) {
      zero <- numeric(length(d$status))
      single <- c(c_score_lik(betas[[v]], d$x, d$status, zero),
                  c_par_lik(betas[[v]], d$x, d$status, zero))
      expect_same_doubles(rec[[v]], single)
    }
  })
}

test_that("equal coefficient vectors give equal likscore_lik records", {
  for (d in bitwise_cases[1:3]) {
    rec <- likscore_records(c_likscore_lik(d$beta, d$beta, d$x, d$status))
    expect_bits(rec[[1]], rec[[2]])
  }
})

test_that("a repeated call gives the same bits, also after other entries ran", {
  run_all <- function(d) {
    list(par = c_par_lik(d$beta, d$x, d$status, d$offset),
         score = c_score_lik(d$beta, d$x, d$status, d$offset),
         info = c_info_lik(d$beta, d$x, d$status, d$offset),
         likscore = c_likscore_lik(d$beta, -d$beta, d$x, d$status))
  }
  # Widths within and beyond R's small-vector pools: freed scratch of either
  # kind is handed out again, still holding the running sums of the entries
  # that ran on the other data.
  for (p in c(3, 20)) {
    d <- simulate_cox(n = 60, p = p, offsets = TRUE, seed = 30 + p)
    first <- run_all(d)
    for (round in 1:2) {
      other <- simulate_cox(n = 100, p = p, offsets = TRUE, seed = round)
      other$x <- other$x * 10
      run_all(other)
      c_adapt_cens(other$status, other$time)
      gc()
      again <- run_all(d)
      for (name in names(first)) expect_bits(again[[name]], first[[name]])
    }
  }
})
