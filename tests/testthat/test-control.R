# The settings of the methods travel in control objects: exact_control()
# and recursion_control() check them when made, the calibrations pass them
# on unchanged, refuse a control of the other kind, and point settings
# given as arguments to the control that takes them now.

test_that("settings in a control give what the same settings as arguments gave", {
  before <- readRDS(test_path("fixtures", "before-controls.rds"))
  # the same calls as in the fixture, the settings moved into controls
  xe <- with_seed(31, stats::rexp(50))
  xn <- with_seed(32, stats::rnorm(45))
  now <- list(
    # the calibrated intervals themselves: the fixture predates the rank
    # bounds that the default applies to them since (test-rank-bounds.R)
    exact_quantile = quote(calibrate_quantile(
      xe, tau = 0.8, conf = 0.9, fallback = "none",
      control = exact_control(B = 150, n_outer = 15, n_inner = 40,
                              n_draws = 60))),
    exact_levels = quote(calibrate_quantile(
      xe, tau = c(0.3, 0.7), conf = 0.9, side = "upper", lower = 0,
      fallback = "none",
      control = exact_control(B = 120, correct = FALSE, n_draws = 40))),
    exact_tolerance = quote(calibrate_tolerance(
      xn, content = 0.7, conf = 0.9,
      control = exact_control(B = 100, n_outer = 10, n_inner = 30,
                              n_draws = 50))),
    mcmc_quantile = quote(calibrate_quantile(
      xe, tau = 0.5, conf = 0.9, method = "mcmc",
      control = recursion_control(B = 20, max_iter = 4, min_step = 0.05,
                                  gain = 5, decay = 0.7, eta_init = 1.5,
                                  n_samples = 60, burn_in = 20,
                                  slice_width = 0.4, slice_max_steps = 3,
                                  n_draws = 80))),
    # the chains' lengths left to the model's defaults (1000 and 300)
    mcmc_tolerance = quote(calibrate_tolerance(
      xn, content = 0.6, conf = 0.9, method = "mcmc",
      control = recursion_control(B = 10, max_iter = 2, proposal_sd = 0.3,
                                  n_draws = 50))),
    mcmc_pair = quote(calibrate_pair(
      xe, tau = c(0.25, 0.75), conf = 0.9, method = "mcmc",
      control = recursion_control(B = 10, max_iter = 3, eta_init = NULL,
                                  n_samples = 80, burn_in = 30,
                                  n_draws = 50)))
  )
  expect_setequal(names(now), names(before))
  keep <- c("eta_std", "interval", "draws", "settings", "conf_work")
  for (nm in names(now)) {
    set.seed(77)
    fit <- suppressWarnings(eval(now[[nm]]))
    fits <- if (inherits(fit, "pelmark_calibration_set")) unclass(fit) else
      list(fit)
    got <- lapply(fits, function(f) unclass(f)[keep])
    expect_identical(got, before[[nm]]$result, info = nm)
    expect_identical(.Random.seed, before[[nm]]$seed, info = nm)
  }
})

test_that("settings given as arguments are refused, naming the control that takes them", {
  x <- ui_data(60, "exponential", seed = 40)
  cases <- list(
    list(call = quote(calibrate_quantile(x, n_outer = 20)),
         msg = "`n_outer` must be given in `control = exact_control(n_outer = ...)`, not as an argument of calibrate_quantile()."),
    list(call = quote(calibrate_tolerance(x, correct = FALSE)),
         msg = "`correct` must be given in `control = exact_control(correct = ...)`, not as an argument of calibrate_tolerance()."),
    # settings of both methods name the control of the method asked for
    list(call = quote(calibrate_pair(x, B = 200)),
         msg = "`B` must be given in `control = exact_control(B = ...)`, not as an argument of calibrate_pair()."),
    list(call = quote(calibrate_pair(x, method = "mcmc", B = 20)),
         msg = "`B` must be given in `control = recursion_control(B = ...)`"),
    # renamed settings name their new names
    list(call = quote(calibrate_quantile(x, method = "mcmc", tol = 0.1)),
         msg = "`tol` must be given as `min_step` in `control = recursion_control(min_step = ...)`, not as an argument of calibrate_quantile()."),
    list(call = quote(calibrate_quantile(x, method = "mcmc", w = 2)),
         msg = "`w` must be given as `slice_width` in `control = recursion_control(slice_width = ...)`"),
    # `m` would otherwise be taken for `method`
    list(call = quote(calibrate_quantile(x, m = 5)),
         msg = "`m` must be given as `slice_max_steps` in `control = recursion_control(slice_max_steps = ...)`"),
    list(call = quote(calibrate_tolerance(x, method = "mcmc",
                                          proposal_sd = 0.2)),
         msg = "`proposal_sd` must be given in `control = recursion_control(proposal_sd = ...)`"),
    list(call = quote(calibrate_tolerance(x, nrm = TRUE)),
         msg = "calibrate_tolerance() has no argument `nrm`.")
  )
  for (cs in cases) {
    set.seed(1)
    seed <- .Random.seed
    expect_error(eval(cs$call), cs$msg, fixed = TRUE, info = cs$msg)
    expect_identical(.Random.seed, seed, info = cs$msg)
  }
})

test_that("the controls check their values when they are made", {
  cases <- list(
    list(f = exact_control, a = list(B = 0), m = "`B` must be a single positive whole number, not 0."),
    list(f = exact_control, a = list(correct = NA), m = "`correct` must be TRUE or FALSE, not NA."),
    list(f = exact_control, a = list(n_outer = 0), m = "`n_outer` must be a single positive whole number, not 0."),
    list(f = exact_control, a = list(n_inner = 2.5), m = "`n_inner` must be a single positive whole number, not 2.5."),
    list(f = exact_control, a = list(n_draws = 1e10), m = "`n_draws` must be a single positive whole number no larger than 2147483647, not 1e+10."),
    list(f = exact_control, a = list(verbose = "yes"), m = "`verbose` must be TRUE or FALSE, not \"yes\"."),
    list(f = exact_control, a = list(rank_bins = NA), m = "`rank_bins` must be TRUE or FALSE, not NA."),
    list(f = exact_control, a = list(correction_size = 1000), m = "`correction_size` must be Inf or a single whole number of at least 20000, not 1000."),
    list(f = exact_control, a = list(correction_size = 30000.5), m = "`correction_size` must be Inf or a single whole number of at least 20000, not 30000.5."),
    list(f = exact_control, a = list(correction_size = NA_real_), m = "`correction_size` must be Inf or a single whole number of at least 20000, not NA."),
    list(f = exact_control, a = list(correction_size = 1e10), m = "`correction_size` must be Inf or a single whole number of at least 20000 no larger than 2147483647, not 1e+10."),
    list(f = exact_control, a = list(n_outer = 1e6, n_inner = 1e4), m = "`n_outer` x `n_inner` = 1000000 x 10000 resamples would need about 160 GB"),
    list(f = recursion_control, a = list(B = 2.5), m = "`B` must be a single positive whole number, not 2.5."),
    list(f = recursion_control, a = list(max_iter = Inf), m = "`max_iter` must be a single positive whole number, not Inf."),
    list(f = recursion_control, a = list(min_step = -1), m = "`min_step` must be a single positive finite number, not -1."),
    list(f = recursion_control, a = list(gain = Inf), m = "`gain` must be a single positive finite number, not Inf."),
    list(f = recursion_control, a = list(decay = -0.5), m = "`decay` must be a single non-negative finite number, not -0.5."),
    list(f = recursion_control, a = list(eta_init = 0), m = "`eta_init` must be a single positive finite number, not 0."),
    list(f = recursion_control, a = list(eta_init = "pilot"), m = "`eta_init` must be \"exact\", NULL or a single positive finite number, not \"pilot\"."),
    list(f = recursion_control, a = list(n_samples = 0), m = "`n_samples` must be a single positive whole number, not 0."),
    list(f = recursion_control, a = list(burn_in = -1), m = "`burn_in` must be a single non-negative whole number, not -1."),
    list(f = recursion_control, a = list(n_samples = 2e9, burn_in = 2e8), m = "`burn_in` must be at most 2147483647 - n_samples"),
    list(f = recursion_control, a = list(slice_width = 0), m = "`slice_width` must be a single positive finite number, not 0."),
    list(f = recursion_control, a = list(slice_max_steps = 1.5), m = "`slice_max_steps` must be a single positive whole number, not 1.5."),
    list(f = recursion_control, a = list(proposal_sd = Inf), m = "`proposal_sd` must be NULL or a single positive finite number, not Inf."),
    list(f = recursion_control, a = list(verbose = NA), m = "`verbose` must be TRUE or FALSE, not NA.")
  )
  for (cs in cases) {
    expect_error(do.call(cs$f, cs$a), cs$m, fixed = TRUE, info = cs$m)
  }
})

test_that("a control prints its method and every setting", {
  out <- capture.output(print(exact_control(B = 300, correct = FALSE)))
  expect_identical(out[1], "Settings of the exact method (exact_control())")
  expect_true(any(grepl("^  B +300$", out)))
  expect_true(any(grepl("^  correct +FALSE$", out)))
  expect_true(any(grepl("^  rank_bins +TRUE$", out)))
  expect_true(any(grepl("^  correction_size +50000$", out)))
  expect_length(out, 9L)
  expect_true(any(grepl("^  correction_size +Inf$", capture.output(print(
    exact_control(correction_size = Inf))))))
  out <- capture.output(print(recursion_control(min_step = 0.02)))
  expect_match(out[1], "recursion_control()", fixed = TRUE)
  expect_true(any(grepl("^  min_step +0.02$", out)))
  expect_true(any(grepl("^  eta_init +\"exact\"$", out)))
  expect_true(any(grepl("^  n_samples +NULL \\(500 for a quantile", out)))
  expect_length(out, 14L)
})
