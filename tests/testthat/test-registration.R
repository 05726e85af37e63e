test_that("the nine routines keep their registration and arities, first, then the routines beside them", {
  routines <- getDLLRegisteredRoutines("pelmark")$.Call
  expected <- c(
    "_pelmark_slice_sample_1d_cpp" = 9,
    "_pelmark_bootstrap_coverage_cpp" = 10,
    "_pelmark_calibrate_eta_cpp" = 14,
    "_pelmark_sample_joint_cpp" = 7,
    "_pelmark_bootstrap_coverage_content_cpp" = 10,
    "_pelmark_calibrate_eta_joint_content_cpp" = 14,
    "_pelmark_sample_joint_quantile_cpp" = 7,
    "_pelmark_bootstrap_coverage_quantile_cpp" = 10,
    "_pelmark_calibrate_eta_joint_quantile_cpp" = 14,
    # internal: the calibrations with their whole course
    "_pelmark_calibrate_quantile_trace_cpp" = 14,
    "_pelmark_calibrate_content_trace_cpp" = 14,
    "_pelmark_calibrate_pair_trace_cpp" = 14
  )
  # The exact-posterior routines are registered beside the nine.
  exact <- c(
    "_pelmark_exact_thresholds_quantile_cpp" = 13,
    "_pelmark_exact_thresholds_pair_cpp" = 12,
    "_pelmark_exact_thresholds_content_cpp" = 11,
    "_pelmark_exact_cdf_cpp" = 7,
    "_pelmark_exact_quantile_cpp" = 7,
    "_pelmark_exact_interval_cpp" = 6,
    "_pelmark_exact_limits_at_cpp" = 6,
    "_pelmark_exact_draws_cpp" = 6,
    # covering sets of resamples given by the caller
    "_pelmark_exact_thresholds_given_cpp" = 14,
    # and of smoothed resamples drawn one at a time
    "_pelmark_exact_thresholds_smoothed_cpp" = 16,
    "_pelmark_exact_correction_quantile_cpp" = 13,
    # how many of the threshold routine's resamples, drawn again, cover at
    # one eta
    "_pelmark_exact_coverage_quantile_cpp" = 7,
    "_pelmark_exact_correction_pair_cpp" = 11,
    "_pelmark_exact_correction_content_cpp" = 10,
    "_pelmark_exact_lazy_resamples_cpp" = 7,
    # checks of the resamples of resamples drawn on demand, and of their
    # binomial draws
    "_pelmark_exact_nested_resamples_cpp" = 4,
    "_pelmark_exact_binomial_draws_cpp" = 3,
    # the correction's scanned sets on made-up covering sets
    "_pelmark_exact_correction_pattern_cpp" = 6,
    # the correction's kept inner resamples drawn on demand, against a full
    # sweep of the same resamples
    "_pelmark_exact_correction_kept_check_cpp" = 7,
    # one quantile's covering decisions from a window grown as far as they
    # need, against the full build
    "_pelmark_exact_sure_cover_check_cpp" = 8,
    # and the content and pair scores', from their two laws' windows
    "_pelmark_exact_sure_content_check_cpp" = 7,
    "_pelmark_exact_sure_pair_check_cpp" = 8,
    # the radix sort of the smoothed bootstrap's resamples
    "_pelmark_exact_radix_sort_cpp" = 1,
    # the data sorted once per calibration, and their lattice's step
    "_pelmark_exact_sort_cpp" = 1,
    "_pelmark_lattice_step_cpp" = 3,
    # the uniforms the resamples are drawn from
    "_pelmark_exact_uniforms_cpp" = 1
  )
  expect_setequal(names(routines), c(names(expected), names(exact)))
  expect_identical(names(routines)[1:9], names(expected)[1:9])
  arity <- vapply(routines, function(r) r$numParameters, numeric(1))
  expect_equal(arity[names(expected)], expected, ignore_attr = TRUE)
  expect_equal(arity[names(exact)], exact, ignore_attr = TRUE)
  for (other in c("slice_sample_1d_cpp", "rho_check_cpp", "logpost_q_cpp",
                  "logpost_joint_content", "logpost_joint_quantile",
                  "R_init_pelmark")) {
    expect_error(.Call(other, PACKAGE = "pelmark"), info = other)
  }
})

test_that("a call with the wrong number of arguments is refused by R", {
  expect_error(.Call("_pelmark_sample_joint_cpp", 1, PACKAGE = "pelmark"),
               "7")
})
