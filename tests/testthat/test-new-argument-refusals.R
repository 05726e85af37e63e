# Refusals of side, lower/upper, na.rm and several levels: each names the
# argument and comes before any random number is drawn.

test_that("bad sides, supports, na.rm and levels are refused before any draw", {
  x <- ui_data(40, "exponential", seed = 19)
  cases <- list(
    list(fun = calibrate_quantile, args = list(side = "both"),
         msg = "`side` must be one of \"two.sided\", \"upper\", \"lower\", not \"both\""),
    list(fun = calibrate_tolerance, args = list(side = NA_character_),
         msg = "`side` must be one of"),
    list(fun = calibrate_tolerance, args = list(side = c("upper", "lower")),
         msg = "`side` must be one of .*not c\\(\"upper\", \"lower\"\\)"),
    list(fun = calibrate_quantile, args = list(lower = "0"),
         msg = "`lower` must be a single number, finite or -Inf, not \"0\""),
    list(fun = calibrate_quantile, args = list(lower = Inf),
         msg = "`lower` must be a single number, finite or -Inf"),
    list(fun = calibrate_pair, args = list(lower = NaN),
         msg = "`lower` must be a single number"),
    list(fun = calibrate_tolerance, args = list(lower = 0, upper = 0),
         msg = "`upper` must be a single number above `lower` \\(0\\), not 0"),
    list(fun = calibrate_tolerance, args = list(upper = NA_real_),
         msg = "`upper` must be a single number above `lower`"),
    list(fun = calibrate_quantile, args = list(lower = 0.5),
         msg = "`x` must be data within \\[`lower`, `upper`\\] = \\[0.5, Inf\\], not one with [0-9]+ values? outside \\(first at position"),
    list(fun = calibrate_pair, args = list(upper = 1),
         msg = "`x` must be data within \\[`lower`, `upper`\\] = \\[-Inf, 1\\]"),
    list(fun = calibrate_quantile, args = list(na.rm = NA),
         msg = "`na.rm` must be TRUE or FALSE, not NA"),
    list(fun = calibrate_pair, args = list(na.rm = "yes"),
         msg = "`na.rm` must be TRUE or FALSE"),
    list(fun = calibrate_quantile, args = list(tau = c(0.5, 0.5)),
         msg = "`tau` must be distinct numbers in \\(0, 1\\), not c\\(0.5, 0.5\\)"),
    list(fun = calibrate_quantile, args = list(tau = c(0.2, NA)),
         msg = "`tau` must be distinct numbers in \\(0, 1\\)"),
    list(fun = calibrate_quantile, args = list(tau = c(0.2, 1)),
         msg = "`tau` must be distinct numbers in \\(0, 1\\)"),
    list(fun = calibrate_quantile, args = list(side = "upper", method = "mcmc"),
         msg = "`side` must be \"two.sided\" with method = \"mcmc\""),
    list(fun = calibrate_tolerance, args = list(lower = 0, method = "mcmc"),
         msg = "`lower` and `upper` must be -Inf and Inf with method = \"mcmc\" .*not 0 and Inf"),
    list(fun = calibrate_quantile,
         args = list(tau = 0.95, conf = 0.95, side = "upper"),
         msg = "at least 59 values for a 95% upper credible bound for the 0.95-quantile"),
    list(fun = calibrate_tolerance,
         args = list(content = 0.95, conf = 0.95, side = "lower"),
         msg = "at least 59 values for a lower tolerance limit with content 0.95")
  )
  for (cs in cases) {
    seed <- rng_state()
    expect_error(do.call(cs$fun, c(list(x), cs$args)), cs$msg, info = cs$msg)
    expect_identical(rng_state(), seed, info = cs$msg)
  }
})

test_that("coverage_study() and the classical limits check side", {
  skip_if_not_installed("future.apply")
  skip_if_not_installed("progressr")
  expect_error(coverage_study(n = 50, model = "pair", side = "upper",
                              reps = 1),
               "`side` must be \"two.sided\" for model = \"pair\"")
  expect_error(coverage_study(n = 50, model = "tolerance", side = "upper",
                              method = "mcmc", reps = 1),
               "`side` must be \"two.sided\" with method = \"mcmc\"")
  expect_error(coverage_study(n = 50, model = "tolerance", content = 0.95,
                              conf = 0.95, side = "upper", reps = 1),
               "`n` must be at least 59 for an upper tolerance limit with content 0.95")
  expect_error(classical_quantile(x6, side = "up"), "`side` must be one of")
})

test_that("the exact routines refuse bad bounds and sides", {
  expect_error(pelmark:::exact_cdf_cpp(x6, numeric(), 0.5, 1, 0, 0L, 1),
               "`bounds` must be NULL or two numbers")
  expect_error(pelmark:::exact_cdf_cpp(x6, numeric(), 0.5, 1, 0, 0L,
                                       c(0, 3)),
               "`x` must lie within \\[`lower`, `upper`\\] = \\[0, 3\\], but element 2 is -1.2")
  expect_error(pelmark:::exact_draws_cpp(x6, numeric(), 0.5, 1, 5L,
                                         c(3, -3)),
               "`lower` and `upper` must be two increasing numbers")
  expect_error(pelmark:::exact_thresholds_quantile_cpp(
    x6, 0.5, 0.9, 5L, 0, c(1e-4, 1e5), 2, numeric(), FALSE, 3L),
    "`side` must be 0 \\(two-sided\\), 1 \\(upper\\) or 2 \\(lower\\), not 3")
})
