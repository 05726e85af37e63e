test_that("the nine routines are registered first, with their arities, then the three trace routines", {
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
  expect_identical(names(routines), names(expected))
  expect_equal(vapply(routines, function(r) r$numParameters, numeric(1)),
               expected, ignore_attr = TRUE)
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
