# Argument conversions at the R boundary, and failures that happen after
# random numbers have been drawn: the package and the reference must agree on
# the result or the error, and on the generator state left behind.

test_that("converted arguments give the same runs as their converted values", {
  int_boot <- matrix(c(3L, 1L, 4L, 1L, 5L, 9L, 2L, 6L, 5L, 3L), 5L, 2L)
  cases <- list(
    list("slice: n_samples 2.9, m 3.7, integer q0 and x",
         function(...) pelmark:::slice_sample_1d_cpp(...), ref_slice_sample,
         list(2L, 1:5, 0.5, 1, 1, 3.7, 2.9, -Inf, Inf)),
    list("coverage: integer boot_mat, B 2.9",
         function(...) pelmark:::bootstrap_coverage_cpp(...), ref_bootstrap_coverage,
         list(0.5, 0.1, 2.9, 1, 3, int_boot, 10L, 2L, 1, 5L)),
    list("calibration: verbose NA prints",
         function(...) pelmark:::calibrate_eta_cpp(...), ref_calibrate_eta,
         list(fx_x5, 0.5, 0.1, 1, 2L, 2L, 1e-8, 1, 0.6, 10L, 2L, 1, 6L, NA)),
    list("joint: n_samples 3.5, burn_in 2.2",
         function(...) pelmark:::sample_joint_quantile_cpp(...), ref_sample_joint,
         list(fx_x5, 0.1, 0.9, 1, 3.5, 2.2, 0.5)),
    list("content calibration: max_iter negative runs nothing",
         function(...) pelmark:::calibrate_eta_joint_content_cpp(...), ref_calibrate_content,
         list(fx_x5, 0.1, 0.9, 0.1, 0.4, 2L, -2L, 1e-8, 1, 0.6, 0.5, 10L, 2L, TRUE)),
    list("content calibration: verbose NA prints",
         function(...) pelmark:::calibrate_eta_joint_content_cpp(...), ref_calibrate_content,
         list(fx_x5, 0.1, 0.9, 0.1, 0.4, 2L, 1L, 1e-8, 1, 0.6, 0.5, 10L, 2L, NA))
  )
  for (cs in cases) {
    r <- expect_same_run(51, cs[[2]], cs[[3]], cs[[4]], cs[[1]])
  }
  r <- run_seeded(51, cases[[3]][[2]], cases[[3]][[4]])
  expect_length(r$output, 2)
  r <- run_seeded(51, cases[[5]][[2]], cases[[5]][[4]])
  expect_identical(r$value, list(final_eta = 0.4, final_coverage = 0))
})

test_that("failures after some draws leave the same error and generator state", {
  bad_interval <- list(
    "no names" = function(q_lower, q_upper, conf_level) list(min(q_lower), max(q_upper)),
    "no upper" = function(q_lower, q_upper, conf_level) list(lower = min(q_lower), up = 1),
    "two values" = function(q_lower, q_upper, conf_level) list(lower = range(q_lower), upper = 1)
  )
  failing_second_call <- function() {
    k <- 0L
    function(q_lower, q_upper, conf_level) {
      k <<- k + 1L
      if (k == 2L) stop("interval failed on the second resample")
      list(lower = min(q_lower), upper = max(q_upper))
    }
  }
  content <- list(function(...) pelmark:::bootstrap_coverage_content_cpp(...),
                  ref_coverage_content,
                  list(0.1, 0.9, 0.1, 3L, 1, fx_boot5, fx_x5, 10L, 3L, 0.5))
  pair <- list(function(...) pelmark:::bootstrap_coverage_quantile_cpp(...),
               ref_coverage_quantile,
               list(0.1, 0.9, 0.1, 3L, 1, c(0.3, 2.5), fx_boot5, 10L, 3L, 0.5))

  compare_error <- function(seed, pkg_fn, ref_fn, args, label, message) {
    pkg <- run_seeded_error(seed, pkg_fn, args)
    ref <- run_seeded_error(seed, ref_fn, args)
    expect_identical(pkg$message, message, info = label)
    expect_identical(pkg, ref, info = label)
  }

  expected <- list(
    "no names" = "Object was created without names.",
    "no upper" = "Index out of bounds: [index='upper'].",
    "two values" = "Expecting a single value: [extent=2]."
  )
  for (shape in names(bad_interval)) {
    with_interval_fun(bad_interval[[shape]], {
      compare_error(52, content[[1]], content[[2]], content[[3]],
                    paste("content,", shape), expected[[shape]])
      compare_error(52, pair[[1]], pair[[2]], pair[[3]],
                    paste("quantile,", shape), expected[[shape]])
    })
  }
  for (fam in list(content, pair)) {
    pkg <- with_interval_fun(failing_second_call(), run_seeded_error(53, fam[[1]], fam[[3]]))
    ref <- with_interval_fun(failing_second_call(), run_seeded_error(53, fam[[2]], fam[[3]]))
    expect_identical(pkg$message, "interval failed on the second resample")
    expect_identical(pkg, ref)
  }

  # One resample more than the matrix holds: every column runs, then the error.
  column_error <- "Column index is out of bounds: [index=4; column extent=4]."
  compare_error(54, function(...) pelmark:::bootstrap_coverage_cpp(...), ref_bootstrap_coverage,
                list(0.5, 0.1, 5L, 1, 1.5, fx_boot5, 10L, 3L, 1, 6L),
                "quantile coverage, B = ncol + 1", column_error)
  compare_error(54, content[[1]], content[[2]],
                replace(content[[3]], 4L, list(5L)), "content coverage, B = ncol + 1",
                column_error)
  compare_error(54, pair[[1]], pair[[2]],
                replace(pair[[3]], 4L, list(5L)), "pair coverage, B = ncol + 1",
                column_error)
})

test_that("a negative max_iter fails after the pilot and the resamples", {
  single <- list(fx_x5, 0.5, 0.1, 1, 2L, -1L, 1e-8, 1, 0.6, 10L, 2L, 1, 6L, FALSE)
  joint <- list(fx_x5, 0.1, 0.9, 0.1, 1, 2L, -1L, 1e-8, 1, 0.6, 0.5, 10L, 2L, FALSE)
  cases <- list(
    list(function(...) pelmark:::calibrate_eta_cpp(...), ref_calibrate_eta, single),
    list(function(...) pelmark:::calibrate_eta_joint_quantile_cpp(...),
         ref_calibrate_joint_quantile, joint)
  )
  for (cs in cases) {
    pkg <- run_seeded_error(55, cs[[1]], cs[[3]])
    ref <- run_seeded_error(55, cs[[2]], cs[[3]])
    expect_identical(pkg$message, "upper value must be greater than lower value")
    expect_identical(pkg, ref)
    expect_false(identical(pkg$seed, seed_after(55)))
  }
})
