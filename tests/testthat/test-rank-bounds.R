# The rank bounds of the default's two-sided quantile intervals: the rank
# floor and the classical interval (R/rank_bounds.R).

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

test_that("the bounds widen a bimodal sample's interval, labelled", {
  set.seed(1)
  fit <- calibrate_quantile(bimodal, tau = 0.5, conf = 0.95,
                            control = floor_control)
  set.seed(1)
  raw <- calibrate_quantile(bimodal, tau = 0.5, conf = 0.95,
                            fallback = "none", control = floor_control)
  fl <- pelmark:::rank_floor_interval(bimodal, 0.5, 0.95)
  cl <- classical_quantile(bimodal, 0.5, 0.95)
  expect_identical(fit$fallback, "rank bounds")
  expect_identical(raw$fallback, "none")
  expect_identical(fit$calibrated_interval, raw$interval)
  # the calibrated upper limit stops in the trough short of the mixture's
  # median; the floor's reaches past it
  expect_lt(raw$interval[2], 2)
  expect_equal(unname(fit$interval),
               c(min(max(raw$interval[1], cl[["lower"]]), fl[["lower"]]),
                 max(min(raw$interval[2], cl[["upper"]]), fl[["upper"]])))
  expect_gt(fit$interval[2], 2)
  moved <- fit$interval != raw$interval
  expect_true(all(fit$mc_sd[moved] == 0))
  expect_identical(fit$mc_sd[!moved], raw$mc_sd[!moved])
  expect_match(fit$fallback_reason, "upper limit moved out to the rank floor")
  out <- capture.output(print(fit))
  expect_true(any(grepl("^  rank bounds: +held between the order statistics", out)))
  expect_true(any(grepl("leaving 2.5% of a Binomial(n, tau)", out,
                        fixed = TRUE)))
  expect_true(any(grepl(fmt_interval(raw$interval, 4), out, fixed = TRUE)))
  expect_false(any(grepl("rank bounds:", capture.output(print(raw)))))

  # in a set of levels, each level's fit is floored on its own, and the
  # print names the levels floored
  set.seed(1)
  set <- calibrate_quantile(bimodal, tau = c(0.5, 0.9), conf = 0.95,
                            control = floor_control)
  expect_identical(set[[1L]]$interval, fit$interval)
  floored <- vapply(unclass(set), function(f) {
    identical(f$fallback, "rank bounds")
  }, TRUE)
  out <- capture.output(print(set))
  expect_identical(any(grepl("^At tau = 0.5(,| a limit)", out)), floored[[1L]])
  expect_true(any(grepl("moved to its rank bounds", out)))
})

test_that("the default's interval holds its floor and stays inside the classical interval", {
  # continuous samples of several shapes: whatever the calibration gives,
  # the default's interval holds the rank floor and lies inside the
  # classical interval; where the calibrated interval already does, it is
  # returned unchanged
  cases <- list(
    list(x = qnorm(ppoints(40)), tau = 0.5, info = "normal median"),
    list(x = qexp(ppoints(30)), tau = 0.9, info = "exponential 0.9-quantile"),
    list(x = bimodal, tau = 0.5, info = "bimodal median"),
    list(x = bimodal, tau = 0.4, info = "bimodal 0.4-quantile"),
    list(x = qunif(ppoints(60)), tau = 0.75, info = "uniform 0.75-quantile")
  )
  for (k in cases) {
    set.seed(2)
    fit <- calibrate_quantile(k$x, tau = k$tau, conf = 0.95,
                              control = floor_control)
    set.seed(2)
    raw <- calibrate_quantile(k$x, tau = k$tau, conf = 0.95,
                              fallback = "none", control = floor_control)
    fl <- pelmark:::rank_floor_interval(k$x, k$tau, 0.95)
    cl <- classical_quantile(k$x, k$tau, 0.95)
    iv <- unname(fit$interval)
    expect_true(iv[1] <= fl[["lower"]] && iv[2] >= fl[["upper"]],
                info = k$info)
    expect_true(iv[1] >= cl[["lower"]] && iv[2] <= cl[["upper"]],
                info = k$info)
    inside <- raw$interval[1] <= fl[["lower"]] &&
      raw$interval[2] >= fl[["upper"]] &&
      raw$interval[1] >= cl[["lower"]] && raw$interval[2] <= cl[["upper"]]
    if (inside) {
      expect_identical(fit$fallback, "none", info = k$info)
      expect_identical(fit$interval, raw$interval, info = k$info)
      expect_null(fit$calibrated_interval, info = k$info)
    } else {
      expect_identical(fit$fallback, "rank bounds", info = k$info)
      expect_identical(fit$calibrated_interval, raw$interval, info = k$info)
    }
  }

  # an interval between its bounds is returned as it is
  x <- qnorm(ppoints(40))
  fl <- pelmark:::rank_floor_interval(x, 0.5, 0.95)
  cl <- classical_quantile(x, 0.5, 0.95)
  between <- list(data = x, tau = 0.5, conf = 0.95, model = "quantile",
                  side = "two.sided", fallback = "none",
                  interval = c(lower = (fl[["lower"]] + cl[["lower"]]) / 2,
                               upper = (fl[["upper"]] + cl[["upper"]]) / 2),
                  mc_sd = c(lower = 0.1, upper = 0.1))
  expect_identical(pelmark:::apply_rank_bounds(between), between)

  # tolerance intervals are left
  cases <- list(
    list(f = calibrate_tolerance, args = list(bimodal, content = 0.5,
                                              conf = 0.9),
         info = "tolerance interval")
  )
  for (k in cases) {
    set.seed(3)
    got <- do.call(k$f, c(k$args, list(control = floor_control)))
    expect_false(identical(got$fallback, "rank bounds"), info = k$info)
  }
})

test_that("on a lattice the bounds are the floor moved to lattice points and the classical interval", {
  # The floor is a function of the data, moved to the nearest lattice
  # points as the calibrated limits are; the classical limits are data
  # values. Bimodal counts and a bimodal sample recorded to 0.1, whose
  # calibrated intervals leave the bounds.
  ns <- asNamespace("pelmark")
  counts <- rep(c(0, 1, 2, 3, 5, 6, 7, 8), c(10, 9, 3, 1, 1, 3, 6, 7))
  recorded <- round(bimodal, 1)
  cases <- list(
    list(x = counts, tau = 0.5, conf = 0.95, info = "bimodal counts"),
    list(x = counts, tau = 0.4, conf = 0.9, info = "bimodal counts, tau 0.4"),
    list(x = recorded, tau = 0.5, conf = 0.95, info = "recorded to 0.1"),
    list(x = recorded, tau = 0.9, conf = 0.9, info = "recorded, tau 0.9")
  )
  moved <- 0
  for (k in cases) {
    lattice <- ns$data_lattice(k$x)
    expect_false(is.null(lattice), info = k$info)
    floor_iv <- ns$lattice_interval(
      ns$rank_floor_interval(k$x, k$tau, k$conf), lattice, c(-Inf, Inf))
    cl <- classical_quantile(k$x, k$tau, k$conf)
    fits <- lapply(1:2, function(seed) {
      set.seed(seed)
      list(fit = calibrate_quantile(k$x, tau = k$tau, conf = k$conf,
                                    control = floor_control),
           raw = {
             set.seed(seed)
             calibrate_quantile(k$x, tau = k$tau, conf = k$conf,
                                fallback = "none", control = floor_control)
           })
    })
    for (f in fits) {
      iv <- unname(f$fit$interval)
      # the calibrated interval held between the bounds
      want <- c(min(max(f$raw$interval[[1]], cl[[1]]), floor_iv[[1]]),
                max(min(f$raw$interval[[2]], cl[[2]]), floor_iv[[2]]))
      expect_equal(iv, want, tolerance = 1e-12, info = k$info)
      expect_true(iv[1] >= cl[[1]] && iv[2] <= cl[[2]], info = k$info)
      # limits stay on lattice points
      steps <- (iv - lattice$origin) / lattice$step
      expect_equal(steps, round(steps), tolerance = 1e-9, info = k$info)
      if (!isTRUE(all.equal(unname(f$raw$interval), iv))) {
        moved <- moved + 1
        expect_identical(f$fit$fallback, "rank bounds", info = k$info)
        expect_identical(f$fit$calibrated_interval, f$raw$interval,
                         info = k$info)
        # a moved limit is a function of the data: no Monte Carlo error
        expect_true(all(f$fit$mc_sd[iv != unname(f$raw$interval)] == 0),
                    info = k$info)
        expect_output(print(f$fit), "on a lattice: the floor moved",
                      info = k$info)
      }
    }
  }
  # the fixtures are chosen so that the bounds act on some of them
  expect_gt(moved, 0)
})

test_that("a one-sided bound is held between its one-sided floor and the classical bound", {
  # The floor of an upper bound is the interpolated order statistic where
  # the binomial level reaches conf, that of a lower bound where it reaches
  # 1 - conf; it lies inside the classical bound. The open end is the
  # support's and is never moved.
  ns <- asNamespace("pelmark")
  cases <- list(
    list(x = bimodal, tau = 0.5, side = "lower", support = c(-Inf, Inf),
         info = "lower bound, bimodal"),
    list(x = bimodal, tau = 0.5, side = "upper", support = c(-Inf, Inf),
         info = "upper bound, bimodal"),
    list(x = bimodal, tau = 0.4, side = "lower", support = c(-5, Inf),
         info = "lower bound, tau 0.4, lower support"),
    list(x = qexp(ppoints(60)), tau = 0.9, side = "upper",
         support = c(0, Inf), info = "upper bound, exponential, lower = 0"),
    list(x = round(bimodal, 1), tau = 0.5, side = "lower",
         support = c(-Inf, Inf), info = "lower bound, on a lattice")
  )
  moved <- 0
  for (k in cases) {
    fl <- ns$rank_floor_interval(k$x, k$tau, 0.95, k$side)
    cl <- classical_quantile(k$x, k$tau, 0.95, side = k$side)
    lattice <- ns$data_lattice(k$x)
    if (!is.null(lattice)) fl <- ns$lattice_interval(fl, lattice, k$support)
    end <- if (k$side == "upper") 2L else 1L
    open <- 3L - end
    # the floor's binomial level is conf, inside the classical bound
    if (is.null(lattice)) {
      level <- ns$rank_level(k$x, k$tau, if (end == 2L) c(-Inf, fl[[2]]) else
        c(fl[[1]], Inf))
      expect_equal(level, 0.95, tolerance = 1e-12, info = k$info)
    }
    expect_true(if (end == 2L) fl[[2]] <= cl[[2]] else fl[[1]] >= cl[[1]],
                info = k$info)
    args <- list(k$x, tau = k$tau, conf = 0.95, side = k$side,
                 lower = k$support[1], upper = k$support[2],
                 control = floor_control)
    set.seed(4)
    fit <- do.call(calibrate_quantile, args)
    set.seed(4)
    raw <- do.call(calibrate_quantile, c(args, list(fallback = "none")))
    want <- if (end == 2L) max(min(raw$interval[[2]], cl[[2]]), fl[[2]]) else
      min(max(raw$interval[[1]], cl[[1]]), fl[[1]])
    expect_equal(fit$interval[[end]], want, tolerance = 1e-12, info = k$info)
    expect_identical(fit$interval[[open]], raw$interval[[open]],
                     info = k$info)
    if (fit$interval[[end]] != raw$interval[[end]]) {
      moved <- moved + 1
      expect_identical(fit$fallback, "rank bounds", info = k$info)
      expect_output(print(fit), "order statistic leaving 5%", info = k$info)
    }
  }
  expect_gt(moved, 0)
})
