# Several quantile levels in one call: one calibration per level, on one
# random stream in the order given.

test_that("several levels equal separate calls made one after the other", {
  x <- ui_data(50, "t3", seed = 16)
  settings <- list(conf = 0.9,
                   control = exact_control(B = 150, n_outer = 10,
                                           n_inner = 40, n_draws = 200))
  cases <- list(
    list(tau = c(0.25, 0.5, 0.75), side = "two.sided", info = "profile"),
    list(tau = c(0.9, 0.1), side = "two.sided", info = "levels not sorted"),
    list(tau = c(0.5, 0.8), side = "upper", info = "upper bounds")
  )
  for (cs in cases) {
    set.seed(7)
    set_fit <- suppressWarnings(do.call(calibrate_quantile, c(
      list(x, tau = cs$tau, side = cs$side), settings)))
    after_set <- rng_state()
    set.seed(7)
    single <- lapply(cs$tau, function(t) {
      suppressWarnings(do.call(calibrate_quantile, c(
        list(x, tau = t, side = cs$side), settings)))
    })
    expect_identical(rng_state(), after_set, info = cs$info)
    expect_s3_class(set_fit, "pelmark_calibration_set")
    expect_length(set_fit, length(cs$tau))
    for (j in seq_along(cs$tau)) {
      expect_identical(set_fit[[j]]$interval, single[[j]]$interval,
                       info = cs$info)
      expect_identical(set_fit[[j]]$eta, single[[j]]$eta, info = cs$info)
      expect_identical(set_fit[[j]]$draws, single[[j]]$draws, info = cs$info)
      expect_identical(set_fit[[j]]$call$tau, cs$tau[j], info = cs$info)
    }
    df <- as.data.frame(set_fit)
    expect_identical(df$tau, cs$tau, info = cs$info)
    expect_identical(df$lower,
                     vapply(single, function(f) f$interval[1L], 0),
                     info = cs$info)
    expect_identical(df$sample_quantile,
                     unname(stats::quantile(x, cs$tau)), info = cs$info)
    expect_identical(unname(confint(set_fit)[, "upper"]),
                     vapply(single, function(f) f$interval[2L], 0),
                     info = cs$info)
    expect_output(print(set_fit), "not simultaneous", info = cs$info)
  }
})

test_that("every level is checked before the first level draws", {
  x <- ui_data(30, "normal", seed = 17)
  seed <- rng_state()
  # 0.5 alone would run; 0.01 needs more data than 30 values
  expect_error(calibrate_quantile(x, tau = c(0.5, 0.01), conf = 0.95),
               "at least .* values for a 95% interval for the 0.01-quantile")
  expect_identical(rng_state(), seed)
})

test_that("a set's plot draws every level and restores par", {
  x <- ui_data(60, "exponential", seed = 18)
  set.seed(1)
  fit <- calibrate_quantile(x, tau = c(0.1, 0.5), conf = 0.9, side = "upper",
                            control = exact_control(B = 100, correct = FALSE,
                                                    n_draws = 100))
  path <- tempfile(fileext = ".pdf")
  grDevices::pdf(path)
  before <- graphics::par("mar")
  expect_identical(plot(fit), fit)
  expect_identical(graphics::par("mar"), before)
  grDevices::dev.off()
  unlink(path)
  expect_identical(names(coef(fit)), c("q0.1", "q0.5"))
  expect_length(fit[2L], 1L)
  expect_s3_class(fit[2L], "pelmark_calibration_set")
})
