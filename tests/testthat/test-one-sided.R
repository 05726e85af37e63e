# One-sided limits: the score of a one-sided bound, its degenerate limits
# (eta -> 0: the posterior goes to its tails; eta -> Inf: it concentrates
# at the resample's quantile, where coverage is a binomial probability), the
# classical binomial limits, and the calibrations' results.

# The share of B resamples of z (drawn after set.seed(seed)) whose bound at
# eta covers theta, as the threshold routine scores it.
scored_share <- function(z, tau, conf, side, theta, eta, B = 400, seed = 1,
                         support = NULL) {
  set.seed(seed)
  pelmark:::exact_thresholds_quantile_cpp(
    z, tau, conf, B, theta, c(1e-4, 1e5), 2, eta, TRUE,
    pelmark:::side_code(side), support)$coverage_check
}

test_that("a resample's one-sided bound covers iff F(theta) is on its side", {
  z <- fixed_sample(40, seed = 4, gen = stats::rexp)
  cases <- list(
    list(side = "upper", tau = 0.9, conf = 0.9, eta = 3, support = NULL),
    list(side = "lower", tau = 0.1, conf = 0.95, eta = 10, support = NULL),
    list(side = "upper", tau = 0.5, conf = 0.8, eta = 1, support = c(0, Inf)),
    list(side = "two.sided", tau = 0.3, conf = 0.9, eta = 5, support = NULL)
  )
  for (cs in cases) {
    info <- sprintf("%s, tau %s", cs$side, cs$tau)
    theta <- stats::quantile(z, cs$tau, names = FALSE)
    got <- scored_share(z, cs$tau, cs$conf, cs$side, theta, cs$eta, B = 200,
                        seed = 9, support = cs$support)
    # the same resamples, scored from the posterior's CDF directly
    set.seed(9)
    zb <- exact_draw_resamples(z, 200)
    f <- apply(zb, 2, function(v) {
      pelmark:::exact_cdf_cpp(v, numeric(), cs$tau, cs$eta, theta, 0L,
                              cs$support)
    })
    a <- 1 - cs$conf
    covers <- switch(cs$side, upper = 1 - f >= a, lower = f >= a,
                     two.sided = f >= a / 2 & 1 - f >= a / 2)
    expect_equal(got, mean(covers), info = info)
    # the cases are chosen so that some resamples cover and some do not
    expect_true(got > 0 && got < 1, info = info)
  }
})

test_that("as eta -> 0 a bound covers iff the tail limit 1 - tau allows it", {
  # Unbounded, F(theta) -> 1 - tau for theta inside the data: the upper
  # bound covers iff tau >= 1 - conf, the lower iff 1 - tau >= 1 - conf.
  z <- fixed_sample(50, seed = 5)
  theta <- stats::median(z)
  cases <- list(
    list(side = "upper", tau = 0.2, expect = 1),
    list(side = "upper", tau = 0.05, expect = 1),   # tau = 1 - conf: on the edge
    list(side = "upper", tau = 0.03, expect = 0),
    list(side = "lower", tau = 0.8, expect = 1),
    list(side = "lower", tau = 0.97, expect = 0)
  )
  for (cs in cases) {
    info <- sprintf("%s, tau %s", cs$side, cs$tau)
    share <- scored_share(z, cs$tau, 0.95, cs$side, theta, 1e-9, B = 50)
    if (cs$tau == 0.05) {
      # at the edge, F(theta) approaches 1 - conf from either side: no
      # assertion about the share, only about the search rule
      expect_false(pelmark:::exact_quantile_monotone(cs$tau, 0.95, cs$side),
                   info = info)
      next
    }
    expect_identical(share, cs$expect, info = info)
    expect_identical(pelmark:::exact_quantile_monotone(cs$tau, 0.95,
                                                       cs$side),
                     cs$expect == 1, info = info)
  }
  # With a lower bound only, the mass goes to the right tail: F(theta) -> 0,
  # so the upper bound always covers and the lower bound never does.
  zp <- abs(z)
  expect_identical(scored_share(zp, 0.5, 0.9, "upper", stats::median(zp),
                                1e-9, B = 50, support = c(0, Inf)), 1)
  expect_identical(scored_share(zp, 0.5, 0.9, "lower", stats::median(zp),
                                1e-9, B = 50, support = c(0, Inf)), 0)
})

test_that("as eta -> Inf coverage is the binomial probability of an order statistic", {
  # At a very large eta each resample's posterior sits at the resample's
  # weighted tau-quantile: the value v with fewer than n tau resample
  # elements below it and at least n tau at or below it. The bound covers
  # theta (upper) iff that value is >= theta, i.e. iff at most floor(n tau)
  # of the n resample elements are below theta: a Binomial(n, s) count, s
  # the share of the data below theta. Lower bounds mirror it.
  # n = 31 keeps n tau off whole numbers, where the posterior would be flat
  # between two data values.
  z <- sort(fixed_sample(31, seed = 6, gen = stats::rexp))
  n <- length(z)
  B <- 4000
  cases <- list(
    list(side = "upper", tau = 0.9, k = 26, info = "upper, theta in x(26..27)"),
    list(side = "upper", tau = 0.5, k = 17, info = "upper, theta in x(17..18)"),
    list(side = "lower", tau = 0.1, k = 2, info = "lower, theta in x(2..3)"),
    list(side = "lower", tau = 0.5, k = 14, info = "lower, theta in x(14..15)")
  )
  for (cs in cases) {
    theta <- (z[cs$k] + z[cs$k + 1L]) / 2   # between two data values
    below <- cs$k / n                       # share of the data below theta
    prob <- if (cs$side == "upper") {
      stats::pbinom(floor(n * cs$tau), n, below)
    } else {
      # covers iff the resample's tau-quantile is <= theta, i.e. at least
      # ceiling(n tau) elements are below theta
      stats::pbinom(ceiling(n * cs$tau) - 1, n, below, lower.tail = FALSE)
    }
    share <- scored_share(z, cs$tau, 0.9, cs$side, theta, 1e7, B = B,
                          seed = 7)
    se <- sqrt(prob * (1 - prob) / B)
    expect_lt(abs(share - prob), 4 * se, label = cs$info)
  }
})

test_that("the classical one-sided limits are the exact binomial limits", {
  # x_(r) of a uniform sample is Beta(r, n + 1 - r): the upper limit holds
  # the p-quantile p with probability P(Beta(r, n + 1 - r) >= p), an
  # independent check of the binomial confidence the function reports.
  x <- fixed_sample(80, seed = 8)
  s <- sort(x)
  cases <- list(
    list(fun = classical_tolerance, args = list(content = 0.9),
         side = "upper", p = 0.9, info = "upper tolerance limit"),
    list(fun = classical_tolerance, args = list(content = 0.9),
         side = "lower", p = 0.1, info = "lower tolerance limit"),
    list(fun = classical_quantile, args = list(tau = 0.75),
         side = "upper", p = 0.75, info = "upper bound, 0.75-quantile"),
    list(fun = classical_quantile, args = list(tau = 0.2),
         side = "lower", p = 0.2, info = "lower bound, 0.2-quantile")
  )
  for (cs in cases) {
    iv <- do.call(cs$fun, c(list(x), cs$args, list(conf = 0.95,
                                                   side = cs$side)))
    ord <- attr(iv, "order")
    if (cs$side == "upper") {
      r <- ord[2L]
      expect_true(is.na(ord[1L]) && iv[["lower"]] == -Inf, info = cs$info)
      expect_identical(iv[["upper"]], s[r], info = cs$info)
      conf_r <- stats::pbeta(cs$p, r, 80 + 1 - r, lower.tail = FALSE)
      conf_next <- stats::pbeta(cs$p, r - 1, 80 + 2 - r, lower.tail = FALSE)
    } else {
      l <- ord[1L]
      expect_true(is.na(ord[2L]) && iv[["upper"]] == Inf, info = cs$info)
      expect_identical(iv[["lower"]], s[l], info = cs$info)
      conf_r <- stats::pbeta(cs$p, l, 80 + 1 - l)
      conf_next <- stats::pbeta(cs$p, l + 1, 80 - l)
    }
    expect_equal(attr(iv, "confidence"), conf_r, tolerance = 1e-12,
                 info = cs$info)
    expect_gte(conf_r, 0.95)
    expect_lt(conf_next, 0.95)   # the next order statistic inward falls short
  }
  # the smallest n: 1 - 0.95^n >= 0.95 from n = 59 on
  expect_error(classical_tolerance(fixed_sample(58), content = 0.95,
                                   conf = 0.95, side = "upper"),
               "at least 59 values for an upper tolerance limit with content 0.95")
  expect_silent(classical_tolerance(fixed_sample(59), content = 0.95,
                                    conf = 0.95, side = "upper"))
})

test_that("calibrated one-sided limits have an open end and score their side", {
  x <- ui_data(60, "exponential", seed = 14)
  settings <- list(conf = 0.9,
                   control = exact_control(B = 200, n_outer = 10,
                                           n_inner = 40, n_draws = 300))
  cases <- list(
    list(fun = calibrate_quantile, args = list(tau = 0.9, side = "upper"),
         open = 1L, level = 0.9, print = "90% upper bound for the 0.9-quantile of x: at most"),
    list(fun = calibrate_quantile, args = list(tau = 0.2, side = "lower"),
         open = 2L, level = 0.2, print = "90% lower bound for the 0.2-quantile of x: at least"),
    # the plain bootstrap (not the default for one-sided tolerance limits),
    # whose resamples score against the sample's order statistic
    list(fun = calibrate_tolerance,
         args = list(content = 0.8, side = "upper", bootstrap = "plain"),
         open = 1L, level = 0.8, print = "90% upper tolerance limit for 80% of the population of x: at most"),
    list(fun = calibrate_tolerance,
         args = list(content = 0.8, side = "lower", bootstrap = "plain"),
         open = 2L, level = 1 - 0.8, print = "90% lower tolerance limit for 80% of the population of x: at least")
  )
  for (cs in cases) {
    info <- cs$print
    set.seed(3)
    fit <- suppressWarnings(do.call(cs$fun, c(list(x), cs$args, settings)))
    expect_identical(fit$interval[cs$open], c(-Inf, Inf)[cs$open],
                     info = info)
    expect_identical(fit$tau, cs$level, info = info)
    expect_output(print(fit), cs$print, fixed = TRUE, info = info)
    # the finite limit is the posterior's conf-quantile (upper) or its
    # (1 - conf)-quantile (lower) at the calibrated eta
    s <- pelmark:::standardize(x)
    p <- if (cs$open == 1L) 0.9 else 0.1
    q <- pelmark:::exact_quantile_cpp(s$z, numeric(), cs$level, fit$eta_std,
                                      p, 0L)
    # (a quantile bound may be moved to its rank bounds since; the
    # calibrated one is kept)
    calibrated <- if (is.null(fit$calibrated_interval)) fit$interval else
      fit$calibrated_interval
    expect_equal(calibrated[3L - cs$open], s$center + s$scale * q,
                 tolerance = 1e-12, info = info)
    if (identical(cs$fun, calibrate_tolerance)) {
      inside <- if (cs$open == 1L) x <= fit$interval[2L] else
        x >= fit$interval[1L]
      expect_identical(fit$sample_share, mean(inside), info = info)
      # scored against the sample's order statistic x_(k), k / n >= 0.8
      expect_equal(fit$target, sort(x)[if (cs$open == 1L) 48 else 13],
                   tolerance = 1e-12, info = info)
    }
  }
})

test_that("an upper limit is calibrated per tail, not one end of the two-sided interval", {
  # The one-sided bound needs its tail to hold the whole 1 - conf; the
  # two-sided interval splits it. At the same eta the upper bound is the
  # 0.9-quantile of the posterior, the two-sided upper end its 0.95-quantile,
  # and the calibrated etas differ.
  x <- ui_data(80, "exponential", seed = 15)
  run <- function(side) {
    set.seed(4)
    calibrate_tolerance(x, content = 0.9, conf = 0.9, side = side,
                        bootstrap = "plain",
                        control = exact_control(correct = FALSE, B = 300,
                                                n_draws = 10))
  }
  up <- run("upper")
  both <- run("two.sided")
  expect_false(isTRUE(all.equal(up$eta, both$eta)))
  expect_lt(up$interval[2L], both$interval[2L])
})

test_that("coverage_study() scores one-sided limits against the population's quantile", {
  skip_if_no_study_packages()
  cases <- list(
    list(model = "tolerance", args = list(content = 0.9), side = "upper",
         q = stats::qexp(0.9), info = "upper tolerance limit"),
    list(model = "tolerance", args = list(content = 0.9), side = "lower",
         q = stats::qexp(0.1), info = "lower tolerance limit"),
    list(model = "quantile", args = list(tau = 0.3), side = "lower",
         q = stats::qexp(0.3), info = "lower bound of the 0.3-quantile")
  )
  for (cs in cases) {
    st <- do.call(coverage_study, c(list(
      n = 60, model = cs$model, distribution = "exponential", conf = 0.9,
      reps = 6, seed = 3, side = cs$side,
      control = exact_control(B = 100, n_outer = 5, n_inner = 20,
                              n_draws = 50)),
      cs$args))
    r <- st$replicates
    limit <- if (cs$side == "upper") r$upper else r$lower
    open <- if (cs$side == "upper") r$lower else r$upper
    expect_identical(open, rep(if (cs$side == "upper") -Inf else Inf,
                               nrow(r)), info = cs$info)
    expect_identical(r$covered, if (cs$side == "upper") limit >= cs$q else
      limit <= cs$q, info = cs$info)
    expect_equal(r$length, if (cs$side == "upper") limit - cs$q else
      cs$q - limit, info = cs$info)
    # the classical limit's open end has no order statistic
    expect_true(all(is.na(st$classical_order) == c(cs$side == "upper",
                                                   cs$side == "lower")),
                info = cs$info)
    expect_output(print(st), cs$side, info = cs$info)
  }
})
