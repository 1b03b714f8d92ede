# Runs the testthat suite against the tolvane installed in R_LIBS, and ends
# with a plain "N passed, N failed" line. Run from tests/testthat.
suppressPackageStartupMessages({
  library(testthat)
  library(tolvane)
})
results <- as.data.frame(test_dir(".", package = "tolvane", load_package = "installed",
                                  reporter = ProgressReporter$new(show_praise = FALSE),
                                  stop_on_failure = FALSE))
failed <- sum(results$failed) + sum(results$error)
passed <- sum(results$nb) - sum(results$failed) - sum(results$skipped)
cat(sprintf("testthat: %d passed, %d failed, %d skipped\n", passed, failed, sum(results$skipped)))
if (failed > 0) quit(status = 1)
