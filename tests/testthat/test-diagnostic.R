# The tail diagnostic (R/diagnostic.R) and the calibrations' fallback.

# Fixtures without randomness: quantiles of known laws at ppoints(n).
light <- qnorm(ppoints(60))
heavy_upper <- pelmark_ns()$gpd_quantile(ppoints(60), 0.7, 1)
heavy_lower <- -heavy_upper
# 50 values with a very heavy upper tail (estimated tail index 0.76): at
# content 0.9 (or tau 0.95) only 2.5 observations are expected beyond a
# limit, far enough into the tail for the default thresholds to fire.
heavy_far <- pelmark_ns()$gpd_quantile(ppoints(50), 1.5, 1)

test_that("the diagnostic's decision on fixtures on both sides", {
  cases <- list(
    list(x = light, model = "tolerance", content = 0.9, fire = FALSE,
         info = "normal quantiles, content 0.9"),
    list(x = heavy_upper, model = "tolerance", content = 0.9, fire = TRUE,
         reason = "the upper tail looks heavy", info = "heavy upper tail"),
    list(x = heavy_lower, model = "tolerance", content = 0.9, fire = TRUE,
         reason = "the lower tail looks heavy", info = "heavy lower tail"),
    list(x = heavy_lower, model = "quantile", tau = 0.9, fire = FALSE,
         info = "0.9-quantile: the heavy lower tail is not its side"),
    list(x = heavy_upper, model = "quantile", tau = 0.9, fire = TRUE,
         reason = "upper tail", info = "0.9-quantile, heavy upper tail"),
    list(x = heavy_upper, model = "quantile", tau = 0.5, fire = FALSE,
         info = "median: no tail"),
    list(x = light[seq(1, 60, by = 2)], model = "tolerance", content = 0.9,
         fire = TRUE, reason = "only 1.5 observations are expected beyond",
         info = "n = 30, content 0.9"),
    list(x = qnorm(ppoints(388)), model = "tolerance", content = 0.99,
         fire = FALSE, info = "n = 388, content 0.99: 1.94 beyond, light"),
    list(x = qnorm(ppoints(370)), model = "tolerance", content = 0.99,
         fire = TRUE, reason = "only 1.85 observations are expected",
         info = "n = 370, content 0.99: 1.85 beyond"),
    list(x = qnorm(ppoints(100)), model = "quantile", tau = 0.01,
         fire = TRUE, reason = "only 1 observations", info = "tau 0.01"),
    list(x = heavy_upper, model = "pair", tau = c(0.25, 0.75), fire = TRUE,
         reason = "upper tail", info = "pair, heavy upper tail"),
    # lognormal quantiles: asymmetry log((5.18 - 1) / (1 - 0.193)) = 1.64
    list(x = qlnorm(ppoints(60)), model = "tolerance", content = 0.9,
         th = list(xi_max = Inf, skew_max = 1), fire = TRUE,
         reason = "the tails are uneven", info = "skewed, both sides"),
    list(x = qlnorm(ppoints(60)), model = "quantile", tau = 0.1,
         th = list(xi_max = Inf, skew_max = 1), fire = FALSE,
         info = "skewed, the short side"),
    list(x = -qlnorm(ppoints(60)), model = "quantile", tau = 0.1,
         th = list(xi_max = Inf, skew_max = 1), fire = TRUE,
         reason = "the tails are uneven", info = "skewed, the long side"),
    # t2 quantiles: tail weight about 1.5 of a normal law's
    list(x = qt(ppoints(60), 2), model = "tolerance", content = 0.9,
         th = list(xi_max = Inf, weight_max = 1.3), fire = TRUE,
         reason = "the tails are long for the spread", info = "long tails"),
    list(x = light, model = "tolerance", content = 0.9,
         th = list(xi_max = Inf, weight_max = 1.3), fire = FALSE,
         info = "normal tails"),
    # reach_max: the tail statistics count only where at most reach_max
    # observations are expected beyond a limit (3 here, 2.5 at content 0.95
    # where n (1 - content) / 2 rounds just above 2.5)
    list(x = heavy_upper, model = "tolerance", content = 0.9,
         th = list(reach_max = 2.9), fire = FALSE,
         info = "heavy, but 3 beyond > reach_max 2.9"),
    list(x = heavy_upper, model = "tolerance", content = 0.9,
         th = list(reach_max = 3), fire = TRUE,
         reason = "the upper tail looks heavy", info = "3 beyond = reach_max"),
    list(x = qt(ppoints(100), 2), model = "tolerance", content = 0.95,
         th = list(xi_max = Inf, weight_max = 1.3, reach_max = 2.5),
         fire = TRUE, reason = "the tails are long",
         info = "100 (1 - 0.95) / 2 reaches reach_max 2.5"),
    list(x = qt(ppoints(100), 2), model = "tolerance", content = 0.9,
         th = list(xi_max = Inf, weight_max = 1.3, reach_max = 2.5),
         fire = FALSE, info = "5 beyond: long tails do not count"),
    list(x = light[seq(1, 60, by = 2)], model = "tolerance", content = 0.9,
         th = list(reach_max = 1), fire = TRUE,
         reason = "only 1.5 observations are expected beyond",
         info = "reach_max leaves beyond_min alone")
  )
  for (k in cases) {
    # thresholds given, so that the table tests the decision, not the values
    # the pilot chose; a case may set its own
    th <- list(xi_max = 0.3, skew_max = Inf, weight_max = Inf,
               beyond_min = 1.9, reach_max = Inf)
    th[names(k$th)] <- k$th
    d <- do.call(tail_diagnostic, c(list(k$x, k$model, tau = k$tau,
                                         content = k$content), th))
    expect_identical(d$fire, k$fire, info = k$info)
    expect_identical(length(d$reasons) > 0, k$fire, info = k$info)
    if (!is.null(k$reason)) {
      expect_match(paste(d$reasons, collapse = "; "), k$reason, fixed = TRUE,
                   info = k$info)
    }
  }
})

test_that("the thresholds decide exactly at the estimates", {
  ns <- pelmark_ns()
  xi <- ns$fit_tails(heavy_upper)$upper$xi
  expect_gt(xi, 0.4)
  off <- list(skew_max = Inf, weight_max = Inf, beyond_min = -Inf,
              reach_max = Inf)
  above <- do.call(tail_diagnostic, c(list(heavy_upper, "quantile", tau = 0.9,
                                           xi_max = xi + 1e-9), off))
  at <- do.call(tail_diagnostic, c(list(heavy_upper, "quantile", tau = 0.9,
                                        xi_max = xi), off))
  below <- do.call(tail_diagnostic, c(list(heavy_upper, "quantile",
                                           tau = 0.9, xi_max = xi - 1e-9),
                                      off))
  expect_false(above$fire)
  expect_false(at$fire)
  expect_true(below$fire)
  expect_equal(below$xi, c(upper = xi))
  # beyond: n (1 - content) / 2 = 3 at n = 60, content 0.9
  d <- tail_diagnostic(light, "tolerance", content = 0.9, beyond_min = 3)
  expect_equal(d$beyond_expected, 3)
  expect_false(d$fire)
  expect_true(tail_diagnostic(light, "tolerance", content = 0.9,
                              beyond_min = 3.01)$fire)
  # the shape statistics against their definitions
  q <- quantile(heavy_upper, c(0.05, 0.25, 0.5, 0.75, 0.95), names = FALSE)
  d <- tail_diagnostic(heavy_upper, "tolerance", content = 0.9)
  expect_equal(d$skew, abs(log((q[5] - q[3]) / (q[3] - q[1]))))
  expect_equal(d$weight, (q[5] - q[1]) / (q[4] - q[2]) /
                 (qnorm(0.95) / qnorm(0.75)))
  expect_true(is.na(tail_diagnostic(heavy_upper, "quantile")$skew))
  # observations outside given limits
  d <- tail_diagnostic(light, "tolerance", content = 0.9,
                       interval = c(light[3], light[55]))
  expect_identical(d$outside, c(below = 2L, above = 5L))
})

test_that("the diagnostic's arguments are checked", {
  cases <- list(
    list(args = list(light, "tolerance", content = 1.2),
         msg = "`content` must be a single number in (0, 1)"),
    list(args = list(light, "quantile", tau = 0.5, xi_max = NA),
         msg = "`xi_max` must be a single number (Inf or -Inf turn a test off)"),
    list(args = list(light, "quantile", tau = 0.5, reach_max = "3"),
         msg = "`reach_max` must be a single number"),
    list(args = list(light, "quantile", interval = c(2, 1)),
         msg = "`interval` must be two numbers c(lower, upper) with lower <= upper"),
    list(args = list(light, "quantile", interval = c(Inf, Inf)),
         msg = "(-Inf or Inf at an open end)"),
    list(args = list(light, "quantiles"), msg = "`model` must be")
  )
  for (k in cases) {
    expect_error(do.call(tail_diagnostic, k$args), k$msg, fixed = TRUE,
                 info = k$msg)
  }
})

test_that("the default thresholds fire only far into a heavy tail", {
  expect_true(tail_diagnostic(heavy_far, "tolerance", content = 0.9)$fire)
  expect_true(tail_diagnostic(heavy_far, "quantile", tau = 0.95)$fire)
  # the same tail with 5 observations expected beyond the limit
  expect_false(tail_diagnostic(heavy_far, "quantile", tau = 0.9)$fire)
  expect_false(tail_diagnostic(heavy_far, "tolerance", content = 0.8)$fire)
  expect_false(tail_diagnostic(qnorm(ppoints(50)), "tolerance",
                               content = 0.9)$fire)
})

test_that("a firing diagnostic is kept silently, or falls back to the classical interval", {
  # fallback "none": the default's rule (which would take the classical
  # interval here) is off, and the diagnostic alone decides
  args <- list(heavy_far, content = 0.9, conf = 0.9, fallback = "none",
               control = exact_control(B = 200, correct = FALSE, n_draws = 100))
  set.seed(1)
  expect_no_warning(warned <- do.call(calibrate_tolerance, args))
  classical <- classical_tolerance(heavy_far, 0.9, 0.9)
  expect_identical(warned$fallback, "none")
  expect_true(warned$diagnostic$fire)
  expect_false(isTRUE(all.equal(unname(warned$interval),
                                unname(classical[1:2]))))
  # the print says nothing of a diagnostic that replaced nothing
  out <- capture.output(print(warned))
  expect_false(any(grepl("diagnostic:|FALLBACK|heavy", out)))

  set.seed(1)
  args$fallback <- "classical"
  expect_silent(back <- do.call(calibrate_tolerance, args))
  expect_identical(back$fallback, "classical")
  expect_equal(back$interval,
               c(lower = classical[["lower"]], upper = classical[["upper"]]))
  expect_identical(back$calibrated_interval, warned$interval)
  expect_equal(back$sample_share,
               mean(heavy_far >= classical[["lower"]] &
                      heavy_far <= classical[["upper"]]))
  expect_output(print(back), "FALLBACK:         the interval above is the CLASSICAL")
  expect_null(back$fallback_reason)
  expect_output(print(summary(back)), "CLASSICAL")
  expect_equal(unname(confint(back)[1, ]), unname(classical[1:2]))

  # quantile and pair calibrations fall back to their classical intervals
  set.seed(2)
  q <- calibrate_quantile(heavy_far, tau = 0.95, conf = 0.9,
                          fallback = "classical",
                          control = exact_control(B = 200, correct = FALSE,
                                                  n_draws = 100))
  expect_identical(q$fallback, "classical")
  expect_equal(unname(q$interval),
               unname(classical_quantile(heavy_far, 0.95, 0.9)[1:2]))
  set.seed(2)
  p <- calibrate_pair(heavy_far, tau = c(0.05, 0.95), conf = 0.8,
                      fallback = "classical",
                      control = exact_control(B = 200, correct = FALSE,
                                              n_draws = 100))
  expect_identical(p$fallback, "classical")
  expect_equal(unname(p$interval),
               unname(classical_pair(heavy_far, c(0.05, 0.95), 0.8)[1:2]))
})

test_that("a quiet diagnostic changes nothing", {
  set.seed(3)
  args <- list(light, content = 0.9, conf = 0.9,
               control = exact_control(B = 200, correct = FALSE, n_draws = 100))
  set.seed(3)
  a <- expect_silent(do.call(calibrate_tolerance, args))
  set.seed(3)
  b <- do.call(calibrate_tolerance, c(args, fallback = "classical"))
  expect_false(a$diagnostic$fire)
  expect_identical(b$fallback, "none")
  expect_identical(b$interval, a$interval)
  expect_null(b$calibrated_interval)
  out <- capture.output(print(b))
  expect_false(any(grepl("diagnostic:|FALLBACK", out)))
})

test_that("one-sided tolerance limits on the smoothed bootstrap are not diagnosed", {
  # heavy_far makes the diagnostic fire on its upper tail: with fallback =
  # "classical" an upper limit on the plain bootstrap is replaced by the
  # classical limit, one on the smoothed bootstrap (the default for
  # one-sided limits) is left.
  args <- list(heavy_far, content = 0.95, conf = 0.9, side = "upper",
               control = exact_control(B = 200, correct = FALSE, n_draws = 100))
  set.seed(4)
  plain <- expect_silent(do.call(calibrate_tolerance,
                                 c(args, bootstrap = "plain",
                                   fallback = "classical")))
  expect_true(plain$diagnostic$fire)
  expect_identical(plain$fallback, "classical")
  set.seed(4)
  smoothed <- expect_silent(do.call(calibrate_tolerance,
                                    c(args, fallback = "classical")))
  expect_identical(smoothed$bootstrap$name, "smoothed")
  expect_null(smoothed$diagnostic)
  expect_identical(smoothed$fallback, "none")
  expect_null(smoothed$calibrated_interval)
})

test_that("fallback is checked", {
  expect_error(calibrate_quantile(light, fallback = "wilks"),
               "`fallback` must be one of \"auto\", \"none\", \"classical\"",
               fixed = TRUE)
  expect_error(calibrate_pair(light, fallback = "wilks"),
               "`fallback` must be one of \"auto\", \"none\", \"classical\"",
               fixed = TRUE)
  expect_error(calibrate_tolerance(light, fallback = "wilks"),
               "`fallback` must be one of \"auto\", \"none\", \"classical\"",
               fixed = TRUE)
  expect_error(calibrate_tolerance(light, fallback = NA),
               "`fallback` must be one of", fixed = TRUE)
})

test_that("the default's rule for tolerance intervals: few observations outside and a heavy tail", {
  ns <- pelmark_ns()
  # the tail-index threshold falls with the exceedances the tail fit rests
  # on: 10 at n = 60 (0.9 / sqrt(10) = 0.2846), 15 at n = 100 (0.2324), 60
  # at n = 400 (0.1162), 150 at n = 1000 (0.0735)
  cases <- list(
    list(n = 60, content = 0.9, xi = c(lower = 0.1, upper = 0.3),
         fire = TRUE, info = "6 outside, upper tail heavy"),
    list(n = 60, content = 0.9, xi = c(lower = 0.2, upper = 0.9 / sqrt(10)),
         fire = FALSE, info = "tail index at the threshold"),
    list(n = 60, content = 0.9, xi = c(lower = 0.27, upper = 0.2),
         fire = FALSE, info = "at n = 60 a tail index of 0.27 is not heavy"),
    list(n = 400, content = 0.99, xi = c(lower = -0.2, upper = 0.12),
         fire = TRUE, info = "at n = 400 a tail index of 0.12 is"),
    list(n = 400, content = 0.99, xi = c(lower = 0.11, upper = 0.11),
         fire = FALSE, info = "n = 400, below its threshold"),
    list(n = 104, content = 0.9, xi = c(lower = 0.5, upper = 0.5),
         fire = TRUE, info = "10.4 outside"),
    list(n = 105, content = 0.9, xi = c(lower = 0.5, upper = 0.5),
         fire = FALSE, info = "10.5 outside, computed with rounding"),
    list(n = 1000, content = 0.99, xi = c(lower = 0.08, upper = NA),
         fire = TRUE, info = "content 0.99, one tail's fit failed"),
    list(n = 400, content = 0.95, xi = c(lower = 0.9, upper = 0.9),
         fire = FALSE, info = "20 outside"),
    list(n = 60, content = 0.9, xi = c(lower = NA, upper = NA),
         fire = FALSE, info = "no tail fitted")
  )
  expect_identical(ns$tolerance_rule$reach_below, 10.5)
  for (k in cases) {
    got <- ns$tolerance_rule_fires(k$n, k$content, list(xi = k$xi))
    expect_identical(got$fire, k$fire, info = k$info)
    expect_identical(is.null(got$reason), !k$fire, info = k$info)
  }
  expect_match(ns$tolerance_rule_fires(400, 0.99, list(xi = 0.3))$reason,
               "tail index 0.3 > 0.116) with 4 observations", fixed = TRUE)
})

test_that("the default's rule takes the classical interval on heavy tails, silently and labelled", {
  # heavy_upper: 60 values with a heavy upper tail, 6 expected outside a
  # content-0.9 interval, where the diagnostic itself stays quiet
  expect_false(tail_diagnostic(heavy_upper, "tolerance", content = 0.9)$fire)
  args <- list(heavy_upper, content = 0.9, conf = 0.9,
               control = exact_control(B = 200, n_outer = 20, n_inner = 100,
                                       n_draws = 100))
  set.seed(5)
  auto <- expect_silent(do.call(calibrate_tolerance, args))
  set.seed(5)
  none <- do.call(calibrate_tolerance, c(args, fallback = "none"))
  expect_replaced_by_rule(auto, none,
                          classical_tolerance(heavy_upper, 0.9, 0.9),
                          "heavy tail \\(tail index .* > 0.285\\)")
  expect_output(print(auto), "observations expected outside the interval")
  # the rule holds for the default bootstrap and the exact method only
  others <- list(
    list(args = list(bootstrap = "plain"), info = "bootstrap chosen"),
    list(args = list(bootstrap = "smoothed"), info = "smoothed, chosen"),
    list(args = list(side = "lower", content = 0.95),
         info = "lower limit: the light lower tail decides")
  )
  for (o in others) {
    a <- utils::modifyList(args, o$args)
    set.seed(5)
    fit <- suppressWarnings(do.call(calibrate_tolerance, a))
    expect_null(fit$fallback_reason, info = o$info)
  }
  # a one-sided limit in the heavy tail, 3 observations expected beyond it
  upper <- utils::modifyList(args, list(side = "upper", content = 0.95))
  set.seed(5)
  auto <- expect_silent(do.call(calibrate_tolerance, upper))
  # without the rule the calibrated limit is returned, with the level
  # correction's warning, which the replaced limit does not carry
  set.seed(5)
  expect_warning(none <- do.call(calibrate_tolerance,
                                 c(upper, fallback = "none")),
                 "outer coverage")
  expect_replaced_by_rule(auto, none,
                          classical_tolerance(heavy_upper, 0.95, 0.9,
                                              side = "upper"),
                          "heavy tail \\(tail index .* > 0.285\\)")
  expect_identical(auto$interval[["lower"]], -Inf)
  # on light tails it does not fire
  set.seed(5)
  args[[1]] <- light
  quiet <- do.call(calibrate_tolerance, args)
  expect_identical(quiet$fallback, "none")
})


test_that("a one-sided quantile bound on tied data moves out to the nearest observed value", {
  # 30 normal scores rounded to halves, then logged: tied, on no lattice
  # (the rules for tied data serve data a lattice does not), with fewer than
  # 8 observations at the sample 0.9-quantile, so the rule leaves the bound
  x <- log(round(qnorm(ppoints(30), 10, 2) * 2) / 2)
  expect_null(pelmark_ns()$data_lattice(x))
  expect_lt(sum(x == sort(x)[27]), 8)
  args <- list(x, tau = 0.9, conf = 0.9, side = "upper",
               control = exact_control(B = 200, n_outer = 20, n_inner = 100,
                                       n_draws = 100))
  set.seed(4)
  auto <- suppressWarnings(do.call(calibrate_quantile, args))
  set.seed(4)
  none <- suppressWarnings(do.call(calibrate_quantile,
                                   c(args, fallback = "none")))
  expect_identical(auto$fallback, "observed")
  expect_identical(auto$calibrated_interval, none$interval)
  expect_identical(auto$interval[[2]], min(x[x >= none$interval[[2]]]))
  expect_match(auto$fallback_reason, "tied data: the upper bound moved")
  expect_output(print(auto), "MOVED:.*OBSERVED")
})

test_that("a one-sided limit on tied data moves out to the nearest observed value", {
  # normal quantiles rounded to halves, then logged: light tails, many
  # ties, no lattice
  tied <- log(round(qnorm(ppoints(100), 10, 2) * 2) / 2)
  args <- list(tied, content = 0.95, conf = 0.9,
               control = exact_control(B = 200, n_outer = 20, n_inner = 100,
                                       n_draws = 100))
  cases <- list(
    list(side = "upper", at = 2L, pick = function(x, v) min(x[x >= v])),
    list(side = "lower", at = 1L, pick = function(x, v) max(x[x <= v])))
  for (k in cases) {
    a <- c(args, side = k$side)
    set.seed(3)
    auto <- suppressWarnings(do.call(calibrate_tolerance, a))
    set.seed(3)
    none <- suppressWarnings(do.call(calibrate_tolerance,
                                     c(a, fallback = "none")))
    expect_identical(none$fallback, "none", info = k$side)
    expect_identical(auto$fallback, "observed", info = k$side)
    expect_identical(auto$calibrated_interval, none$interval, info = k$side)
    expect_identical(auto$interval[[k$at]],
                     k$pick(tied, none$interval[[k$at]]), info = k$side)
    expect_identical(auto$interval[[3L - k$at]], none$interval[[3L - k$at]],
                     info = k$side)
    expect_equal(auto$sample_share,
                 mean(tied >= auto$interval[1] & tied <= auto$interval[2]),
                 info = k$side)
    expect_match(auto$fallback_reason, paste("tied data: the", k$side),
                 info = k$side)
    expect_output(print(auto), "MOVED:.*OBSERVED", info = k$side)
  }
  # without ties the limit stays where the calibration put it
  set.seed(3)
  plain <- do.call(calibrate_tolerance, c(args[-1], list(light),
                                          side = "upper"))
  expect_identical(plain$fallback, "none")
  expect_null(plain$calibrated_interval)
})

test_that("the quantile rule counts the observations tied with the sample quantile", {
  ns <- pelmark_ns()
  expect_identical(ns$quantile_rule$ties_min, 8)
  # 30 values: x_(15) is the median's order statistic, x_(27) the 0.9's
  tied_mid <- c(1:11, rep(12, 8), 13:23)
  cases <- list(
    list(x = tied_mid, tau = 0.5, fire = TRUE, info = "8 tied at the median"),
    list(x = c(1:11, rep(12, 7), 13:24), tau = 0.5, fire = FALSE,
         info = "7 tied"),
    list(x = tied_mid, tau = 0.9, fire = FALSE,
         info = "the ties lie below the 0.9-quantile"),
    list(x = c(1:22, rep(23, 8)), tau = 0.9, fire = TRUE,
         info = "8 tied at the top"),
    list(x = qnorm(ppoints(200)), tau = 0.5, fire = FALSE,
         info = "continuous data")
  )
  for (k in cases) {
    got <- ns$quantile_rule_fires(k$x, k$tau)
    expect_identical(got$fire, k$fire, info = k$info)
    expect_identical(is.null(got$reason), !k$fire, info = k$info)
  }
})

test_that("the quantile rule takes the classical interval on tied data, for exact intervals and bounds on the plain bootstrap", {
  # 100 normal scores rounded to whole numbers, then put off any lattice:
  # 24 of them equal the sample 0.9-quantile, exp(1 / 4)
  x <- exp(round(qnorm(ppoints(100))) / 4)
  expect_null(pelmark_ns()$data_lattice(x))
  expect_identical(sum(x == exp(1 / 4)), 24L)
  args <- list(x, tau = 0.9, conf = 0.9,
               control = exact_control(B = 200, n_outer = 20, n_inner = 100,
                                       n_draws = 100))
  # The small level correction reaches its top here and warns about the
  # calibrated interval: only when that is the interval returned.
  set.seed(6)
  auto <- expect_silent(do.call(calibrate_quantile, args))
  set.seed(6)
  expect_warning(none <- do.call(calibrate_quantile,
                                 c(args, fallback = "none")),
                 "The level correction reached an outer coverage of only")
  expect_replaced_by_rule(auto, none, classical_quantile(x, 0.9, 0.9),
                          "observations equal the sample quantile")
  # a one-sided bound takes the one-sided classical bound
  set.seed(6)
  upper_auto <- suppressWarnings(do.call(calibrate_quantile,
                                         c(args, side = "upper")))
  set.seed(6)
  upper_none <- suppressWarnings(do.call(calibrate_quantile,
                                         c(args, side = "upper",
                                           fallback = "none")))
  expect_replaced_by_rule(upper_auto, upper_none,
                          classical_quantile(x, 0.9, 0.9, side = "upper"),
                          "observations equal the sample quantile")
  others <- list(
    list(args = list(bootstrap = "smoothed"), info = "another bootstrap"),
    list(args = list(method = "mcmc",
                     control = recursion_control(B = 20, max_iter = 3)),
         info = "mcmc")
  )
  for (o in others) {
    a <- args
    a[names(o$args)] <- o$args
    set.seed(6)
    fit <- suppressWarnings(do.call(calibrate_quantile, a))
    expect_null(fit$fallback_reason, info = o$info)
  }
  # several levels: the printout names the levels that took it
  set.seed(6)
  set <- suppressWarnings(do.call(calibrate_quantile, utils::modifyList(
    args, list(tau = c(0.5, 0.9)))))
  expect_output(print(set), "At tau = 0.5, 0.9 the interval is the CLASSICAL one")
})

test_that("where the calibration cannot reach its level the classical interval is returned, labelled", {
  # 30 normal scores at conf 0.99 with 20 x 20 correction resamples: the
  # working level has steps of 1/20, so 0.99 needs 1, and under this seed
  # even every inner resample covering leaves the outer coverage short.
  x <- qnorm(ppoints(30))
  args <- list(x, tau = 0.5, conf = 0.99,
               control = exact_control(B = 200, n_outer = 20, n_inner = 20,
                                       n_draws = 50))
  set.seed(3)
  auto <- expect_silent(do.call(calibrate_quantile, args))
  set.seed(3)
  expect_warning(none <- do.call(calibrate_quantile,
                                 c(args, fallback = "none")),
                 "The level correction reached an outer coverage of only")
  expect_identical(auto$fallback, "classical")
  expect_match(auto$fallback_reason,
               "level correction cannot reach the level: .* below conf = 0.99")
  expect_identical(unname(auto$interval),
                   unname(classical_quantile(x, 0.5, 0.99)[1:2]))
  expect_identical(auto$calibrated_interval, none$interval)
  expect_output(print(auto), "FALLBACK: .*CLASSICAL.*\n.*cannot reach the level")
  # no learning rate reaching the working level's share: the same, with
  # its own reason
  ns <- pelmark_ns()
  none$reached <- FALSE
  none$best_share <- 0.97
  short <- ns$diagnose_fit(none, "none", on_shortfall = TRUE)
  expect_identical(short$fallback, "classical")
  expect_match(short$fallback_reason,
               "no learning rate makes a share .* of the 200 resamples cover \\(at most 0.97 do\\)")
})

test_that("the calibrated eta is the largest held by the share asked for, or by the most sets", {
  ns <- pelmark_ns()
  # three covering sets; at most two hold one eta together (between 2 and 3)
  sets <- data.frame(lower = c(1, 2, 5), upper = c(3, 4, 6))
  cases <- list(
    list(share = 1 / 3, eta = 6, reached = TRUE, info = "one set"),
    list(share = 2 / 3, eta = 3, reached = TRUE, info = "two sets"),
    list(share = 1, eta = 3, reached = FALSE, info = "three: none holds")
  )
  for (k in cases) {
    got <- ns$calibrated_eta(sets, k$share, 3L)
    expect_identical(got$eta_std, k$eta, info = k$info)
    expect_identical(got$reached, k$reached, info = k$info)
  }
  expect_identical(ns$calibrated_eta(sets, 1, 3L)$best_share, 2 / 3)
})
