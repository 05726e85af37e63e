# Bounded supports: the exact posteriors restricted to [lower, upper], the
# calibrations' limits and draws within the support, and discrete data.

test_that("a bounded law is the unbounded one restricted to its support", {
  x <- c(0.3, 1.2, 2.5, 0.7, 4.1, 1.1, 0.9)
  w <- c(1, 3, 0, 2, 1, 1, 2)
  cases <- list(
    list(lo = 0, hi = Inf, tau = 0.5, eta = 1.5, info = "lower bound"),
    list(lo = -Inf, hi = 5, tau = 0.8, eta = 0.7, info = "upper bound"),
    list(lo = -1, hi = 4.5, tau = 0.2, eta = 3, info = "both bounds"),
    list(lo = 0.3, hi = 4.1, tau = 0.5, eta = 2,
         info = "bounds at the smallest and largest value (empty tails)"),
    list(lo = 0, hi = 6, tau = 0.9, eta = 0.01,
         info = "small eta: the tails carry most of the mass"),
    list(lo = 0, hi = Inf, tau = 0.3, eta = 60, info = "large eta")
  )
  for (cs in cases) {
    q <- c(cs$lo, 0.5, 1, 1.15, 2.5, 3, 4.1, cs$hi)
    q <- q[is.finite(q)]
    got <- pelmark:::exact_cdf_cpp(x, w, cs$tau, cs$eta, q, 0L,
                                   c(cs$lo, cs$hi))
    ref <- restricted_cdf_ref(x, w, cs$tau, cs$eta, q, cs$lo, cs$hi)
    expect_equal(got, ref, tolerance = 1e-10, info = cs$info)
    p <- c(0, 0.01, 0.3, 0.5, 0.9, 0.999, 1)
    qq <- pelmark:::exact_quantile_cpp(x, w, cs$tau, cs$eta, p, 0L,
                                       c(cs$lo, cs$hi))
    expect_true(within_support(qq, cs$lo, cs$hi), info = cs$info)
    inner <- p > 0 & p < 1
    expect_equal(pelmark:::exact_cdf_cpp(x, w, cs$tau, cs$eta, qq[inner], 0L,
                                         c(cs$lo, cs$hi)),
                 p[inner], tolerance = 1e-9, info = cs$info)
  }
})

test_that("the pair's marginals on a bounded support match integration", {
  x <- c(0.12, 0.35, 0.4, 0.58, 0.71, 0.93)
  tau <- c(0.25, 0.75)
  for (eta in c(0.5, 4, 20)) {
    q <- c(0.05, 0.3, 0.5, 0.8, 0.97)
    for (margin in 1:2) {
      got <- pelmark:::exact_cdf_cpp(x, numeric(), tau, eta, q, margin,
                                     c(0, 1))
      ref <- restricted_pair_cdf_ref(x, tau, eta, q, 0, 1, margin)
      expect_equal(got, ref, tolerance = 1e-7,
                   info = sprintf("eta %s, margin %d", eta, margin))
    }
    d <- pelmark:::exact_draws_cpp(x, numeric(), tau, eta, 2000L, c(0, 1))
    expect_true(within_support(d, 0, 1), info = sprintf("eta %s", eta))
    expect_true(all(d[, 1L] < d[, 2L]), info = sprintf("eta %s", eta))
  }
})

test_that("limits and draws never leave the support", {
  counts <- with_seed(11, stats::rpois(100, 3))
  props <- with_seed(12, stats::rbeta(60, 0.6, 0.6))
  rounded <- with_seed(13, round(stats::rexp(60, 0.5), 1))
  cases <- list(
    list(fun = calibrate_tolerance, x = counts, lo = 0, hi = Inf,
         args = list(content = 0.9), info = "counts, tolerance interval"),
    list(fun = calibrate_tolerance, x = counts, lo = 0, hi = Inf,
         args = list(content = 0.9, side = "lower"),
         info = "counts, lower tolerance limit"),
    list(fun = calibrate_quantile, x = counts, lo = 0, hi = Inf,
         args = list(tau = 0.1), info = "counts, 0.1-quantile"),
    list(fun = calibrate_quantile, x = props, lo = 0, hi = 1,
         args = list(tau = 0.9, side = "upper"),
         info = "proportions, upper bound of the 0.9-quantile"),
    list(fun = calibrate_tolerance, x = props, lo = 0, hi = 1,
         args = list(content = 0.8), info = "proportions, tolerance"),
    list(fun = calibrate_pair, x = props, lo = 0, hi = 1,
         args = list(tau = c(0.1, 0.9)), info = "proportions, pair"),
    list(fun = calibrate_quantile, x = rounded, lo = 0, hi = Inf,
         args = list(tau = 0.05, side = "lower"),
         info = "rounded data, lower bound of the 0.05-quantile")
  )
  for (cs in cases) {
    set.seed(1)
    fit <- suppressWarnings(do.call(cs$fun, c(
      list(cs$x, conf = 0.9, lower = cs$lo, upper = cs$hi), cs$args,
      list(control = bounded_small))))
    expect_true(within_support(fit$interval, cs$lo, cs$hi), info = cs$info)
    expect_true(within_support(fit$draws, cs$lo, cs$hi), info = cs$info)
    expect_identical(fit$support, c(cs$lo, cs$hi), info = cs$info)
    expect_output(print(fit), "support:", info = cs$info)
  }
})

test_that("declared bounds clamp the unbounded calibration's limits and change nothing else", {
  # Under one seed the calibration with a support is the one without it,
  # its limits and draws clamped: bounds cannot lower the coverage (the
  # population lies within them) and cost nothing.
  counts <- with_seed(21, stats::rpois(100, 3))
  props <- with_seed(22, stats::rbeta(60, 0.5, 0.5))
  cases <- list(
    list(fun = calibrate_tolerance, x = counts, lo = 0, hi = Inf,
         args = list(content = 0.95), info = "counts, tolerance interval"),
    list(fun = calibrate_tolerance, x = props, lo = 0, hi = 1,
         args = list(content = 0.9), info = "U-shaped proportions"),
    list(fun = calibrate_quantile, x = props, lo = 0, hi = 1,
         args = list(tau = 0.9, side = "upper"),
         info = "proportions, upper bound"),
    list(fun = calibrate_pair, x = props, lo = 0, hi = 1,
         args = list(tau = c(0.05, 0.95)), info = "proportions, pair"),
    list(fun = calibrate_tolerance, x = counts, lo = -1e6, hi = Inf,
         args = list(content = 0.95), info = "a bound far below the data")
  )
  for (cs in cases) {
    run <- function(...) {
      set.seed(2)
      suppressWarnings(do.call(cs$fun, c(list(cs$x, conf = 0.9), cs$args,
                                         list(control = bounded_small, ...))))
    }
    free <- run(fallback = "none")
    bounded <- run(fallback = "none", lower = cs$lo, upper = cs$hi)
    expect_identical(bounded$eta, free$eta, info = cs$info)
    expect_identical(unname(bounded$interval),
                     pmin(pmax(unname(free$interval), cs$lo), cs$hi),
                     info = cs$info)
    expect_identical(unname(bounded$draws),
                     unname(pmin(pmax(free$draws, cs$lo), cs$hi)),
                     info = cs$info)
  }
})

test_that("a count sample's interval holds its zeros, with or without lower = 0", {
  # 22 zeros in 120 counts: a lower limit just above 0 would leave out a
  # fifth of the sample. The calibration runs on the counts spread over
  # their unit cells, so the limits land on whole numbers.
  x <- with_seed(1, stats::rpois(120, 1.5))
  expect_identical(sum(x == 0), 22L)
  for (lo in c(0, -Inf)) {
    info <- sprintf("lower = %s", lo)
    set.seed(1)
    fit <- calibrate_tolerance(x, content = 0.9, conf = 0.9, lower = lo)
    # without a declared support the lower limit may be a whole number
    # below the data (nothing says counts stop at 0); with it, 0
    if (lo == 0) expect_identical(fit$interval[[1]], 0, info = info)
    expect_lte(fit$interval[[1]], 0)
    expect_identical(fit$interval, round(fit$interval), info = info)
    expect_gte(fit$sample_share, 0.9)
    expect_equal(fit$sample_share,
                 mean(x >= fit$interval[1] & x <= fit$interval[2]))
  }
  # a quantile's bound lands on a whole number too
  set.seed(3)
  up <- calibrate_quantile(x, tau = 0.9, conf = 0.9, side = "upper",
                           lower = 0)
  expect_identical(up$interval[[2]], round(up$interval[[2]]))
  expect_identical(up$interval[[1]], 0)
})

test_that("proportions at the bounds get an interval within [0, 1] and no error", {
  # U-shaped data crowd both bounds: the posterior restricted to [0, 1]
  # covered no resample at any learning rate here, and the call stopped.
  x <- with_seed(1, stats::rbeta(60, 0.5, 0.5))
  set.seed(1)
  fit <- expect_silent(calibrate_tolerance(x, content = 0.9, conf = 0.9,
                                           lower = 0, upper = 1))
  expect_true(within_support(fit$interval, 0, 1))
  expect_true(fit$reached)
  expect_gte(fit$sample_share, 0.9)
})

test_that("missing values are refused, or dropped and counted", {
  x <- ui_data(40, "normal", seed = 3)
  xna <- x
  xna[c(4, 17, 30)] <- c(NA, NaN, NA)
  cases <- list(
    list(fun = calibrate_quantile, args = list(tau = 0.5), info = "quantile"),
    list(fun = calibrate_tolerance, args = list(content = 0.8),
         info = "tolerance"),
    list(fun = calibrate_pair, args = list(tau = c(0.25, 0.75)),
         info = "pair")
  )
  settings <- list(conf = 0.8,
                   control = exact_control(B = 100, n_outer = 5, n_inner = 20,
                                           n_draws = 50))
  for (cs in cases) {
    seed <- rng_state()
    expect_error(do.call(cs$fun, c(list(xna), cs$args, settings)),
                 paste0("`x` must be a numeric vector of finite values.*2 NA, ",
                        "1 NaN \\(first at position 4\\); `na.rm = TRUE` ",
                        "drops missing values\\.$"),
                 info = cs$info)
    expect_identical(rng_state(), seed, info = cs$info)
    set.seed(5)
    dropped <- suppressWarnings(do.call(cs$fun, c(list(xna), cs$args,
                                                  settings,
                                                  list(na.rm = TRUE))))
    set.seed(5)
    clean <- suppressWarnings(do.call(cs$fun, c(list(x[-c(4, 17, 30)]),
                                                cs$args, settings)))
    expect_identical(dropped$interval, clean$interval, info = cs$info)
    expect_identical(dropped$eta, clean$eta, info = cs$info)
    expect_identical(dropped$n, 37L, info = cs$info)
    expect_identical(dropped$n_na, 3L, info = cs$info)
    expect_identical(clean$n_na, 0L, info = cs$info)
    expect_output(print(dropped), "n = 37, 3 NAs removed", info = cs$info)
    expect_output(print(summary(dropped)), "3 NAs removed", info = cs$info)
  }
  # the draw functions drop them the same way
  draw_cases <- list(
    list(fun = gibbs_quantile, args = list(tau = 0.3), info = "one quantile"),
    list(fun = gibbs_quantile_pair, args = list(tau = c(0.2, 0.8)),
         info = "pair")
  )
  for (cs in draw_cases) {
    expect_error(do.call(cs$fun, c(list(xna, eta = 2), cs$args)),
                 "2 NA, 1 NaN", info = cs$info)
    set.seed(6)
    dropped <- do.call(cs$fun, c(list(xna, eta = 2, n_samples = 50,
                                      na.rm = TRUE), cs$args))
    set.seed(6)
    clean <- do.call(cs$fun, c(list(x[-c(4, 17, 30)], eta = 2,
                                    n_samples = 50), cs$args))
    expect_identical(dropped$draws, clean$draws, info = cs$info)
    expect_identical(dropped$n_na, 3L, info = cs$info)
    expect_output(print(dropped), "n = 37, 3 NAs removed", info = cs$info)
  }
  # infinite values are not missing: refused either way
  expect_error(calibrate_quantile(c(x, Inf, NA), na.rm = TRUE),
               "1 Inf")
})
