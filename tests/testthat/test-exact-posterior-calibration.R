# The exact threshold calibration on fixed resamples.

exact_calibration_cases <- list(
  list(label = "quantile, median", model = "quantile", tau = 0.5,
       conf = 0.95, n = 60, seed = 31),
  list(label = "quantile, tau 0.9, scanned", model = "quantile", tau = 0.9,
       conf = 0.9, n = 80, seed = 32, method = "scan"),
  list(label = "quantile, tau 0.95 (scan by default)", model = "quantile",
       tau = 0.95, conf = 0.9, n = 80, seed = 38),
  list(label = "tolerance, content 0.9", model = "tolerance", content = 0.9,
       conf = 0.9, n = 50, seed = 33),
  list(label = "pair (0.25, 0.75)", model = "pair", tau = c(0.25, 0.75),
       conf = 0.9, n = 50, seed = 34)
)

calibrate_case <- function(cs, B, eta_check = numeric(), method = NULL) {
  set.seed(cs$seed)
  x <- round(stats::rexp(cs$n), 2)   # ties from rounding
  if (is.null(method)) method <- if (is.null(cs$method)) "auto" else cs$method
  set.seed(cs$seed + 1000)
  exact_calibrate(x, cs$model, tau = if (is.null(cs$tau)) 0.5 else cs$tau,
                  content = if (is.null(cs$content)) 0.9 else cs$content,
                  conf = cs$conf, B = B, method = method,
                  eta_check = eta_check)
}

test_that("coverage reaches conf at the calibrated eta and falls below it just above", {
  B <- 200L
  for (cs in exact_calibration_cases) {
    fit <- calibrate_case(cs, B)
    expect_true(is.finite(fit$eta_std) && fit$eta_std > 0, info = cs$label)
    # The same resamples (same seed), scored directly at eta* and just above.
    check <- calibrate_case(cs, B, c(fit$eta_std, fit$eta_std * (1 + 1e-8)))
    expect_identical(check$eta_std, fit$eta_std, info = cs$label)
    expect_gte(check$coverage_check[1], cs$conf)
    expect_lt(check$coverage_check[2], cs$conf)
    expect_equal(fit$coverage, check$coverage_check[1], info = cs$label)
  }
})

test_that("the bracketing and the full scan agree where every covering set reaches 0", {
  for (cs in exact_calibration_cases[c(1, 4, 5)]) {
    mono <- calibrate_case(cs, 100L, method = "monotone")
    scan <- calibrate_case(cs, 100L, method = "scan")
    expect_equal(scan$irregular, 0L, info = cs$label)
    expect_equal(mono$eta_b, scan$eta_b, tolerance = 1e-8, info = cs$label)
    expect_equal(mono$eta_std, scan$eta_std, tolerance = 1e-8,
                 info = cs$label)
  }
})

test_that("a resample's threshold separates covering from not covering, by its explicit interval", {
  # The routines decide coverage without building the interval (one
  # marginal quantile for the pair, a bisection over the sample for the
  # content); the explicit exact interval of a resample with a finite
  # threshold, drawn in R from the same seed, must cover just below its
  # threshold and not just above it.
  for (cs in exact_calibration_cases[c(1, 4, 5)]) {
    fit <- calibrate_case(cs, 10L)
    b <- which(is.finite(fit$eta_b) & fit$eta_b > 0)[1]
    expect_false(is.na(b), info = cs$label)
    eta_b <- fit$eta_b[b]
    z <- fit$std$z
    w <- exact_resample_weights(length(z), cs$seed + 1000, b)
    covers <- function(eta) {
      ci <- exact_interval_cpp(z, w, fit$levels, eta, cs$conf)
      switch(cs$model,
        quantile = ci[["lower"]] <= to_std_scale(fit$target, fit$std) &&
          to_std_scale(fit$target, fit$std) <= ci[["upper"]],
        pair = ci[["lower"]] <= to_std_scale(fit$target[1], fit$std) &&
          ci[["upper"]] >= to_std_scale(fit$target[2], fit$std),
        tolerance = mean(z >= ci[["lower"]] & z <= ci[["upper"]]) >=
          fit$levels[2] - fit$levels[1])
    }
    expect_true(covers(eta_b * (1 - 1e-6)), info = cs$label)
    expect_false(covers(eta_b * (1 + 1e-6)), info = cs$label)
  }
})

test_that("the quantile model's two targets: posterior median at eta 1 or the sample quantile", {
  set.seed(41)
  x <- stats::rexp(100)
  std <- standardize(x)
  set.seed(1)
  a <- exact_calibrate(x, "quantile", tau = 0.8, conf = 0.9, B = 50L)
  set.seed(1)
  b <- exact_calibrate(x, "quantile", tau = 0.8, conf = 0.9, B = 50L,
                       target = "sample_quantile")
  expect_equal(a$target, to_data_scale(
    exact_quantile_cpp(std$z, numeric(), 0.8, 1, 0.5, 0L), std))
  expect_equal(b$target, unname(stats::quantile(x, 0.8)))
  expect_false(identical(a$eta_b, b$eta_b))
})

test_that("the exact routines refuse bad input before drawing", {
  x <- c(1, 2, 3, 4)
  bad <- list(
    list(quote(exact_cdf_cpp(c(1, NA), numeric(), 0.5, 1, 1, 0L)), "`x` must not contain missing"),
    list(quote(exact_cdf_cpp(numeric(), numeric(), 0.5, 1, 1, 0L)), "`x` must not be empty"),
    list(quote(exact_cdf_cpp(x, numeric(), 1.2, 1, 1, 0L)), "`tau` must be a number in \\(0, 1\\), not 1.2"),
    list(quote(exact_cdf_cpp(x, numeric(), c(0.6, 0.4), 1, 1, 1L)), "two increasing levels"),
    list(quote(exact_cdf_cpp(x, numeric(), c(0.2, 0.4, 0.6), 1, 1, 1L)), "not 3 values"),
    list(quote(exact_cdf_cpp(x, numeric(), c(0.2, 0.6), 1, 1, 3L)), "`margin` must be 1 \\(lower\\) or 2"),
    list(quote(exact_cdf_cpp(x, numeric(), 0.5, 0, 1, 0L)), "`eta` must be a finite positive number, not 0"),
    list(quote(exact_cdf_cpp(x, numeric(), 0.5, Inf, 1, 0L)), "`eta` must be a finite positive number, not Inf"),
    list(quote(exact_cdf_cpp(x, c(1, 1), 0.5, 1, 1, 0L)), "`weights` must be empty or as long as `x`"),
    list(quote(exact_cdf_cpp(x, c(1, -1, 1, 1), 0.5, 1, 1, 0L)), "`weights` must hold finite non-negative"),
    list(quote(exact_cdf_cpp(x, c(0, 0, 0, 0), 0.5, 1, 1, 0L)), "`weights` must have a positive sum"),
    list(quote(exact_quantile_cpp(x, numeric(), 0.5, 1, 1.5, 0L)), "`p` must hold probabilities"),
    list(quote(exact_interval_cpp(x, numeric(), 0.5, 1, 1)), "`conf` must be a number in \\(0, 1\\), not 1"),
    list(quote(exact_draws_cpp(x, numeric(), 0.5, 1, -1L)), "`n_draws` must be a non-negative count"),
    list(quote(exact_thresholds_quantile_cpp(x, 0.5, 0.9, 0L, 2, c(1e-4, 1e5), 2, numeric(), FALSE)), "`B` must be a positive count, not 0"),
    list(quote(exact_thresholds_quantile_cpp(x, 0.5, 0.9, NA_integer_, 2, c(1e-4, 1e5), 2, numeric(), FALSE)), "`B` must be a count, not NA"),
    list(quote(exact_thresholds_quantile_cpp(x, 0.5, 0.9, 10L, NaN, c(1e-4, 1e5), 2, numeric(), FALSE)), "`target` must be a finite number"),
    list(quote(exact_thresholds_pair_cpp(x, 0.2, 0.8, 0.9, 10L, 1, c(1e-4, 1e5), 2, numeric(), FALSE)), "`target` must be two finite numbers"),
    list(quote(exact_thresholds_content_cpp(x, 0.2, 0.8, 0.9, 10L, c(1e5, 1e-4), 2, numeric(), FALSE)), "`eta_range` must be two increasing"),
    list(quote(exact_thresholds_content_cpp(x, 0.2, 0.8, 0.9, 10L, c(1e-4, 1e5), 1, numeric(), FALSE)), "`grid_step` must be a finite number above 1"),
    list(quote(exact_thresholds_content_cpp(x, 0.2, 0.8, 0.9, 10L, c(1e-4, 1e5), 2, -1, FALSE)), "`eta_check` must be a finite positive number"),
    list(quote(exact_thresholds_content_cpp(x, 0.8, 0.2, 0.9, 10L, c(1e-4, 1e5), 2, numeric(), FALSE)), "two increasing levels")
  )
  for (b in bad) {
    set.seed(5)
    before <- .Random.seed
    expect_error(eval(b[[1]]), b[[2]], info = deparse(b[[1]]))
    expect_identical(.Random.seed, before, info = deparse(b[[1]]))
  }
})
