# The same data in other units give, under the same seed, the same path of
# the calibration and the same intervals in those units.

to_new_units <- function(v) v * 1000 + 1e6
from_new_units <- function(v) (v - 1e6) / 1000

test_that("calibrations do not depend on the units of the data", {
  x <- ui_data(60, "exponential", seed = 3)
  y <- to_new_units(x)
  cases <- list(
    quantile = list(fun = calibrate_quantile, args = list(tau = 0.7, conf = 0.9)),
    tolerance = list(fun = calibrate_tolerance,
                     args = list(content = 0.6, conf = 0.9)),
    pair = list(fun = calibrate_pair, args = list(tau = c(0.2, 0.6), conf = 0.9))
  )
  for (model in names(cases)) {
    run <- function(data) {
      set.seed(61)
      suppressWarnings(do.call(cases[[model]]$fun,
                               c(list(data), cases[[model]]$args, ui_fast)))
    }
    a <- run(x)
    b <- run(y)
    expect_identical(b$iterations, a$iterations, info = model)
    expect_identical(b$converged, a$converged, info = model)
    expect_identical(b$coverage_history, a$coverage_history, info = model)
    expect_equal(b$eta_history_std, a$eta_history_std, tolerance = 1e-9,
                 info = model)
    expect_equal(b$eta * 1000, a$eta, tolerance = 1e-9, info = model)
    expect_equal(from_new_units(b$interval), a$interval, tolerance = 1e-8,
                 info = model)
    expect_equal(from_new_units(b$draws), a$draws, tolerance = 1e-8,
                 info = model)
    expect_equal(b$scale, 1000 * a$scale, info = model)
  }
})

test_that("draws and coverage do not depend on the units of the data", {
  x <- ui_data(50, "t3", seed = 4)
  y <- to_new_units(x)
  set.seed(71)
  a <- gibbs_quantile(x, method = "mcmc", tau = 0.2, eta = 3, n_samples = 300, burn_in = 50)
  set.seed(71)
  b <- gibbs_quantile(y, method = "mcmc", tau = 0.2, eta = 3 / 1000, n_samples = 300,
                      burn_in = 50)
  expect_equal(from_new_units(b$draws), a$draws, tolerance = 1e-8)
  expect_equal(b$eta_std, a$eta_std, tolerance = 1e-12)

  set.seed(72)
  a <- gibbs_quantile_pair(x, method = "mcmc", tau = c(0.3, 0.9), eta = 2, n_samples = 300,
                           burn_in = 50)
  set.seed(72)
  b <- gibbs_quantile_pair(y, method = "mcmc", tau = c(0.3, 0.9), eta = 2 / 1000,
                           n_samples = 300, burn_in = 50)
  expect_equal(from_new_units(b$draws), a$draws, tolerance = 1e-8)
  expect_equal(from_new_units(b$interval), a$interval, tolerance = 1e-8)

  cov <- function(data, unit) {
    set.seed(73)
    c(coverage_quantile(data, eta = 2 / unit, B = 15, n_samples = 100,
                        burn_in = 20),
      coverage_tolerance(data, content = 0.5, eta = 2 / unit, B = 15,
                         n_samples = 100, burn_in = 20),
      coverage_pair(data, eta = 2 / unit, B = 15, n_samples = 100,
                    burn_in = 20))
  }
  expect_identical(cov(y, 1000), cov(x, 1))
})

test_that("the scale falls back from the MAD to the IQR and the SD", {
  cases <- list(
    list(x = c(1, 2, 3, 4, 5, 6, 7, 8, 9, 10), method = "MAD",
         scale = stats::mad(1:10)),
    list(x = c(rep(0, 6), 1, 2, 3, 4), method = "IQR / 1.349",
         scale = stats::IQR(c(rep(0, 6), 1, 2, 3, 4)) / 1.349),
    list(x = c(rep(0, 9), 5), method = "SD", scale = stats::sd(c(rep(0, 9), 5)))
  )
  for (case in cases) {
    set.seed(1)
    post <- gibbs_quantile(case$x, eta = 1, n_samples = 20, burn_in = 0)
    expect_identical(post$scale_method, case$method, info = case$method)
    expect_equal(post$scale, case$scale, info = case$method)
    expect_equal(post$eta_std, case$scale, info = case$method)
  }
})
