# The fast evaluation path must reach every decision of the plain path: the
# nine routines return identical values and leave identical random-number
# states under options(pelmark.plain = TRUE) and FALSE.

test_that("all nine routines agree bit for bit on both paths over adversarial inputs", {
  data <- adversarial_data()
  cases <- list(
    list(data = "normal", tau = 0.5, tl = 0.05, tu = 0.95, eta = 1),
    list(data = "normal", tau = 0, tl = 0, tu = 1, eta = 3),
    list(data = "normal", tau = 1, tl = 0, tu = 0.5, eta = 0.2),
    list(data = "normal", tau = 0.5, tl = 0.1, tu = 0.9, eta = 1e90),
    list(data = "normal", tau = 0.4, tl = 0.1, tu = 0.9, eta = 1, sd = 1e3),
    list(data = "normal", tau = 1.2, tl = -0.1, tu = 1.1, eta = 1),
    list(data = "skewed", tau = 0.9, tl = 0.1, tu = 0.9, eta = 1e-90),
    list(data = "ties", tau = 0.5, tl = 0.25, tu = 0.75, eta = 5),
    list(data = "few_values", tau = 0.3, tl = 0.2, tu = 0.8, eta = 2),
    list(data = "few_values", tau = 0.5, tl = 0.2, tu = 0.8, eta = 2, sd = 0),
    list(data = "offset", tau = 0.5, tl = 0.05, tu = 0.95, eta = 1),
    list(data = "outliers", tau = 0.5, tl = 0.1, tu = 0.9, eta = 1),
    list(data = "outliers", tau = 0.2, tl = 0.05, tu = 0.95, eta = 1e-9),
    list(data = "extreme_outliers", tau = 0.5, tl = 0.1, tu = 0.9, eta = 1),
    list(data = "extreme_outliers", tau = 0.05, tl = 0.05, tu = 0.5, eta = 3),
    list(data = "huge_scale", tau = 0.5, tl = 0.1, tu = 0.9, eta = 1e-99),
    list(data = "beyond_scale", tau = 0.5, tl = 0.1, tu = 0.9, eta = 1e-150),
    list(data = "tiny_scale", tau = 0.5, tl = 0.1, tu = 0.9, eta = 1e90),
    list(data = "n1", tau = 0.5, tl = 0.1, tu = 0.9, eta = 1),
    list(data = "n31", tau = 0.7, tl = 0.3, tu = 0.7, eta = 4),
    list(data = "n32", tau = 0.7, tl = 0.3, tu = 0.7, eta = 4)
  )
  for (case in cases) {
    x <- data[[case$data]]
    scale <- if (stats::mad(x) > 0) stats::mad(x) else 1
    sd <- if (is.null(case$sd)) scale else case$sd
    calls <- nine_routine_calls(x, case$tau, case$tl, case$tu, case$eta, scale, sd)
    for (seed in c(1, 20240607)) {
      for (name in names(calls)) {
        label <- sprintf("%s, tau %g (%g, %g), eta %g, sd %g, seed %d: %s", case$data,
                         case$tau, case$tl, case$tu, case$eta, sd, seed, name)
        plain <- run_path(calls[[name]], seed, TRUE)
        fast <- run_path(calls[[name]], seed, FALSE)
        expect_identical(fast$value, plain$value, info = label)
        expect_identical(fast$seed, plain$seed, info = label)
      }
    }
  }
})

test_that("refusals and errors are the same on both paths", {
  x <- adversarial_data()$normal
  boot <- fixed_sample(3, 5, function(n) resample_matrix(x, n))
  calls <- list(
    bad_column = function() bootstrap_coverage_cpp(0.5, 0.1, 4L, 1, 0, boot, 20L, 5L, 1, 5L),
    bad_column_joint = function() bootstrap_coverage_content_cpp(0.1, 0.9, 0.1, 4L, 1, boot, x,
                                                                 20L, 5L, 0.5),
    wide_bracket = function() slice_sample_1d_cpp(0, x, 0.5, 1, 1e308, 10L, 5L, -Inf, Inf),
    nan_start = function() sample_joint_cpp(c(x, NA), 0.1, 0.9, 1, 5L, 5L, 0.5),
    user_quantile = function() {
      with_global_quantile(function(x, probs) stop("custom quantile failed"),
                           bootstrap_coverage_cpp(0.5, 0.1, 2L, 1, 0, boot, 20L, 5L, 1, 5L))
    }
  )
  for (name in names(calls)) {
    plain <- run_path(calls[[name]], 3, TRUE)
    fast <- run_path(calls[[name]], 3, FALSE)
    expect_identical(fast, plain, info = name)
  }
})

test_that("the option is read once per call and only TRUE forces the plain path", {
  # A value that is not TRUE leaves the fast path on; the result cannot tell
  # the paths apart, so the check is that any setting gives the same result.
  x <- adversarial_data()$skewed
  ref <- run_path(function() sample_joint_cpp(x, 0.1, 0.9, 2, 50L, 10L, 0.3), 8, TRUE)
  for (setting in list(NULL, FALSE, NA, "yes", 1)) {
    old <- options(pelmark.plain = setting)
    set.seed(8)
    got <- sample_joint_cpp(x, 0.1, 0.9, 2, 50L, 10L, 0.3)
    options(old)
    expect_identical(got, ref$value, info = deparse(setting))
  }
})

test_that("fast check-loss values stay within their error bound", {
  h <- harness_or_skip()
  data <- adversarial_data()
  for (name in names(data)) {
    x <- data[[name]]
    t <- probe_points(x)
    for (tau in c(0, 0.05, 0.5, 1)) for (eta in c(1e-99, 1, 1e90)) {
      label <- sprintf("%s, tau %g, eta %g", name, tau, eta)
      v <- h$harness_quantile(x, t, tau, eta, 1L)
      fast <- v[, 3] == 0
      expect_true(all(abs(v[fast, 1] - v[fast, 4]) <= v[fast, 2]), info = label)
      expect_identical(v[!fast, 1], v[!fast, 4], info = label)
      # points beyond 1e150 and data beyond it always take the index-order sum
      expect_false(any(fast & abs(t) > 1e150), info = label)
    }
  }
  # the fast path is taken for ordinary data, with a bound far below the value
  x <- data$normal
  v <- h$harness_quantile(x, probe_points(x), 0.5, 1, 32L)
  inner <- abs(probe_points(x)) < 1e6
  expect_true(all(v[inner, 3] == 0))
  expect_true(all(v[inner, 2] < 1e-9 * (abs(v[inner, 4]) + 1)))
  # below the shortest length the fast path is off
  expect_true(all(h$harness_quantile(data$n31, data$n31, 0.5, 1, 32L)[, 3] == 1))
})

test_that("fast joint log posteriors stay within their error bound", {
  h <- harness_or_skip()
  data <- adversarial_data()
  for (name in names(data)) {
    x <- data[[name]]
    t <- probe_points(x)
    gaps <- c(-800, -30, log(abs(t[seq(1, length(t), 3)]) + 1e-300), 0, 0.1, 1, 50, 700, 710, NaN)
    q_lower <- rep(t, length.out = length(t) * 2)
    log_gap <- rep(gaps, length.out = length(q_lower))
    for (taus in list(c(0.05, 0.95), c(0, 1), c(0.5, 0.5))) for (eta in c(1e-99, 2, 1e90)) {
      label <- sprintf("%s, taus %s, eta %g", name, paste(taus, collapse = "/"), eta)
      v <- h$harness_joint(x, q_lower, log_gap, taus[1], taus[2], eta, 1L)
      fast <- v[, 3] == 0
      expect_true(all(abs(v[fast, 1] - v[fast, 4]) <= v[fast, 2]), info = label)
      expect_identical(v[!fast, 1], v[!fast, 4], info = label)
    }
  }
})

test_that("certain orders of slice levels and Metropolis differences match the exact ones", {
  h <- harness_or_skip()
  data <- adversarial_data()
  decided <- 0
  for (name in setdiff(names(data), "beyond_scale")) {
    x <- data[[name]]
    t <- probe_points(x, extra = 100)
    t <- t[abs(t) < 1e149]
    q0 <- stats::median(x)
    for (tau in c(0, 0.3, 1)) for (eta in c(1e-99, 1, 1e90)) {
      label <- sprintf("%s, tau %g, eta %g", name, tau, eta)
      ex <- h$harness_quantile(x, c(q0, t), tau, eta, 1L)[, 4]
      # slice levels exactly at the exact f(t), a few units in its last place
      # around it, and at exponential draws below f(q0)
      E0 <- ex[1] - ex[-1]
      steps <- c(-3, -1, 0, 1, 3)
      E <- c(outer(E0, steps, function(e, k) e + k * ulp(ex[-1])),
             fixed_sample(length(t), 4, stats::rexp))
      tt <- rep(t, length(steps) + 1)
      ok <- is.finite(E)
      o <- h$harness_slice_order(x, q0, tt[ok], E[ok], tau, eta, 1L)
      expect_true(all(o[, 1] == 0 | o[, 1] == o[, 2]), info = label)
      decided <- decided + sum(o[, 1] != 0)
    }
    # Metropolis: proposals around the median, log(u) at, a few units in the
    # last place around, and away from the exact difference d
    steps <- c(-3, -1, 0, 1, 3)
    n_prop <- 150
    pl <- q0 + fixed_sample(n_prop, 5) * max(stats::mad(x), 1e-3)
    pg <- 0.1 + fixed_sample(n_prop, 6)
    for (taus in list(c(0.05, 0.95), c(0, 1))) for (eta in c(1e-99, 1, 1e90)) {
      label <- sprintf("%s, taus %s, eta %g", name, paste(taus, collapse = "/"), eta)
      lp <- h$harness_joint(x, c(q0, pl), c(0.1, pg), taus[1], taus[2], eta, 1L)[, 4]
      d <- lp[-1] - lp[1]
      lu <- c(outer(d, steps, function(e, k) e + k * ulp(d)),
              log(fixed_sample(n_prop, 7, stats::runif)))
      ok <- is.finite(lu) & is.finite(rep(d, length(steps) + 1))
      o <- h$harness_metropolis_order(x, q0, 0.1, rep(pl, length(steps) + 1)[ok],
                                      rep(pg, length(steps) + 1)[ok], lu[ok],
                                      taus[1], taus[2], eta, 1L)
      expect_true(all(o[, 1] == 0 | o[, 1] == o[, 2]), info = label)
      decided <- decided + sum(o[, 1] != 0)
    }
  }
  # most comparisons are decided without the index-order sums
  expect_gt(decided, 10000)
})

test_that("the binary search and the sorted median agree with direct computation", {
  h <- harness_or_skip()
  data <- adversarial_data()
  # the sorted copy, also for clustered data and a range that overflows
  sets <- c(data, list(clustered = c(rep(0, 100), 1e6, fixed_sample(30, 1)),
                       full_range = c(-1.7e308, 1.7e308, fixed_sample(50, 2)),
                       signed_zeros = c(rep(c(-0, 0), 40), -1, 1),
                       long = fixed_sample(5000, 3, stats::rexp)))
  for (name in names(sets)) {
    expect_identical(h$harness_sorted(sets[[name]]), sort(as.double(sets[[name]])), info = name)
  }
  for (name in names(data)) {
    x <- data[[name]]
    q <- c(probe_points(x, extra = 50), -Inf, Inf)
    direct <- vapply(q, function(v) sum(x < v), integer(1))
    # hints at, near and far from the answer, and outside 0..n
    hint <- direct + fixed_sample(length(q), 3, function(n) sample(c(-200, -65, -64, -1, 0, 1, 63, 64, 65, 500), n, TRUE))
    expect_identical(h$harness_count_below(x, q, as.integer(hint)),
                     cbind(direct, direct, direct, direct), info = name, ignore_attr = TRUE)
  }
  medians <- c(data, list(odd = c(3, 1, 2), even = c(4, 1, 3, 2), ties = c(2, 2, 2, 5),
                          offset = 1e8 + c(0.1, 0.3), negative = c(-3, -1),
                          zero_mix = c(-0, 0, 1, -1), one = 7,
                          rounding = c(0.1, 0.2, 1 / 3, 1e300, -1e300, 2 / 3)))
  for (name in names(medians)) {
    m <- h$harness_sorted_median(medians[[name]])
    if (is.na(m)) {
      # left to Rcpp::median only for a zero median
      expect_identical(h$harness_rcpp_median(medians[[name]]), 0, info = name)
    } else {
      expect_identical(m, h$harness_rcpp_median(medians[[name]]), info = name)
    }
  }
  expect_true(is.na(h$harness_sorted_median(c(1, NA, 3))))
  expect_true(is.na(h$harness_sorted_median(c(1, Inf, 3))))
})
