# Exact draws of the draw functions (the default): inversion of the exact
# posterior's distribution function, bounds handled exactly.

test_that("gibbs_quantile() draws by inverting the exact posterior, within bounds", {
  x <- ui_data(40, "exponential", seed = 21)
  s <- ui_std(x)
  cases <- list(
    list(lower = -Inf, upper = Inf),
    list(lower = 1, upper = Inf),
    list(lower = -Inf, upper = 1.2),
    # a lower bound above the sample median: no chain has to start there
    list(lower = stats::median(x) + 0.2, upper = stats::median(x) + 1)
  )
  eta <- 2
  for (case in cases) {
    label <- sprintf("bounds [%s, %s]", format(case$lower), format(case$upper))
    set.seed(3)
    post <- gibbs_quantile(x, tau = 0.4, eta = eta, conf = 0.9,
                           n_samples = 2000, lower_bound = case$lower,
                           upper_bound = case$upper)
    expect_identical(post$method, "exact", info = label)
    cdf <- function(q) pelmark:::exact_cdf_cpp(s$z, numeric(), 0.4,
                                               eta * s$scale, q, 0L)
    lo <- if (is.finite(case$lower)) cdf((case$lower - s$center) / s$scale) else 0
    hi <- if (is.finite(case$upper)) cdf((case$upper - s$center) / s$scale) else 1
    set.seed(3)
    u <- lo + (hi - lo) * stats::runif(2000)
    expected <- pelmark:::exact_quantile_cpp(s$z, numeric(), 0.4,
                                             eta * s$scale, u, 0L)
    expect_equal(post$draws, s$center + s$scale * expected, tolerance = 1e-14,
                 info = label)
    expect_true(all(post$draws >= case$lower & post$draws <= case$upper),
                info = label)
    # the draws follow the restricted posterior
    restricted <- function(q) (cdf((q - s$center) / s$scale) - lo) / (hi - lo)
    p <- suppressWarnings(stats::ks.test(post$draws, restricted)$p.value)
    expect_gt(p, 0.001)
    # the interval: the restricted posterior's 5% and 95% quantiles
    expect_equal(restricted(post$interval), c(0.05, 0.95), tolerance = 1e-8,
                 info = label)
  }
  expect_error(gibbs_quantile(x, eta = 1e4, lower_bound = 1e6,
                              upper_bound = 2e6),
               "puts no probability that double precision can resolve")
})

test_that("gibbs_quantile_pair() gives exact draws and the exact simultaneous interval", {
  x <- ui_data(50, "t3", seed = 22)
  s <- ui_std(x)
  set.seed(4)
  post <- gibbs_quantile_pair(x, tau = c(0.2, 0.7), eta = 1.5, conf = 0.9,
                              n_samples = 3000)
  expect_identical(post$method, "exact")
  expect_identical(dim(post$draws), c(3000L, 2L))
  expect_true(all(post$draws[, 1] < post$draws[, 2]))
  limits <- pelmark:::exact_interval_cpp(s$z, numeric(), c(0.2, 0.7),
                                         1.5 * s$scale, 0.9)
  expect_equal(post$interval, s$center + s$scale * unname(limits[1:2]),
               tolerance = 1e-14)
  # the draws hold both quantiles in the interval about 90% of the time
  inside <- mean(post$draws[, 1] >= post$interval[1] &
                   post$draws[, 2] <= post$interval[2])
  expect_lt(abs(inside - 0.9), 4 * sqrt(0.9 * 0.1 / 3000))
  for (margin in 1:2) {
    cdf <- function(q) pelmark:::exact_cdf_cpp(s$z, numeric(), c(0.2, 0.7),
                                               1.5 * s$scale,
                                               (q - s$center) / s$scale,
                                               margin)
    p <- suppressWarnings(stats::ks.test(post$draws[, margin], cdf)$p.value)
    expect_gt(p, 0.001)
  }
})

test_that("exact draws print as such, and a bad method is refused", {
  x <- ui_data(30, "normal", seed = 23)
  set.seed(5)
  one <- gibbs_quantile(x, eta = 1, n_samples = 100)
  pair <- gibbs_quantile_pair(x, eta = 1, n_samples = 100)
  for (post in list(one, pair)) {
    expect_output(print(post), "100 independent draws of the exact posterior")
    expect_output(print(summary(post)),
                  "exact posterior: 100 independent draws by inversion")
  }
  set.seed(6)
  seed <- .Random.seed
  expect_error(gibbs_quantile(x, eta = 1, method = "slice"),
               "`method` must be one of \"exact\", \"mcmc\", not \"slice\".",
               fixed = TRUE)
  expect_error(gibbs_quantile_pair(x, eta = 1, method = NA),
               "`method` must be one of", fixed = TRUE)
  expect_identical(.Random.seed, seed)
})
