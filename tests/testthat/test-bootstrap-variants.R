# The covering sets of given resamples and the bootstraps built on them
# (R/bootstrap_variants.R, src/thresholds_given.cpp).

# ---- covering sets of given resamples -----------------------------------------

test_that("given resamples give the sets and thresholds the drawing routines give", {
  z_ties <- round(qnorm(ppoints(30)), 1)
  z_skew <- qexp(ppoints(25))
  cases <- list(
    list(z = z_ties, model = "quantile", levels = 0.5, conf = 0.9,
         scan = FALSE, info = "median, monotone sets, ties"),
    list(z = z_skew, model = "quantile", levels = 0.95, conf = 0.9,
         scan = TRUE, info = "0.95-quantile, scanned sets"),
    list(z = z_skew, model = "pair", levels = c(0.25, 0.75), conf = 0.9,
         scan = FALSE, info = "pair"),
    list(z = z_ties, model = "tolerance",
         levels = pelmark_ns()$content_levels(0.8), conf = 0.9,
         scan = FALSE, info = "tolerance, ties"),
    list(z = z_skew, model = "tolerance",
         levels = pelmark_ns()$content_levels(0.8), conf = 0.9,
         scan = TRUE, info = "tolerance, scanned sets"),
    list(z = z_skew, model = "quantile", levels = 0.9, conf = 0.9,
         scan = FALSE, side = "upper", info = "upper bound, 0.9-quantile"),
    list(z = z_ties, model = "quantile", levels = 0.2, conf = 0.9,
         scan = TRUE, side = "lower", info = "lower bound, 0.2-quantile"),
    list(z = z_skew, model = "quantile", levels = 0.5, conf = 0.9,
         scan = TRUE, support = c(0, Inf), info = "median on [0, Inf)"),
    list(z = z_ties, model = "pair", levels = c(0.25, 0.75), conf = 0.8,
         scan = FALSE, keep = 4L, info = "pair, smallest thresholds only"),
    list(z = z_skew, model = "tolerance",
         levels = pelmark_ns()$content_levels(0.8), conf = 0.8,
         scan = FALSE, keep = 4L, info = "tolerance, smallest only")
  )
  for (k in cases) {
    side <- if (is.null(k$side)) "two.sided" else k$side
    support <- if (is.null(k$support)) c(-Inf, Inf) else k$support
    # a bounded support takes resamples as counts only
    for (as_values in if (any(is.finite(support))) FALSE else c(FALSE, TRUE)) {
      info <- paste(k$info, if (as_values) "(value vectors)" else "(counts)")
      r <- given_and_drawn(k$z, k$model, k$levels, k$conf, B = 30,
                           scan = k$scan, seed = 11, as_values = as_values,
                           side = side, support = support,
                           keep = if (is.null(k$keep)) 0L else k$keep)
      # Counts over all the values give the kernels the very supports the
      # drawing routine gives them: bit for bit the same results. A
      # resample's own values leave out the values it does not hold (knots
      # of weight 0), so the same posteriors are computed in another order:
      # equal to rounding.
      same <- if (as_values) {
        function(a, b, info) expect_equal(a, b, tolerance = 1e-8, info = info)
      } else {
        function(a, b, info) expect_identical(a, b, info = info)
      }
      same(r$given$eta_b, r$drawn$eta_b, info = info)
      same(r$given$sets, r$drawn$sets, info = info)
      same(r$given$eta, r$drawn$eta, info = info)
      same(r$given$coverage, r$drawn$coverage, info = info)
      expect_identical(r$given$irregular, r$drawn$irregular, info = info)
      expect_identical(r$given$bound, r$drawn$bound, info = info)
    }
  }
})

test_that("the given-resamples routine accepts a matrix of counts", {
  ns <- pelmark_ns()
  z <- qexp(ppoints(20))
  set.seed(4)
  counts <- counts_like_threshold_routine(z, 12)
  from_list <- ns$given_thresholds(counts, "quantile", 0.5, 0.9,
                                   target = median(z), values = sort(z))
  from_matrix <- ns$given_thresholds(do.call(cbind, counts), "quantile", 0.5,
                                     0.9, target = median(z),
                                     values = sort(z))
  expect_identical(from_matrix, from_list)
  # a resample that covers at every eta of the grid has threshold Inf, one
  # that never covers 0
  expect_true(all(from_list$eta_b >= 0))
})

test_that("the given-resamples routine refuses malformed resamples", {
  ns <- pelmark_ns()
  g <- ns$exact_grid_defaults
  call_given <- function(values, resamples, model = "quantile", tau = 0.5,
                         target = 0, reference = numeric(), side = 0L,
                         bounds = NULL) {
    ns$exact_thresholds_given_cpp(values, resamples, model, tau, 0.9, target,
                                  reference, g$eta_range, g$bracket_step,
                                  FALSE, side, bounds)
  }
  cases <- list(
    list(args = list(c(1, 2, 3), list(c(1, 1))),
         msg = "resample 1 has 2 counts, not one per value \\(3\\)",
         info = "counts of the wrong length"),
    list(args = list(c(1, 2), list(c(1, 1), c(1, 0.5))),
         msg = "resample 2: counts must be whole numbers >= 0, but count 2 is 0.5",
         info = "fractional count"),
    list(args = list(c(1, 2), list(c(0, 0))),
         msg = "resample 1 is empty", info = "all counts zero"),
    list(args = list(numeric(), list(c(1, Inf))),
         msg = "resample 1: values must be finite, but value 2 is Inf",
         info = "infinite value"),
    list(args = list(c(2, 1), list(c(1, 1))),
         msg = "`values` must be finite and strictly increasing",
         info = "decreasing values"),
    list(args = list(numeric(), list()),
         msg = "`resamples` must hold at least one resample",
         info = "no resample"),
    list(args = list(numeric(), list(c(1, 2, 3)), "tolerance",
                     c(0.05, 0.95), numeric(), numeric()),
         msg = "`reference` must hold the population's values",
         info = "tolerance without a reference"),
    list(args = list(numeric(), list(c(1, 2, 3)), "pairs", c(0.25, 0.75)),
         msg = "`model` must be \"quantile\", \"pair\" or \"tolerance\"",
         info = "unknown model"),
    list(args = list(numeric(), list(c(1, 2, 3)), "quantile", 0.5, NA_real_),
         msg = "`target` must be a finite number", info = "NA target"),
    list(args = list(c(1, 2), list(c(1, 1)), "pair", c(0.25, 0.75),
                     c(1, 2), numeric(), 1L),
         msg = "`side` other than 0 needs model \"quantile\"",
         info = "one-sided pair"),
    list(args = list(numeric(), list(c(1, 2)), "quantile", 0.5, 1,
                     numeric(), 0L, c(0, 5)),
         msg = "`bounds` need resamples given as counts",
         info = "bounds with value resamples"),
    list(args = list(c(1, 2), list(c(1, 1)), "quantile", 0.5, 1, numeric(),
                     0L, c(1.5, 5)),
         msg = "must lie within \\[`lower`, `upper`\\] = \\[1.5, 5\\]",
         info = "a value below the lower bound")
  )
  for (k in cases) {
    expect_error(do.call(call_given, k$args), k$msg, info = k$info)
  }
})

# ---- the m-out-of-n bootstrap --------------------------------------------------

test_that("the grid of m is geometric, distinct and bounded below", {
  ns <- pelmark_ns()
  cases <- list(
    list(n = 100, ratio = 0.75, smallest = 10,
         m = c(100, 75, 57, 43, 32, 24, 18, 14, 11)),
    list(n = 40, ratio = 0.5, smallest = 5, m = c(40, 20, 10, 5)),
    list(n = 8, ratio = 0.75, smallest = 10, m = 8),
    list(n = 12, ratio = 0.75, smallest = 10, m = 12)
  )
  for (k in cases) {
    info <- sprintf("n = %d, ratio %s", k$n, k$ratio)
    expect_identical(ns$m_grid(k$n, k$ratio, k$smallest), k$m, info = info)
  }
})

test_that("Bickel and Sakov's rule picks the size before the smallest step", {
  ns <- pelmark_ns()
  m <- c(100, 75, 56, 42)
  one <- list(c(0, 1, 2, 3), c(0, 1, 2, 4), c(0, 1, 2, 4), c(5, 6, 7, 8))
  # Kolmogorov distances of successive sizes: 1/4, 0, 1
  res <- ns$choose_m(m, one)
  expect_equal(res$distance, c(0.25, 0, 1))
  expect_identical(res$m, 75)
  # two components: the distance is the larger one's, so the second
  # component (0, 1, 0) moves the choice to the first size
  two <- Map(cbind, one, list(rep(0, 4), rep(0, 4), rep(9, 4), rep(9, 4)))
  res2 <- ns$choose_m(m, two)
  expect_equal(res2$distance, c(0.25, 1, 1))
  expect_identical(res2$m, 100)
  # ties go to the larger size, one size has nothing to compare
  expect_identical(ns$choose_m(m[1:3], one[c(1, 1, 1)])$m, 100)
  expect_identical(ns$choose_m(50, one[1])$m, 50)
})

test_that("the chosen m lies on the grid and the statistic is scaled by sqrt(m)", {
  ns <- pelmark_ns()
  z <- qlnorm(ppoints(60))
  set.seed(1)
  choice <- ns$select_m(z, c(0.05, 0.95), B_select = 50)
  expect_true(choice$m %in% ns$m_grid(60))
  expect_length(choice$distance, length(ns$m_grid(60)) - 1L)
  # the statistic of a resample equal to the data is 0; of a shifted one
  # sqrt(m) times the shift
  zq <- quantile(z, c(0.05, 0.95), type = 1, names = FALSE)
  expect_equal(ns$m_statistic(z, zq, c(0.05, 0.95)), c(0, 0))
  expect_equal(ns$m_statistic(z[1:49] + 2, quantile(z[1:49], 0.5, type = 1,
                                                     names = FALSE), 0.5),
               sqrt(49) * 2)
})

# ---- the tail fit ----------------------------------------------------------------

test_that("the PWM fit of the generalized Pareto law", {
  ns <- pelmark_ns()
  # by hand: a0 = 2, a1 = (2.35 + 2.70 + 1.05) / 9 = 6.1 / 9, so
  # xi = 2 - 2 / (5.8 / 9) = -32 / 29 and sigma = 4 * 6.1 / 5.8 = 122 / 29
  expect_equal(ns$gpd_pwm(c(3, 1, 2)), c(xi = -32 / 29, sigma = 122 / 29))
  # no fit when a0 <= 2 a1, which happens only when every exceedance is 0
  # (the largest values tied with the threshold)
  expect_true(all(is.na(ns$gpd_pwm(c(0, 0, 0)))))
  # samples of known laws, drawn by inversion
  for (k in list(list(xi = -0.2, sigma = 1), list(xi = 0, sigma = 2),
                 list(xi = 0.3, sigma = 0.5))) {
    info <- sprintf("xi = %s, sigma = %s", k$xi, k$sigma)
    set.seed(20)
    y <- ns$gpd_quantile(runif(5000), k$xi, k$sigma)
    fit <- ns$gpd_pwm(y)
    expect_lt(abs(fit[["xi"]] - k$xi), 0.06, label = info)
    expect_equal(fit[["sigma"]] / k$sigma, 1, tolerance = 0.06, info = info)
  }
})

test_that("the population with fitted tails keeps the body and joins the tails", {
  ns <- pelmark_ns()
  set.seed(5)
  z <- rt(80, df = 3)
  s <- sort(z)
  pop <- ns$tail_population(z)
  k <- pop$tails$k
  expect_identical(k, ns$tail_count(80))
  n <- 80
  # the body: probability (j - 1/2) / n inside it is order statistic j
  j <- (k + 1):(n - k)
  expect_identical(pop$q((j - 0.5) / n), s[j])
  # the tails start at the thresholds and follow the fits
  up <- pop$tails$upper
  expect_equal(up$u, s[n - k])
  expect_equal(pop$q(1 - k / n * (1 - 0.5)),
               up$u + ns$gpd_quantile(0.5, up$xi, up$sigma))
  lo <- pop$tails$lower
  expect_equal(-lo$u, s[k + 1])
  expect_equal(pop$q(k / n * 0.25),
               -(lo$u + ns$gpd_quantile(0.75, lo$xi, lo$sigma)))
  p <- seq(0.001, 0.999, by = 0.001)
  expect_false(is.unsorted(pop$q(p)))
  # a tail count never exceeds a third of the data
  expect_identical(ns$tail_count(20), 6)
})

test_that("the smoothed population's binned cdf agrees with the direct sum", {
  ns <- pelmark_ns()
  direct <- function(z, h, u) vapply(u, function(v) mean(pnorm((v - z) / h)), 0)
  cases <- list(
    list(z = with_seed(1, rnorm(500)), tol = 2e-6, info = "normal"),
    list(z = with_seed(2, rexp(38)), tol = 2e-6, info = "exponential, n = 38"),
    list(z = round(with_seed(3, rnorm(100)) * 2) / 2, tol = 2e-6,
         info = "rounded, ties"),
    list(z = with_seed(4, rcauchy(200)), tol = 1e-4, info = "Cauchy"),
    list(z = c(1, 2), tol = 2e-6, info = "two values")
  )
  for (k in cases) {
    h <- ns$silverman_bandwidth(k$z)
    u <- seq(min(k$z) - 8 * h, max(k$z) + 8 * h, length.out = 4000)
    p <- ns$smoothed_cdf_grid(k$z, h, u)
    expect_lt(max(abs(p - direct(k$z, h, u))), k$tol, label = k$info)
    expect_false(is.unsorted(p), info = k$info)
    expect_true(all(p >= 0 & p <= 1), info = k$info)
  }
})

test_that("the smoothed population keeps the data's spread and inverts its cdf", {
  ns <- pelmark_ns()
  set.seed(8)
  z <- rexp(100)
  pop <- ns$smoothed_population(z)
  expect_equal(pop$bandwidth,
               0.9 * min(sd(z), IQR(z) / 1.34) * 100^(-1 / 5))
  set.seed(9)
  y <- pop$r(2e5)
  expect_equal(var(y) / var(z), 1, tolerance = 0.03)
  for (p in c(0.05, 0.5, 0.95)) {
    expect_lt(abs(mean(y <= pop$q(p)) - p), 0.01, label = paste("p =", p))
  }
})

test_that("the radix sort of smoothed resamples orders values as sort() does", {
  # Keys from the doubles' bits must order signs, exponents and subnormals
  # right, keep ties, and skip the passes whose byte never varies.
  ns <- pelmark_ns()
  set.seed(3)
  cases <- list(
    "normal" = rnorm(1000),
    "tiny and subnormal" = c(rnorm(300) * 1e-300, 5e-324, -5e-324),
    "ties" = round(rnorm(2000), 1),
    "extremes" = c(0, -1, 1, .Machine$double.xmax, -.Machine$double.xmax,
                   Inf, -Inf, .Machine$double.eps),
    "one value repeated" = rep(3, 10),
    "positive only" = rexp(5000),
    "empty" = numeric(0),
    "one value" = 2.5
  )
  for (info in names(cases)) {
    x <- cases[[info]]
    expect_identical(ns$exact_radix_sort_cpp(x), sort(x), info = info)
  }
  # -0 and +0 compare equal; the sort puts -0 first
  expect_identical(1 / ns$exact_radix_sort_cpp(c(0, -0, 1)), c(-Inf, Inf, 1))
  expect_error(ns$exact_radix_sort_cpp(c(1, NaN)), "must not hold NA")
})

test_that("smoothed resamples drawn in compiled code are those of the population's generator", {
  # The compiled draw must take R's uniforms and normals in the order
  # pop$r() does, and form each element the same way: the thresholds, the
  # sets and the generator's state afterwards are then identical.
  ns <- pelmark_ns()
  set.seed(21)
  z <- ns$standardize(c(rexp(37), 2.5, 2.5))$z
  pop <- ns$smoothed_population(z)
  ref <- pop$q((seq_len(200) - 0.5) / 200)
  cases <- list(
    list(model = "tolerance", levels = c(0.05, 0.95), target = NULL,
         reference = ref, side = "two.sided", keep = 0L, info = "tolerance"),
    list(model = "quantile", levels = 0.9, target = pop$q(0.9),
         reference = numeric(), side = "two.sided", keep = 3L,
         info = "quantile, smallest thresholds only"),
    list(model = "quantile", levels = 0.95, target = pop$q(0.95),
         reference = numeric(), side = "upper", keep = 0L,
         info = "upper bound"),
    list(model = "pair", levels = c(0.25, 0.75), target = pop$q(c(0.25, 0.75)),
         reference = numeric(), side = "two.sided", keep = 0L, info = "pair"))
  for (k in cases) {
    set.seed(5)
    res <- lapply(1:30, function(b) pop$r(length(z)))
    given <- ns$given_thresholds(res, k$model, k$levels, 0.9, k$target,
                                 k$reference, side = k$side, keep = k$keep)
    seed_given <- .Random.seed
    set.seed(5)
    drawn <- ns$smoothed_thresholds(pop, 30L, k$model, k$levels, 0.9,
                                    k$target, k$reference, side = k$side,
                                    keep = k$keep)
    expect_identical(drawn, given, info = k$info)
    expect_identical(.Random.seed, seed_given, info = k$info)
  }
})

test_that("the smoothed-resample routine refuses bad arguments before drawing", {
  ns <- pelmark_ns()
  g <- ns$exact_grid_defaults
  call_smoothed <- function(z = c(0, 1, 2), shift = 1, bandwidth = 0.5,
                            shrink = 0.9, B = 5L, model = "quantile",
                            tau = 0.5) {
    ns$exact_thresholds_smoothed_cpp(z, shift, bandwidth, shrink, B, model,
                                     tau, 0.9, 1, numeric(), g$eta_range,
                                     g$bracket_step, FALSE, 0L, 0L)
  }
  cases <- list(
    list(args = list(B = 0L), msg = "`B`", info = "no resample"),
    list(args = list(z = numeric()), msg = "`z` must hold at least one value",
         info = "empty population"),
    list(args = list(z = c(0, NA)), msg = "z", info = "missing value"),
    list(args = list(bandwidth = -1), msg = "`bandwidth` finite and >= 0",
         info = "negative bandwidth"),
    list(args = list(shrink = 0), msg = "`shrink`", info = "zero shrink"),
    list(args = list(model = "pairs", tau = c(0.25, 0.75)),
         msg = "`model` must be", info = "unknown model"))
  for (k in cases) {
    set.seed(1)
    before <- .Random.seed
    expect_error(do.call(call_smoothed, k$args), k$msg, info = k$info)
    expect_identical(.Random.seed, before, info = k$info)
  }
})

# ---- calibrations with the variants -------------------------------------------

test_that("every bootstrap calibrates every model and reports itself", {
  # data the tail diagnostic leaves alone (no warning to muffle)
  set.seed(12)
  x <- rnorm(50, 10)
  cases <- expand.grid(bootstrap = c("m_out_of_n", "smoothed", "tail"),
                       model = c("quantile", "pair", "tolerance"),
                       stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    k <- cases[i, ]
    info <- paste(k$model, k$bootstrap)
    small <- exact_control(B = 200, correct = FALSE, n_draws = 100)
    calibrate <- function() switch(k$model,
      quantile = calibrate_quantile(x, tau = 0.9, conf = 0.9,
                                    bootstrap = k$bootstrap, control = small),
      pair = calibrate_pair(x, conf = 0.9, bootstrap = k$bootstrap,
                            control = small),
      tolerance = calibrate_tolerance(x, content = 0.8, conf = 0.9,
                                      bootstrap = k$bootstrap,
                                      control = small))
    set.seed(3)
    fit <- calibrate()
    expect_identical(fit$bootstrap$name, k$bootstrap, info = info)
    expect_true(fit$eta > 0 && is.finite(fit$eta), info = info)
    expect_true(fit$interval[1] < fit$interval[2], info = info)
    # the calibrated eta holds the share conf of the resamples' sets
    expect_gte(fit$coverage, 0.9 - 1e-12)
    expect_identical(fit$bootstrap$m <= 50, TRUE, info = info)
    # the same seed gives the same calibration
    set.seed(3)
    again <- calibrate()
    expect_identical(again$interval, fit$interval, info = info)
  }
})

test_that("a corrected variant calibrates at the plain bootstrap's working level", {
  set.seed(12)
  x <- rexp(40)
  args <- list(x, content = 0.8, conf = 0.9,
               control = exact_control(B = 200, n_outer = 20, n_inner = 40,
                                       n_draws = 100))
  set.seed(1)
  plain <- without_shortfall(do.call(calibrate_tolerance, args))
  set.seed(1)
  tail <- without_shortfall(do.call(calibrate_tolerance,
                                    c(args, bootstrap = "tail")))
  # the correction is drawn first in the variant and after the data's
  # resamples in the plain calibration: same settings, its own draws
  expect_true(tail$conf_work >= 0.9)
  expect_identical(tail$correct, TRUE)
  expect_gte(tail$coverage, tail$conf_work - 1e-12)
  expect_false(identical(tail$interval, plain$interval))
})

test_that("the bootstrap argument is checked", {
  x <- rnorm(30)
  expect_error(calibrate_quantile(x, bootstrap = "jackknife"),
               "`bootstrap` must be one of \"plain\", \"m_out_of_n\"")
  expect_error(calibrate_quantile(x, bootstrap = c("plain", "tail")),
               "`bootstrap` must be one of")
  expect_error(calibrate_quantile(x, method = "mcmc", bootstrap = "tail"),
               "`bootstrap` must be \"plain\" with method = \"mcmc\"")
})

test_that("every bootstrap calibrates one-sided limits", {
  # An upper bound of the 0.9-quantile and upper and lower tolerance limits
  # with content 0.8: the open end is infinite, the limit is the posterior's
  # conf- (or 1 - conf-) quantile at the calibrated eta, and that eta holds
  # the share conf' of the bootstrap's resamples.
  set.seed(12)
  x <- rnorm(50, 10)
  cases <- expand.grid(bootstrap = c("m_out_of_n", "smoothed", "tail"),
                       kind = c("quantile upper", "tolerance upper",
                                "tolerance lower"),
                       stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    k <- cases[i, ]
    info <- paste(k$kind, k$bootstrap)
    side <- sub("^.* ", "", k$kind)
    set.seed(3)
    fit <- if (startsWith(k$kind, "quantile")) {
      calibrate_quantile(x, tau = 0.9, conf = 0.9, side = side,
                         bootstrap = k$bootstrap,
                         control = exact_control(B = 200, n_outer = 20,
                                                 n_inner = 40, n_draws = 100))
    } else {
      calibrate_tolerance(x, content = 0.8, conf = 0.9, side = side,
                          bootstrap = k$bootstrap,
                          control = exact_control(B = 200, n_outer = 20,
                                                  n_inner = 40, n_draws = 100))
    }
    expect_identical(fit$bootstrap$name, k$bootstrap, info = info)
    expect_identical(fit$side, side, info = info)
    open_end <- if (side == "upper") fit$interval[1] else fit$interval[2]
    expect_identical(open_end, if (side == "upper") -Inf else Inf,
                     info = info)
    tau <- if (startsWith(k$kind, "quantile")) 0.9 else
      if (side == "upper") 0.8 else 0.2
    p <- if (side == "upper") 0.9 else 0.1
    limit <- if (side == "upper") fit$interval[2] else fit$interval[1]
    s <- pelmark:::standardize(x)
    q <- pelmark:::exact_quantile_cpp(s$z, numeric(), tau, fit$eta_std, p, 0L)
    expect_equal(limit, s$center + s$scale * q, tolerance = 1e-10,
                 info = info)
    expect_gte(fit$coverage, fit$conf_work - 1e-12)
  }
})

test_that("tolerance intervals use the smoothed bootstrap unless told otherwise", {
  ns <- pelmark_ns()
  # a declared support does not change it: the support is applied to the
  # limits of the calibration on the whole line
  cases <- list(
    list(method = "exact", want = "smoothed", info = "exact"),
    list(method = "mcmc", want = "plain", info = "mcmc"),
    list(method = "exact", n = 2000L, want = "smoothed", info = "n = 2000"),
    list(method = "exact", n = 2001L, want = "plain", info = "n = 2001"),
    list(method = "exact", n = 1e6, want = "plain", info = "n = 1e6")
  )
  for (k in cases) {
    n <- if (is.null(k$n)) 60L else k$n
    expect_identical(ns$tolerance_bootstrap_default(k$method, n),
                     k$want, info = k$info)
  }
  set.seed(12)
  x <- rnorm(60, 10)
  settings <- list(content = 0.8, conf = 0.9, side = "upper",
                   control = exact_control(B = 200, n_outer = 20,
                                           n_inner = 40, n_draws = 100))
  set.seed(4)
  auto <- without_shortfall(do.call(calibrate_tolerance, c(list(x), settings)))
  set.seed(4)
  smoothed <- without_shortfall(do.call(calibrate_tolerance,
                                        c(list(x), settings,
                                          bootstrap = "smoothed")))
  set.seed(4)
  plain <- without_shortfall(do.call(calibrate_tolerance,
                                     c(list(x), settings,
                                       bootstrap = "plain")))
  expect_identical(auto$bootstrap$name, "smoothed")
  expect_identical(auto$interval, smoothed$interval)
  expect_null(plain$bootstrap)
  expect_false(identical(auto$interval, plain$interval))
  # the method line says which resamples ran
  expect_output(print(auto), "method: .*iterated bootstrap .*; smoothed bootstrap")
  expect_false(any(grepl("smoothed", capture.output(print(plain)))))
  # a large sample takes the plain bootstrap by default
  big <- with_seed(13, rnorm(2001))
  set.seed(5)
  large <- without_shortfall(calibrate_tolerance(big, content = 0.8, conf = 0.9,
                                                 control = exact_control(
                                                   B = 100, n_outer = 10,
                                                   n_inner = 20, n_draws = 10)))
  expect_null(large$bootstrap)
})
