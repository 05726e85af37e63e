# Resamples whose counts are drawn on demand (large populations): the
# threshold found on the counts the search read equals the one found on the
# same counts materialised in full, and the counts are multinomial.

lazy_cases <- list(
  list(x = ui_data(300, "exponential", seed = 3), tau = 0.5, conf = 0.9,
       info = "continuous data, median"),
  list(x = round(ui_data(300, "exponential", seed = 4), 1), tau = 0.8,
       conf = 0.8, info = "tied data, 0.8-quantile"),
  list(x = ui_data(400, "normal", seed = 5), tau = 0.2, conf = 0.95,
       info = "normal data, 0.2-quantile")
)

test_that("a threshold from counts drawn on demand equals the one from the same counts in full", {
  ns <- asNamespace("pelmark")
  for (case in lazy_cases) {
    z <- ui_std(case$x)$z
    target <- ns$exact_quantile_target(z, case$tau, "posterior_median")
    set.seed(8)
    r <- ns$exact_lazy_resamples_cpp(z, case$tau, case$conf, target, 200L,
                                     c(1e-4, 1e5), 4)
    expect_identical(r$eta_lazy, r$eta_full, info = case$info)
    expect_true(all(r$eta_lazy > 0), info = case$info)
    expect_identical(rowSums(r$counts), rep(as.numeric(length(z)), 200),
                     info = case$info)
    expect_identical(r$values, sort(unique(z)), info = case$info)
    # reproducible under set.seed
    set.seed(8)
    again <- ns$exact_lazy_resamples_cpp(z, case$tau, case$conf, target,
                                         200L, c(1e-4, 1e5), 4)
    expect_identical(again$counts, r$counts, info = case$info)
  }
})

test_that("counts drawn on demand are multinomial with the population's shares", {
  ns <- asNamespace("pelmark")
  # few distinct values, unequal shares, so that every cell is checked
  x <- rep(c(-2, -1, 0, 0.5, 1, 3), c(5, 20, 40, 10, 20, 5))
  z <- ui_std(x)$z
  n <- length(z)
  p <- c(5, 20, 40, 10, 20, 5) / n
  target <- ns$exact_quantile_target(z, 0.5, "posterior_median")
  set.seed(21)
  B <- 4000L
  r <- ns$exact_lazy_resamples_cpp(z, 0.5, 0.9, target, B, c(1e-4, 1e5), 4)
  counts <- r$counts
  # means within 4 standard errors, variances and one covariance within
  # 10% of n p (1 - p) and -n p_i p_j
  se <- sqrt(n * p * (1 - p) / B)
  expect_true(all(abs(colMeans(counts) - n * p) < 4 * se))
  expect_equal(apply(counts, 2, var), n * p * (1 - p), tolerance = 0.1)
  expect_equal(cov(counts[, 2], counts[, 3]), -n * p[2] * p[3],
               tolerance = 0.1)
  # the pooled counts against the shares
  chi <- sum((colSums(counts) - B * n * p)^2 / (B * n * p))
  expect_lt(chi, stats::qchisq(0.999, length(p) - 1))
})

test_that("resamples of a resample, both drawn on demand, are multinomial with the outer resample's counts", {
  ns <- asNamespace("pelmark")
  # few distinct values with unequal counts: the outer resample leaves some
  # out, which no inner resample may then draw
  shares <- c(1, 1, 1, 20, 40, 10, 20, 5, 1, 1)
  x <- rep(c(-3, -2.5, -2, -1, 0, 0.5, 1, 3, 4, 5), shares)
  n <- length(x)
  set.seed(4)
  B <- 3000L
  r <- ns$exact_nested_resamples_cpp(x, 0.5, 1, B)
  outer <- r$outer
  expect_identical(sum(outer), as.numeric(n))
  expect_true(any(outer == 0))
  expect_identical(rowSums(r$inner), rep(as.numeric(n), B))
  expect_true(all(r$inner[, outer == 0] == 0))
  p <- outer[outer > 0] / n
  counts <- r$inner[, outer > 0, drop = FALSE]
  se <- sqrt(n * p * (1 - p) / B)
  expect_true(all(abs(colMeans(counts) - n * p) < 4 * se))
  expect_equal(apply(counts, 2, var), n * p * (1 - p), tolerance = 0.1)
  # the outer resamples themselves: multinomial with the data's shares
  # (one per call, so over calls)
  outers <- t(vapply(1:600, function(i) {
    set.seed(100 + i)
    ns$exact_nested_resamples_cpp(x, 0.5, 1, 1L)$outer
  }, numeric(10)))
  share <- shares / n
  se_outer <- sqrt(n * share * (1 - share) / 600)
  expect_true(all(abs(colMeans(outers) - n * share) < 4 * se_outer))
  # reproducible under set.seed
  set.seed(4)
  expect_identical(ns$exact_nested_resamples_cpp(x, 0.5, 1, B), r)
})

test_that("the binomial draws of resamples drawn on demand have the binomial law", {
  ns <- asNamespace("pelmark")
  cases <- list(
    list(n = 7, p = 0.5, info = "halves, from random bits"),
    list(n = 64, p = 0.5, info = "64 halves"),
    list(n = 12, p = 0.3, info = "inversion, few trials"),
    list(n = 12, p = 0.85, info = "inversion of the lighter side"),
    list(n = 500, p = 0.02, info = "inversion, many trials"),
    list(n = 200, p = 0.5, info = "large mean: R's generator"),
    list(n = 3, p = 1, info = "certain"),
    list(n = 5, p = 0, info = "impossible")
  )
  k <- 20000L
  for (case in cases) {
    set.seed(9)
    d <- ns$exact_binomial_draws_cpp(case$n, case$p, k)
    expect_true(all(d >= 0 & d <= case$n & d == round(d)), info = case$info)
    mu <- case$n * case$p
    v <- mu * (1 - case$p)
    if (v == 0) {
      expect_identical(unique(d), mu, info = case$info)
      next
    }
    expect_lt(abs(mean(d) - mu), 4 * sqrt(v / k), label = case$info)
    expect_equal(var(d), v, tolerance = 0.05, info = case$info)
    # the frequencies against the binomial probabilities, on the values
    # with an expected count of at least 5 (the rest pooled)
    e <- k * stats::dbinom(0:case$n, case$n, case$p)
    o <- tabulate(d + 1, case$n + 1)
    keep <- e >= 5
    eo <- c(e[keep], sum(e[!keep]))
    oo <- c(o[keep], sum(o[!keep]))
    use <- eo > 0
    chi <- sum((oo[use] - eo[use])^2 / eo[use])
    expect_lt(chi, stats::qchisq(0.999, sum(use) - 1), label = case$info)
  }
  # reproducible under set.seed
  set.seed(9)
  a <- ns$exact_binomial_draws_cpp(12, 0.3, 50L)
  set.seed(9)
  expect_identical(ns$exact_binomial_draws_cpp(12, 0.3, 50L), a)
})

test_that("kept inner resamples drawn on demand decide as a full sweep of the same resamples", {
  # From 20,000 values on, the correction's scanned inner resamples are kept
  # in slots of their own and their sets found only as far as the decisions
  # need; their counts are drawn further as the sets are. Found in full
  # afterwards, the same resamples must give every decision the same, at
  # levels where the outer resamples are covered at some counts and not at
  # others.
  ns <- asNamespace("pelmark")
  x <- ui_std(ui_data(20000, "exponential", seed = 12))$z
  kept_cases <- list(
    list(tau = 0.99, conf = 0.95, n_inner = 40L, info = "0.99-quantile"),
    list(tau = 0.02, conf = 0.9, n_inner = 40L, info = "0.02-quantile"),
    list(tau = 0.995, conf = 0.9, n_inner = 30L, info = "0.995-quantile")
  )
  shares <- numeric(length(kept_cases))
  for (i in seq_along(kept_cases)) {
    case <- kept_cases[[i]]
    # within the calibrations' memory bound, and past a bound of 0 bytes,
    # where every set is found in full, one at a time, and the slots give
    # their pages back (swept first, so that they do it as in a calibration)
    for (max_bytes in c(NA, 0)) {
      for (sweep_first in c(FALSE, TRUE)) {
        info <- sprintf("%s, max_bytes %s, swept %s", case$info, max_bytes,
                        if (sweep_first) "first" else "after")
        set.seed(6)
        r <- ns$exact_correction_kept_check_cpp(x, case$tau, case$conf, 8L,
                                                case$n_inner, max_bytes,
                                                sweep_first)
        expect_identical(r$covered, r$swept, info = info)
      }
    }
    shares[i] <- mean(r$swept)
  }
  # the fixture must tell covered from uncovered outer resamples
  expect_true(any(shares > 0 & shares < 1))
  expect_error(ns$exact_correction_kept_check_cpp(x[1:100], 0.99, 0.95, 2L,
                                                  10L, NA, FALSE),
               "at least 20000 values")
})
