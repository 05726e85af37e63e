# Settings and helpers for the tests of coverage_study().

# Calibration settings that keep one calibration to a small fraction of a
# second (the study machinery, not the calibration, is under test).
study_fast <- recursion_control(B = 20, max_iter = 8, n_samples = 150,
                                burn_in = 50, n_draws = 400)

# The packages coverage_study() needs.
skip_if_no_study_packages <- function() {
  testthat::skip_if_not_installed("future")
  testthat::skip_if_not_installed("future.apply")
  testthat::skip_if_not_installed("progressr")
}

# A study's replications without the timing columns, which are the only
# part that may differ between two runs of the same study.
study_results <- function(st) {
  r <- st$replicates
  r$time <- NULL
  s <- st$summary
  s$time <- NULL
  list(replicates = r, summary = s, target = st$target)
}

# Probability that Binomial(n, p) lies in [lo, hi], by summing the
# probability function (a check independent of pbinom's tail routines).
binom_between <- function(lo, hi, n, p) {
  if (hi < lo) return(0)
  k <- lo:hi
  sum(choose(n, k) * p^k * (1 - p)^(n - k))
}
