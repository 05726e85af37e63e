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

test_that("both ends of a scanned covering set separate covering from not covering", {
  # A 0.99-quantile's sets start above 0: the search of each end, from the
  # grid points around it, must stop at a covered eta next to one that is
  # not, at the lower end as at the upper one. Checked by the explicit
  # interval of each resample, drawn in R from the same seed.
  cases <- list(
    list(label = "0.99-quantile, conf 0.95", model = "quantile",
         tau = 0.99, conf = 0.95, n = 120, seed = 41),
    list(label = "0.02-quantile, conf 0.9", model = "quantile",
         tau = 0.02, conf = 0.9, n = 120, seed = 42)
  )
  for (cs in cases) {
    fit <- calibrate_case(cs, 6L)
    sets <- fit$sets
    expect_true(any(sets$lower > 0), info = cs$label)
    z <- fit$std$z
    theta <- to_std_scale(fit$target, fit$std)
    for (i in seq_len(nrow(sets))) {
      w <- exact_resample_weights(length(z), cs$seed + 1000, sets$resample[i])
      covers <- function(eta) {
        ci <- exact_interval_cpp(z, w, fit$levels, eta, cs$conf)
        ci[["lower"]] <= theta && theta <= ci[["upper"]]
      }
      info <- sprintf("%s, set %d", cs$label, i)
      for (end in c(sets$lower[i], sets$upper[i])) {
        if (end == 0 || !is.finite(end)) next
        covered_side <- if (end == sets$lower[i]) 1 + 1e-6 else 1 - 1e-6
        expect_true(covers(end * covered_side), info = info)
        expect_false(covers(end / covered_side), info = info)
      }
    }
  }
})

test_that("searching only the smallest thresholds leaves the calibration at every working level as it is", {
  # The same resamples (same seed) with every threshold searched and with
  # only the smallest B - required_count(conf, B) + 1: the calibrated eta at
  # conf and above, and the coverage there, must not move; a threshold
  # known only as a lower bound must lie at or below the true one and at
  # or above the calibrated eta.
  set.seed(71)
  z_ties <- standardize(round(stats::rexp(120), 1))$z
  z_norm <- standardize(stats::rnorm(300))$z
  g <- exact_grid_defaults
  cases <- list(
    list(label = "median, ties", z = z_ties, model = "quantile",
         levels = 0.5, conf = 0.9, side = "two.sided"),
    list(label = "upper bound of the 0.9-quantile", z = z_norm,
         model = "quantile", levels = 0.9, conf = 0.9, side = "upper"),
    list(label = "median on a support bounded on both sides", z = z_norm,
         model = "quantile", levels = 0.5, conf = 0.9, side = "two.sided",
         support = range(z_norm) + c(-0.5, 0.5)),
    list(label = "pair", z = z_ties, model = "pair", levels = c(0.25, 0.75),
         conf = 0.9, side = "two.sided"),
    list(label = "tolerance, content 0.8", z = z_norm, model = "tolerance",
         levels = content_levels(0.8), conf = 0.95, side = "two.sided")
  )
  B <- 200L
  for (cs in cases) {
    keep <- smallest_needed(cs$conf, B)
    all <- case_thresholds(cs, B, seed = 5)
    sel <- case_thresholds(cs, B, seed = 5, keep = keep)
    bound <- sel$bound
    expect_false(any(all$bound), info = cs$label)
    # the selection did its work: most thresholds were not searched
    expect_gt(sum(bound), B / 2)
    expect_gte(sum(!bound), keep)
    expect_selection_exact(sel, all, 1e-9, cs$label)
    expect_true(all(sel$eta_b[bound] >= sel$eta), info = cs$label)
    for (level in c(cs$conf, 0.97, 0.99)) {
      need <- required_count(level, B)
      expect_equal(eta_with_count(sel$sets, need),
                   eta_with_count(all$sets, need), tolerance = 1e-9,
                   info = paste(cs$label, "at", level))
    }
  }
})

test_that("on large samples the searches' thresholds are those of the grid scan", {
  # On samples this large a posterior's window holds a fraction of the
  # cells, and most of the searches' decisions come from coarse builds
  # (a narrower window) or from the margin's sign alone.  The grid scan
  # decides every point with the full build's covers(), so its covering
  # sets check both: the calibrated eta, its coverage, every searched
  # threshold, and every lower bound must agree with them.
  set.seed(73)
  z_norm <- standardize(stats::rnorm(2500))$z
  z_exp <- standardize(stats::rexp(2000))$z
  z_t3 <- standardize(stats::rt(2000, df = 3))$z
  cases <- list(
    list(label = "median", z = z_norm, model = "quantile", levels = 0.5,
         conf = 0.95, side = "two.sided"),
    list(label = "upper bound of the 0.9-quantile", z = z_exp,
         model = "quantile", levels = 0.9, conf = 0.9, side = "upper"),
    list(label = "lower bound of the median, conf 0.99", z = z_t3,
         model = "quantile", levels = 0.5, conf = 0.99, side = "lower"),
    list(label = "pair (0.1, 0.9)", z = z_t3, model = "pair",
         levels = c(0.1, 0.9), conf = 0.9, side = "two.sided"),
    list(label = "pair (0.45, 0.55), overlapping windows", z = z_norm,
         model = "pair", levels = c(0.45, 0.55), conf = 0.95,
         side = "two.sided"),
    list(label = "tolerance, content 0.95", z = z_norm, model = "tolerance",
         levels = content_levels(0.95), conf = 0.95, side = "two.sided"),
    list(label = "tolerance, content 0.9, bounded support", z = z_norm,
         model = "tolerance", levels = content_levels(0.9), conf = 0.9,
         side = "two.sided", support = range(z_norm) + c(-0.5, 0.5))
  )
  B <- 60L
  for (cs in cases) {
    scan <- case_thresholds(cs, B, seed = 6, scan = TRUE)
    all <- case_thresholds(cs, B, seed = 6)
    sel <- case_thresholds(cs, B, seed = 6,
                           keep = smallest_needed(cs$conf, B))
    expect_identical(scan$irregular, 0L, info = cs$label)
    expect_true(any(sel$bound), info = cs$label)
    expect_equal(all$eta_b, scan$eta_b, tolerance = 1e-8, info = cs$label)
    expect_selection_exact(sel, scan, 1e-8, cs$label)
  }
})

test_that("the calibrations report which thresholds are lower bounds, and cut the coverage curve there", {
  set.seed(72)
  x <- stats::rexp(150)
  set.seed(1)
  fit <- calibrate_quantile(x, tau = 0.5, conf = 0.9,
                            control = exact_control(correct = FALSE, B = 300L))
  bound <- fit$threshold_bound
  expect_type(bound, "logical")
  expect_length(bound, 300L)
  expect_true(any(bound))
  expect_true(all(fit$thresholds[bound] >= fit$eta))
  th <- as.data.frame(fit, what = "thresholds")
  expect_identical(th$bound, bound)
  # the curve is exact up to the smallest bound and stops there
  h <- as.data.frame(fit, what = "history")
  expect_lte(max(h$eta), min(fit$thresholds[bound]))
  expect_true(fit$eta %in% h$eta)
  out <- paste(capture.output(print(summary(fit))), collapse = "\n")
  expect_match(out, sprintf("Largest covered eta of the %d resamples searched",
                            sum(!bound)), fixed = TRUE)
  expect_match(out, sprintf("the other %d cover up to", sum(bound)),
               fixed = TRUE)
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

test_that("a covering decision settled from part of the window is the full build's", {
  ns <- asNamespace("pelmark")
  set.seed(11)
  norm <- rnorm(300)
  chisq <- rchisq(2000, 1)
  tied <- round(rexp(400), 1)
  cases <- list(
    list(x = norm, tau = 0.5, side = 0L, info = "normal, median"),
    list(x = chisq, tau = 0.9, side = 0L, info = "chi-squared, 0.9"),
    list(x = chisq, tau = 0.99, side = 0L, info = "chi-squared, 0.99 (sets from above 0)"),
    list(x = chisq, tau = 0.02, side = 0L, info = "chi-squared, 0.02"),
    list(x = norm, tau = 0.9, side = 1L, info = "normal, upper bound"),
    list(x = norm, tau = 0.1, side = 2L, info = "normal, lower bound"),
    list(x = tied, tau = 0.5, side = 0L, info = "tied values"),
    list(x = norm, tau = 0.5, side = 0L, bounds = c(-4, 4),
         info = "bounded support"),
    list(x = norm, tau = 0.7, side = 0L,
         weights = exact_resample_weights(300, 3, 1),
         info = "resample weights, zeros among them")
  )
  eta <- exp(seq(log(1e-4), log(1e5), length.out = 400))
  for (case in cases) {
    w <- if (is.null(case$weights)) numeric() else case$weights
    x <- case$x
    # the target at the sample quantile and off it
    decisions <- logical()
    for (theta in stats::quantile(x, case$tau) + c(-0.3, -0.05, 0, 0.05, 0.3)) {
      info <- paste(case$info, "theta", signif(theta, 4))
      d <- ns$exact_sure_cover_check_cpp(x, w, case$tau, 0.9, theta, eta,
                                         case$side, case$bounds)
      expect_identical(d$decided[d$sure], d$covers[d$sure], info = info)
      # most points are settled
      expect_gt(mean(d$sure), 0.8, label = info)
      decisions <- c(decisions, d$covers)
    }
    # both decisions occur among the case's points
    expect_true(any(decisions) && !all(decisions), info = case$info)
  }
})

test_that("a content or pair decision settled from part of the two windows is the full build's", {
  ns <- asNamespace("pelmark")
  set.seed(12)
  norm <- rnorm(300)
  chisq <- rchisq(3000, 1)
  tied <- round(rexp(500), 1)
  cases <- list(
    list(x = norm, levels = c(0.05, 0.95), info = "normal, content 0.9"),
    list(x = chisq, levels = c(0.005, 0.995),
         info = "chi-squared, content 0.99"),
    list(x = chisq, levels = c(0.3, 0.7), info = "chi-squared, content 0.4"),
    list(x = tied, levels = c(0.1, 0.9), info = "tied values, content 0.8"),
    list(x = chisq, levels = c(0.05, 0.95), reference = rchisq(500, 1),
         info = "a reference sample of its own")
  )
  eta <- exp(seq(log(1e-2), log(1e4), length.out = 200))
  for (i in seq_along(cases)) {
    case <- cases[[i]]
    # a resample scored against its population, as in the level correction,
    # spread 10% wider, so that the narrow intervals of large eta miss its
    # content while the wide ones of small eta hold it
    w <- exact_resample_weights(length(case$x), i, 1)
    ref <- if (is.null(case$reference)) case$x else case$reference
    ref <- stats::median(ref) + 1.1 * (ref - stats::median(ref))
    d <- ns$exact_sure_content_check_cpp(case$x, w, case$levels[1],
                                         case$levels[2], 0.9, ref, eta)
    expect_identical(d$decided[d$sure], d$covers[d$sure], info = case$info)
    # most points are settled, and both decisions occur among them
    expect_gt(mean(d$sure), 0.5, label = case$info)
    expect_true(any(d$covers) && !all(d$covers), info = case$info)
  }
  # the pair: a resample against its population's sample quantiles moved
  # out by a tenth of a standard deviation, which the narrow intervals of
  # large eta miss
  pair_cases <- list(
    list(x = norm, levels = c(0.25, 0.75), info = "normal, quartiles"),
    list(x = chisq, levels = c(0.05, 0.95), info = "chi-squared, (0.05, 0.95)"),
    list(x = tied, levels = c(0.4, 0.6), info = "tied values, (0.4, 0.6)")
  )
  for (i in seq_along(pair_cases)) {
    case <- pair_cases[[i]]
    w <- exact_resample_weights(length(case$x), 10 + i, 1)
    ref <- stats::quantile(case$x, case$levels, names = FALSE) +
      c(-0.1, 0.1) * stats::sd(case$x)
    d <- ns$exact_sure_pair_check_cpp(case$x, w, case$levels[1],
                                      case$levels[2], 0.9, ref[1], ref[2],
                                      eta)
    expect_identical(d$decided[d$sure], d$covers[d$sure], info = case$info)
    expect_gt(mean(d$sure), 0.5, label = case$info)
    expect_true(any(d$covers) && !all(d$covers), info = case$info)
  }
})
