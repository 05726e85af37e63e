# One sorted copy of the data per exact calibration: the routines that read
# only values and counts, and the threshold routine from the size where it
# draws resamples on demand, get sort(z) instead of z. Everything they
# return must be what they return on z itself.

test_that("a calibration run on the sorted copy returns what the run on the data in their order returns", {
  ns <- asNamespace("pelmark")
  n_big <- ns$exact_lazy_min_size
  data <- list(
    `t3, on demand` = ui_data(n_big, "t3", seed = 2),
    `rounded, on demand` = round(ui_data(n_big, "exponential", seed = 3), 1),
    `normal, by element` = ui_data(n_big - 1L, "normal", seed = 4)
  )
  runs <- list(
    list(model = "quantile", levels = 0.5, side = "two.sided"),
    list(model = "quantile", levels = 0.9, side = "upper"),
    list(model = "tolerance", levels = c(0.05, 0.95), side = "two.sided"),
    list(model = "pair", levels = c(0.25, 0.75), side = "two.sided")
  )
  for (name in names(data)) {
    z <- ui_std(data[[name]])$z
    for (r in runs) {
      info <- paste(name, r$model, paste(r$levels, collapse = "/"), r$side)
      one <- function(z_sorted) {
        set.seed(5)
        res <- ns$exact_calibration_run(z, r$model, r$levels, 0.9, 60L,
                                        TRUE, 3L, 30L, 50L, r$side,
                                        z_sorted = z_sorted)
        list(res = res, seed = .Random.seed,
             mc = ns$mc_limit_sd(res, z_sorted, r$levels, 0.9, r$side, 60L,
                                 list(center = 0, scale = 1), c(-Inf, Inf),
                                 NULL))
      }
      in_order <- one(z)
      sorted <- one(sort(z))
      expect_identical(sorted$res, in_order$res, info = info)
      expect_identical(sorted$seed, in_order$seed, info = info)
      expect_identical(sorted$mc, in_order$mc, info = info)
    }
  }
})

test_that("the lattice and the sorted standardized data come out of one sort as they do from the data", {
  ns <- asNamespace("pelmark")
  set.seed(20)
  cases <- list(
    list(x = round(ui_data(500, "normal", seed = 1), 1), info = "rounded"),
    list(x = c(-0, 0, 0.1, 0.3, 0.3, -0, 0.5), info = "signed zeros"),
    list(x = c(2, 2, 2, 5), info = "one gap"),
    list(x = c(rep(0, 30), ui_data(30, "exponential", seed = 2)),
         info = "zeros beside continuous values (no lattice)"),
    list(x = c(1, 1), info = "one value"),
    list(x = ui_data(200, "t3", seed = 3), info = "no ties"),
    list(x = c(0, 0.3, 0.3, 0.5, 1.1), info = "a step below the smallest gap"),
    list(x = c(0, 0, 1, 1 + 1 / 13), info = "no step up to the divisor"),
    list(x = -rpois(1e5, 4) * 0.1, info = "many counts, negative, 0.1 apart"),
    list(x = c(seq(0, 3, by = 0.1), 0.7, 2.2),
         info = "decimal steps with representation error")
  )
  for (case in cases) {
    x <- case$x
    want <- reference_lattice(x)
    got <- ns$data_lattice(x, ns$exact_sort_cpp(x))
    expect_identical(got, want, info = case$info)
    expect_identical(ns$data_lattice(x), want, info = case$info)
    if (!is.null(want)) {
      # signed zeros keep the sign unique() keeps
      expect_identical(1 / got$values, 1 / want$values, info = case$info)
    }
    if (length(unique(x)) < 2L) next  # nothing to standardize by
    std <- ns$standardize(x)
    expect_identical(ns$to_std_scale(sort(x), std), sort(std$z),
                     info = case$info)
    # the median read off the sorted copy (odd and even n)
    expect_identical(ns$standardize(x, sort(x)), std, info = case$info)
  }
  # a rounded sample on a lattice of step 0.1 is found
  expect_equal(ns$data_lattice(cases[[1]]$x, sort(cases[[1]]$x))$step, 0.1)
  expect_equal(ns$data_lattice(cases[[7]]$x, sort(cases[[7]]$x))$step, 0.1)
  # the compiled search reads a sorted copy and says so when it is not one
  expect_error(ns$lattice_step_cpp(c(2, 1, 1), 12L, 1e-6),
               "`sorted` must be in increasing order", fixed = TRUE)
})

test_that("the compiled sort orders the data as sort() does, signed zeros in the data's order", {
  ns <- asNamespace("pelmark")
  set.seed(21)
  cases <- list(
    list(x = numeric(), info = "empty"),
    list(x = 3, info = "one value"),
    list(x = rnorm(5000), info = "normal"),
    list(x = round(rexp(3e5), 2), info = "many ties"),
    list(x = c(0, -0, 2, -0, 0, -1, 0, -0), info = "signed zeros"),
    list(x = c(-0, -0), info = "negative zeros alone"),
    list(x = c(.Machine$double.xmax, -.Machine$double.xmax, 5e-324, -5e-324,
               0), info = "extremes and subnormals")
  )
  for (case in cases) {
    got <- ns$exact_sort_cpp(case$x)
    want <- sort(case$x)
    expect_identical(got, want, info = case$info)
    expect_identical(1 / got, 1 / want, info = case$info)
  }
  expect_error(ns$exact_sort_cpp(c(1, NA)), "finite", info = "NA")
  expect_error(ns$exact_sort_cpp(c(1, Inf)), "finite", info = "Inf")
})

test_that("the diagnostic and the quantile rule read the sorted copy as they read the data", {
  ns <- asNamespace("pelmark")
  cases <- list(
    list(x = ui_data(400, "t3", seed = 6), model = "quantile", tau = 0.9,
         info = "t3, 0.9-quantile"),
    list(x = round(ui_data(300, "exponential", seed = 7)), model = "quantile",
         tau = 0.5, info = "rounded, median"),
    list(x = ui_data(500, "exponential", seed = 8), model = "tolerance",
         content = 0.9, info = "exponential, tolerance"),
    list(x = ui_data(200, "normal", seed = 9), model = "pair",
         tau = c(0.25, 0.75), info = "normal, pair"),
    list(x = round(ui_data(301, "exponential", seed = 10), 1),
         model = "tolerance", content = 0.9, at_values = TRUE,
         info = "rounded, limits on tied values")
  )
  for (case in cases) {
    x <- case$x
    s <- sort(x)
    # limits on observed values count the ties at them as inside
    interval <- if (isTRUE(case$at_values)) s[c(30L, 270L)] else
      stats::quantile(x, c(0.2, 0.8), names = FALSE)
    args <- list(model = case$model, tau = case$tau, content = case$content,
                 interval = interval)
    want <- do.call(ns$tail_diagnostic, c(list(x), args))
    expect_identical(do.call(ns$tail_diagnostic, c(list(s), args)), want,
                     info = case$info)
    expect_identical(do.call(ns$diagnose_tails, c(list(s), args)), want,
                     info = case$info)
    expect_identical(want$outside,
                     c(below = sum(x < interval[1L]),
                       above = sum(x > interval[2L])), info = case$info)
    if (case$model == "quantile") {
      expect_identical(ns$quantile_rule_fires(s, case$tau),
                       ns$quantile_rule_fires(x, case$tau), info = case$info)
    }
    # the lower tail's fit from the reversed sorted data is the fit of
    # sort(-x)
    n <- length(x)
    k <- ns$tail_count(n)
    v <- sort(-x)
    want <- ns$gpd_pwm(v[(n - k + 1):n] - v[n - k])
    got <- ns$fit_tails(x)$lower
    expect_identical(c(got$u, got$xi, got$sigma),
                     unname(c(v[n - k], want[["xi"]], want[["sigma"]])),
                     info = case$info)
  }
})

test_that("type-7 quantiles and the tails' fits of sorted data are those of the data", {
  ns <- asNamespace("pelmark")
  probs <- c(0, 0.05, 0.25, 0.5, 0.75, 0.95, 1)
  samples <- list(
    `two values` = c(3, -1),
    `three values` = c(0.5, 2, 1),
    ties = c(1, 1, 1, 2, 2, 5, 5, 5, 5),
    `signed zeros` = c(0, -0, 1, -0, 2),
    exponential = ui_data(97, "exponential", seed = 11)
  )
  for (name in names(samples)) {
    x <- samples[[name]]
    expect_identical(ns$sorted_quantile7(sort(x), probs),
                     stats::quantile(x, probs, names = FALSE), info = name)
    expect_identical(ns$data_shape(sort(x)), ns$data_shape(x), info = name)
    # the lower tail is the upper tail of -x (k = 0 at two values)
    n <- length(x)
    k <- ns$tail_count(n)
    v <- -rev(sort(x))
    fit <- ns$fit_tails(x)
    want <- ns$gpd_pwm(v[(n - k + 1):n] - v[n - k])
    expect_identical(c(fit$lower$u, fit$lower$xi, fit$lower$sigma),
                     unname(c(v[n - k], want[["xi"]], want[["sigma"]])),
                     info = name)
  }
})

test_that("the median absolute deviation of sorted data is mad()'s, wherever the center lies", {
  ns <- asNamespace("pelmark")
  samples <- list(
    `two values` = c(3, -1),
    `three values` = c(0.5, 2, 1),
    `ties at the center` = c(1, 2, 2, 2, 2, 3, 9),
    `signed zeros` = c(0, -0, 1, -0, 2, -3),
    `one value apart` = c(rep(5, 9), 6),
    exponential = ui_data(101, "exponential", seed = 12),
    t3 = ui_data(100, "t3", seed = 13)
  )
  for (name in names(samples)) {
    x <- samples[[name]]
    s <- sort(x)
    centers <- c(median = stats::median(x), lowest = s[1L],
                 highest = s[length(s)], below = s[1L] - 1,
                 above = s[length(s)] + 2, mean = mean(x))
    for (at in names(centers)) {
      expect_identical(1.4826 * ns$sorted_abs_median(s, centers[[at]]),
                       stats::mad(x, center = centers[[at]]),
                       info = paste(name, at))
    }
    expect_identical(ns$standardize(x, s), ns$standardize(x), info = name)
  }
})
