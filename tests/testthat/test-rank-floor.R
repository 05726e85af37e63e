# The rank floor of the default's two-sided quantile intervals
# (R/rank_floor.R).

# 26 observations around 0 and 14 around 4: the sample median lies in the
# first mode, the median of the equal mixture (2) in the trough across it
bimodal <- c(qnorm(ppoints(26)), 4 + qnorm(ppoints(14)))
floor_control <- exact_control(B = 200, n_outer = 50, n_draws = 100)

test_that("the rank level is the binomial level of the order statistics", {
  cases <- list(
    list(x = qnorm(ppoints(40)), tau = 0.5, conf = 0.95),
    list(x = qexp(ppoints(150)), tau = 0.9, conf = 0.95),
    list(x = bimodal, tau = 0.4, conf = 0.9),
    list(x = qunif(ppoints(25)), tau = 0.2, conf = 0.8)
  )
  for (k in cases) {
    info <- sprintf("n = %d, tau = %s", length(k$x), k$tau)
    cl <- classical_quantile(k$x, k$tau, k$conf)
    # at the classical interval's order statistics: its exact level
    expect_equal(pelmark:::rank_level(k$x, k$tau, cl), attr(cl, "confidence"),
                 tolerance = 1e-12, info = info)
    fl <- pelmark:::rank_floor_interval(k$x, k$tau, k$conf)
    # the floor's level is conf, with equal tails, inside the classical
    # interval (whose level is at least conf)
    expect_equal(pelmark:::rank_level(k$x, k$tau, fl), k$conf,
                 tolerance = 1e-12, info = info)
    expect_equal(pelmark:::rank_level(k$x, k$tau, c(-Inf, fl[["lower"]])),
                 (1 - k$conf) / 2, tolerance = 1e-12, info = info)
    expect_true(fl[["lower"]] >= cl[["lower"]] &&
                  fl[["upper"]] <= cl[["upper"]], info = info)
  }
  # the order of the data does not matter
  expect_identical(pelmark:::rank_floor_interval(rev(bimodal), 0.5, 0.95),
                   pelmark:::rank_floor_interval(bimodal, 0.5, 0.95))
})

test_that("the floor widens a bimodal sample's interval, labelled", {
  set.seed(1)
  fit <- calibrate_quantile(bimodal, tau = 0.5, conf = 0.95,
                            control = floor_control)
  set.seed(1)
  raw <- calibrate_quantile(bimodal, tau = 0.5, conf = 0.95,
                            fallback = "none", control = floor_control)
  fl <- pelmark:::rank_floor_interval(bimodal, 0.5, 0.95)
  expect_identical(fit$fallback, "rank floor")
  expect_identical(raw$fallback, "none")
  expect_identical(fit$calibrated_interval, raw$interval)
  # the calibrated upper limit stops in the trough short of the mixture's
  # median; the floor's reaches past it
  expect_lt(raw$interval[2], 2)
  expect_equal(unname(fit$interval),
               c(min(raw$interval[1], fl[["lower"]]),
                 max(raw$interval[2], fl[["upper"]])))
  expect_gt(fit$interval[2], 2)
  moved <- fit$interval != raw$interval
  expect_true(all(fit$mc_sd[moved] == 0))
  expect_identical(fit$mc_sd[!moved], raw$mc_sd[!moved])
  expect_match(fit$fallback_reason, "moved out to the rank floor")
  out <- capture.output(print(fit))
  expect_true(any(grepl("^  RANK FLOOR: +the interval above is WIDENED", out)))
  expect_true(any(grepl("leave 2.5% of a Binomial(n, tau) count", out,
                        fixed = TRUE)))
  expect_true(any(grepl(fmt_interval(raw$interval, 4), out, fixed = TRUE)))
  expect_false(any(grepl("RANK FLOOR", capture.output(print(raw)))))

  # in a set of levels, each level's fit is floored on its own, and the
  # print names the levels floored
  set.seed(1)
  set <- calibrate_quantile(bimodal, tau = c(0.5, 0.9), conf = 0.95,
                            control = floor_control)
  expect_identical(set[[1L]]$interval, fit$interval)
  floored <- vapply(unclass(set), function(f) {
    identical(f$fallback, "rank floor")
  }, TRUE)
  out <- capture.output(print(set))
  expect_identical(any(grepl("^At tau = 0.5(,| a limit)", out)), floored[[1L]])
  expect_true(any(grepl("WIDENED to the rank floor", out)))
})

test_that("the floor leaves intervals that reach it and the other goals", {
  # a unimodal sample whose calibrated interval is wider than its floor
  x <- qnorm(ppoints(40))
  set.seed(2)
  fit <- calibrate_quantile(x, tau = 0.5, conf = 0.95, control = floor_control)
  fl <- pelmark:::rank_floor_interval(x, 0.5, 0.95)
  expect_identical(fit$fallback, "none")
  expect_true(fit$interval[1] <= fl[["lower"]] &&
                fit$interval[2] >= fl[["upper"]])
  expect_null(fit$calibrated_interval)
  expect_false(any(grepl("RANK FLOOR", capture.output(print(fit)))))

  # one-sided bounds, counts on a lattice and tolerance intervals are left
  cases <- list(
    list(f = calibrate_quantile, args = list(bimodal, tau = 0.5, conf = 0.95,
                                             side = "upper"),
         info = "one-sided bound"),
    list(f = calibrate_quantile, args = list(
      rep(c(0, 1, 2, 3, 5, 6, 7, 8), c(10, 9, 3, 1, 1, 3, 6, 7)), tau = 0.5,
      conf = 0.95), info = "counts on a lattice"),
    list(f = calibrate_tolerance, args = list(bimodal, content = 0.5,
                                              conf = 0.9),
         info = "tolerance interval")
  )
  for (k in cases) {
    set.seed(3)
    got <- do.call(k$f, c(k$args, list(control = floor_control)))
    expect_false(identical(got$fallback, "rank floor"), info = k$info)
  }
})
