# Hostile and odd input: every case is either answered soundly or refused
# with a message that names the real cause (and the remedy where there is
# one).  One table per surface: the calibration functions, sets of levels,
# the compiled routines beside the nine, and the printed output of tiny data.

hostile_refusals <- function() {
  x <- ui_data(60, "normal", seed = 27)
  huge <- c(x, -1.7e308, 1.7e308)
  exact <- list(control = exact_control(B = 50, n_outer = 5, n_inner = 20))
  list(
    list(info = "quantile: finite data whose standardization overflows",
         call = quote(do.call(calibrate_quantile, c(list(huge), exact))),
         msg = "`x` must have a range that survives standardization.*overflows.*The values are finite; rescale the data"),
    list(info = "tolerance (mcmc): finite data whose standardization overflows",
         call = quote(calibrate_tolerance(huge, method = "mcmc",
                                          control = recursion_control(B = 20))),
         msg = "survives standardization.*rescale the data, e.g. calibrate x / 1e\\+302"),
    list(info = "pair: finite data whose standardization overflows",
         call = quote(do.call(calibrate_pair, c(list(huge), exact))),
         msg = "survives standardization.*n times its range.*rescale the data"),
    list(info = "gibbs_quantile: a far value beside a tiny scale",
         call = quote(gibbs_quantile(c(rep(0, 40), 1e-300 * (1:40), 1e300),
                                     eta = 1, n_samples = 10)),
         msg = "survives standardization"),
    list(info = "exact B beyond the memory limit",
         call = quote(calibrate_pair(x, control = exact_control(B = 2^31 - 1))),
         msg = "`B` = 2147483647 resamples would need about 137 GB of memory.*lower `B`"),
    list(info = "mcmc B beyond the memory limit (checked by the trace routine)",
         call = quote(calibrate_pair(x, method = "mcmc",
                                     control = recursion_control(B = 2^31 - 1))),
         msg = "`B` = 2147483647 resamples.*memory.*lower `B`"),
    list(info = "n_outer x n_inner beyond the memory limit",
         call = quote(calibrate_tolerance(x,
                                          control = exact_control(
                                            n_outer = 1e6, n_inner = 1e4))),
         msg = "`n_outer` x `n_inner` = 1000000 x 10000 resamples would need about 160 GB"),
    list(info = "n_draws beyond the memory limit",
         call = quote(calibrate_quantile(x,
                                         control = exact_control(n_draws = 1e8))),
         msg = "`n_draws` = 100000000 draws would need about 6.4 GB.*lower `n_draws`"),
    list(info = "coverage function's resample matrix beyond the memory limit",
         call = quote(coverage_quantile(x, eta = 1, B = 1e8)),
         msg = "`B` = 100000000 resamples of 60 values would need about 96 GB.*lower `B`"),
    list(info = "draws of gibbs_quantile beyond the memory limit",
         call = quote(gibbs_quantile(x, eta = 1, n_samples = 1e9)),
         msg = "`n_samples` = 1000000000 draws \\(with `burn_in` = [0-9]+\\) would need about 64 GB.*lower `n_samples`"),
    list(info = "conf below the floor, coverage study",
         call = quote(coverage_tolerance(x, eta = 1, conf = 0.3)),
         msg = "`conf` must be at least 0.5"),
    list(info = "conf below the floor",
         call = quote(calibrate_quantile(x, conf = 1e-3)),
         msg = "`conf` must be at least 0.5 .*not 0.001"),
    list(info = "conf just below the floor, classical interval",
         call = quote(classical_quantile(x, conf = 0.49)),
         msg = "`conf` must be at least 0.5"),
    list(info = "levels a few ulps apart",
         call = quote(calibrate_quantile(x, tau = c(0.3, 0.1 + 0.2))),
         msg = "`tau` must be distinct numbers in \\(0, 1\\), not c\\(0.3, 0.3\\) \\(elements 1 and 2, 0.29999999999999999 and 0.30000000000000004, are one level"),
    list(info = "levels a few ulps apart, not adjacent in the order given",
         call = quote(calibrate_quantile(x, tau = c(0.7, 0.2, 0.7 * (1 + 2^-52)))),
         msg = "elements 1 and 3")
  )
}

test_that("hostile arguments of the calibrations are refused with their real cause", {
  cases <- hostile_refusals()
  env <- environment(hostile_refusals)
  x <- ui_data(60, "normal", seed = 27)
  huge <- c(x, -1.7e308, 1.7e308)
  exact <- list(control = exact_control(B = 50, n_outer = 5, n_inner = 20))
  for (case in cases) {
    set.seed(3)
    before <- .Random.seed
    expect_error(eval(case$call), case$msg, info = case$info)
    expect_identical(.Random.seed, before, info = case$info)
  }
})

test_that("levels that differ by more than a few ulps, and a raised memory limit, are answered", {
  x <- ui_data(60, "normal", seed = 27)
  expect_identical(pelmark:::check_levels(c(0.3, 0.3 + 1e-12), "tau"),
                   c(0.3, 0.3 + 1e-12))
  expect_identical(pelmark:::check_levels(c(0.3, 0.1, 0.5), "tau"), c(0.3, 0.1, 0.5))
  # a limit of 1 MB refuses what the default allows, and the message says so
  old <- options(pelmark.memory_limit = 1e6)
  on.exit(options(old))
  expect_error(calibrate_quantile(x,
                                  control = exact_control(B = 20000,
                                                          n_outer = 5,
                                                          n_inner = 20)),
               "`B` = 20000 resamples would need about 1.28 MB of memory, more than the limit of 1 MB")
  expect_error(pelmark:::exact_uniforms_cpp(200000L),
               "`n` = 200000 uniforms would need 1.6 MB of memory, more than the limit of 1 MB")
  options(old)
  expect_length(pelmark:::exact_uniforms_cpp(200000L), 200000L)
})

test_that("sets of levels subset and convert like lists and data frames, or refuse", {
  x <- ui_data(60, "exponential", seed = 27)
  set.seed(5)
  s <- suppressWarnings(calibrate_quantile(x, tau = c(0.25, 0.5, 0.75),
                                           conf = 0.9,
                                           control = exact_control(
                                             B = 100, n_outer = 5,
                                             n_inner = 40)))
  refused <- list(
    list(info = "position past the end", i = 5),
    list(info = "NA", i = NA),
    list(info = "unknown name", i = "a"),
    list(info = "zero selects nothing", i = 0),
    list(info = "mixed signs", i = c(-1, 2)),
    list(info = "logical of the wrong length", i = c(TRUE, FALSE)),
    list(info = "fractional position", i = 1.5),
    list(info = "empty selection", i = integer())
  )
  for (case in refused) {
    expect_error(s[case$i], "`i` must be positions in 1..3 .*selecting at least one level",
                 info = case$info)
  }
  kept <- list(
    list(info = "positions", i = c(3, 1), tau = c(0.75, 0.25)),
    list(info = "negative positions", i = -2, tau = c(0.25, 0.75)),
    list(info = "logical", i = c(FALSE, TRUE, TRUE), tau = c(0.5, 0.75)),
    list(info = "level names as coef() gives them", i = names(coef(s))[2], tau = 0.5),
    list(info = "missing index", i = NULL, tau = c(0.25, 0.5, 0.75))
  )
  for (case in kept) {
    sub <- if (is.null(case$i)) s[] else s[case$i]
    expect_s3_class(sub, "pelmark_calibration_set")
    expect_identical(as.data.frame(sub)$tau, case$tau, info = case$info)
    expect_output(print(sub), "90% intervals for the quantiles of x at", info = case$info)
    # each kept fit is the one of the full set
    expect_identical(unclass(sub)[[1]], unclass(s)[[match(case$tau[1], c(0.25, 0.5, 0.75))]],
                     info = case$info)
  }
  expect_error(as.data.frame(s, what = "bogus"),
               "`what` must be one of \"interval\", \"draws\", \"history\", \"thresholds\", not \"bogus\"")
  for (what in c("draws", "history", "thresholds")) {
    stacked <- as.data.frame(s, what = what)
    singles <- lapply(unclass(s), as.data.frame, what = what)
    expect_identical(nrow(stacked), sum(vapply(singles, nrow, 0L)), info = what)
    expect_identical(stacked$tau, rep(c(0.25, 0.5, 0.75), vapply(singles, nrow, 0L)),
                     info = what)
    expect_equal(stacked[-1], do.call(rbind, singles), ignore_attr = TRUE, info = what)
  }
})

test_that("the routines beside the nine refuse what their R callers refuse", {
  x <- ui_data(40, "normal", seed = 27)
  q <- quote(pelmark:::calibrate_quantile_trace_cpp(x, tau, 0.1, eta, B, 3L, tol, gain,
                                                    0.6, 50L, 10L, w, 5L, FALSE))
  j <- quote(pelmark:::calibrate_pair_trace_cpp(x, tau, 0.9, 0.1, eta, B, 3L, tol, gain,
                                                0.6, 1, 50L, 10L, FALSE))
  k <- quote(pelmark:::calibrate_content_trace_cpp(x, tau, 0.9, 0.1, eta, B, 3L, tol,
                                                   gain, 0.6, 1, 50L, 10L, FALSE))
  good <- list(x = x, tau = 0.5, eta = 1, B = 5L, tol = 1e-3, gain = 1, w = 1)
  cases <- list(
    list(info = "B = 0", set = list(B = 0L), msg = "`B` must be a positive count, not 0"),
    list(info = "B = NA", set = list(B = NA_integer_), msg = "`B` must be a count, not NA"),
    list(info = "gain NaN", set = list(gain = NaN), msg = "`gain` must be a finite positive number, not NaN"),
    list(info = "gain Inf", set = list(gain = Inf), msg = "`gain` must be a finite positive number, not Inf"),
    list(info = "tol 0", set = list(tol = 0), msg = "`tol` must be a finite positive number, not 0"),
    list(info = "eta_init NaN", set = list(eta = NaN), msg = "`eta_init` must be a finite positive number"),
    list(info = "one data value", set = list(x = 1), msg = "`x` must hold at least 2 values, not 1"),
    list(info = "non-finite data", set = list(x = c(x, NA)), msg = "`x` must not contain missing or infinite values"),
    list(info = "B over the memory limit", set = list(B = .Machine$integer.max),
         msg = "resamples of 40 values would need 687 GB of memory.*lower `B`")
  )
  for (call in list(quantile = q, pair = j, content = k)) {
    for (case in cases) {
      env <- list2env(utils::modifyList(good, case$set))
      if (!identical(call, q)) env$tau <- min(env$tau, 0.1)
      set.seed(9)
      before <- .Random.seed
      expect_error(eval(call, env), case$msg, info = paste(deparse(call[[1]]), case$info))
      expect_identical(.Random.seed, before, info = case$info)
    }
  }
  env <- list2env(good)
  expect_error(eval(q, list2env(utils::modifyList(good, list(w = 0)))),
               "`w` must be a finite positive number, not 0")
  res <- eval(q, env)
  expect_true(is.finite(res$final_eta))
})

test_that("the pair's marginal CDF is 1 far above the data and 0 far below, never NaN", {
  x <- ui_data(50, "normal", seed = 1)
  q <- c(-1.7e308, -1e200, -1e10, 0, 1e10, 1e199, 1e200, 1e300, 1.7e308)
  for (eta in c(0.01, 0.1, 1, 10)) {
    for (margin in 1:2) {
      p <- pelmark:::exact_cdf_cpp(x, numeric(), c(0.1, 0.9), eta, q, margin, NULL)
      info <- sprintf("eta %s, margin %d", eta, margin)
      expect_false(anyNA(p), info = info)
      expect_identical(p[q >= 1e10], rep(1, 5), info = info)
      expect_identical(p[q <= -1e10], rep(0, 3), info = info)
      expect_true(all(diff(p) >= 0), info = info)
    }
  }
})

test_that("subnormal data print eta on the standardized scale with a note", {
  set.seed(2)
  tiny <- rnorm(60) * 1e-315
  fit <- calibrate_quantile(tiny,
                            control = exact_control(B = 60, n_outer = 5,
                                                    n_inner = 20))
  expect_true(is.infinite(fit$eta))
  expect_true(is.finite(fit$eta_std))
  expect_true(all(is.finite(fit$interval)))
  expect_true(fit$interval[1] < stats::median(tiny) && stats::median(tiny) < fit$interval[2])
  note <- "eta: +[0-9.]+ on the standardized scale \\(on the data scale eta_std / scale = [0-9.]+ / [0-9.e-]+ overflows a double\\)"
  expect_output(print(fit), note)
  out <- capture.output(summary(fit))
  expect_false(any(grepl("eta: +Inf", out)))
  expect_true(any(grepl("Largest covered eta .*\\(standardized scale\\)", out)))
  expect_true(any(grepl("^q0.5 .*e-31[0-9] +[1-9][0-9.]*e-31", out)))  # sd not 0
  draws <- gibbs_quantile(tiny, eta = 1e300, n_samples = 50)
  expect_output(print(draws), "eta: ")
  if (requireNamespace("generics", quietly = TRUE)) {
    gl <- generics::glance(fit)
    expect_true(is.na(gl$eta))
    expect_identical(gl$eta.std, fit$eta_std)
  }
})
