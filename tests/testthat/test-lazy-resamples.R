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
