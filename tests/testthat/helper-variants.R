# Fixtures of the tests of the bootstrap variants and the diagnostic.

pelmark_ns <- function() asNamespace("pelmark")

# The resamples the threshold routine draws under the current seed: B
# resamples of z, element i of resample b being z[floor(n U) + 1] with the
# uniforms of the routine's resample stream read in order, as count vectors
# over the sorted distinct values.
counts_like_threshold_routine <- function(z, B) {
  n <- length(z)
  values <- sort(unique(z))
  u <- pelmark_ns()$exact_uniforms_cpp(n * B)
  lapply(seq_len(B), function(b) {
    idx <- pmin(floor(n * u[(b - 1) * n + seq_len(n)]), n - 1) + 1
    tabulate(match(z[idx], values), length(values))
  })
}

# The exact threshold routine of a model on z with B resamples, and the
# given-resamples routine on the same resamples (counts over the values and,
# with `as_values`, the resamples' own value vectors); both under `seed`.
# `side` (model "quantile") and `support` as the calibrations pass them;
# `keep` > 0 searches only the smallest thresholds.
given_and_drawn <- function(z, model, levels, conf, B, scan, seed,
                            as_values = FALSE, side = "two.sided",
                            support = c(-Inf, Inf), keep = 0L) {
  ns <- pelmark_ns()
  grid <- ns$exact_grid_defaults
  step <- if (scan) grid$scan_step else grid$bracket_step
  target <- ns$exact_score_target(z, model, levels, side, support)
  bounds <- if (any(is.finite(support))) support else NULL
  set.seed(seed)
  drawn <- switch(model,
    quantile = ns$exact_thresholds_quantile_cpp(
      z, levels, conf, B, target, grid$eta_range, step, numeric(), scan,
      ns$side_code(side), bounds, keep),
    pair = ns$exact_thresholds_pair_cpp(
      z, levels[1], levels[2], conf, B, target, grid$eta_range, step,
      numeric(), scan, bounds, keep),
    tolerance = ns$exact_thresholds_content_cpp(
      z, levels[1], levels[2], conf, B, grid$eta_range, step, numeric(),
      scan, bounds, keep))
  set.seed(seed)
  counts <- counts_like_threshold_routine(z, B)
  values <- sort(unique(z))
  given <- if (as_values) {
    ns$given_thresholds(lapply(counts, function(k) rep(values, k)), model,
                        levels, conf, target,
                        if (model == "tolerance") z else numeric(),
                        numeric(), scan, side, keep = keep)
  } else {
    ns$given_thresholds(counts, model, levels, conf, target,
                        if (model == "tolerance") z else numeric(), values,
                        scan, side, support, keep = keep)
  }
  list(drawn = drawn, given = given)
}

# A fit whose interval the default's rule replaced by the classical one:
# `auto` (fallback "auto") holds `classical`'s limits, labelled with a
# reason matching `reason`, and keeps the interval that `none` (the same
# call with fallback "none") returned as its calibrated interval.
expect_replaced_by_rule <- function(auto, none, classical, reason) {
  expect_identical(auto$fallback, "classical")
  expect_equal(unname(auto$interval), unname(classical[1:2]))
  expect_match(auto$fallback_reason, reason)
  expect_output(print(auto), "FALLBACK:.*CLASSICAL")
  expect_identical(none$fallback, "none")
  expect_null(none$fallback_reason)
  expect_identical(auto$calibrated_interval, none$interval)
}
