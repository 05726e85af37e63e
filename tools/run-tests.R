# Runs the test suite against the installed package and ends with the line
# "N passed, N failed"; the exit status is non-zero on any failure or error.
# This is a developer run: tests skipped on CRAN (the compiled decision
# harness) run too, unless NOT_CRAN is set otherwise.
if (!nzchar(Sys.getenv("NOT_CRAN"))) Sys.setenv(NOT_CRAN = "true")
# report every failure rather than stopping after the first few
options(testthat.progress.max_fails = .Machine$integer.max)
results <- testthat::test_dir("tests/testthat", package = "pelmark",
                              load_package = "installed",
                              reporter = testthat::ProgressReporter$new(show_praise = FALSE),
                              stop_on_failure = FALSE, stop_on_warning = FALSE)
df <- as.data.frame(results)
failed <- sum(df$failed) + sum(df$error)
passed <- sum(df$passed)
skipped <- sum(df$skipped)
cat(sprintf("%d passed, %d failed, %d skipped\n", passed, failed, skipped))
quit(status = if (failed > 0) 1L else 0L)
