# The exact posteriors of one quantile and of a pair: CDF and quantiles
# against numerical integration, chains of the package's own samplers
# against the exact CDF, and the exact simultaneous interval against
# compute_two_sided_interval() on exact draws.

exact_cases <- list(
  list(label = "five values, median", x = c(2.1, -0.3, 1.7, 0.4, 3.2),
       w = numeric(), tau = 0.5, eta = 1),
  list(label = "ties", x = c(1, 1, 1, 2, 2, 3), w = numeric(), tau = 0.3,
       eta = 2),
  list(label = "weights with a zero", x = c(-1.2, 0.4, 0.9, 2.2, 3.1),
       w = c(0, 2, 1, 3, 1), tau = 0.6, eta = 0.7),
  list(label = "extreme level, large eta", x = c(0.3, 0.8, 1.1, 1.9, 2.4, 4),
       w = numeric(), tau = 0.98, eta = 50),
  list(label = "low level, tiny eta", x = c(0.3, 0.8, 1.1, 1.9, 2.4, 4),
       w = numeric(), tau = 0.02, eta = 1e-3)
)

test_that("one quantile: CDF and quantiles agree with integrate()", {
  for (cs in exact_cases) {
    w <- if (length(cs$w)) cs$w else rep(1, length(cs$x))
    q <- c(min(cs$x) - 0.7, sort(cs$x)[2] + 0.05, stats::median(cs$x),
           max(cs$x) + 0.2)
    ex <- exact_cdf_cpp(cs$x, cs$w, cs$tau, cs$eta, q, 0L)
    ref <- exact_ref_cdf(cs$x, w, cs$tau, cs$eta, q)
    expect_equal(ex, ref, tolerance = 1e-8, info = cs$label)
    expect_equal(1 - ex, 1 - ref, tolerance = 1e-8, info = cs$label)
    p <- c(0.025, 0.3, 0.5, 0.975)
    qq <- exact_quantile_cpp(cs$x, cs$w, cs$tau, cs$eta, p, 0L)
    expect_equal(exact_ref_cdf(cs$x, w, cs$tau, cs$eta, qq), p,
                 tolerance = 1e-8, info = cs$label)
  }
})

test_that("pair: marginal CDFs and quantiles agree with integrate()", {
  pair_cases <- list(
    list(label = "quartiles", x = c(2.1, -0.3, 1.7, 0.4, 3.2, 0.9),
         w = numeric(), tau = c(0.25, 0.75), eta = 1),
    list(label = "close levels, ties", x = c(1, 1, 2, 2, 2, 3.5),
         w = numeric(), tau = c(0.45, 0.55), eta = 0.5),
    list(label = "content 0.9 levels, weights, large eta",
         x = c(-1.2, 0.4, 0.9, 2.2, 3.1), w = c(1, 2, 0, 3, 1),
         tau = c(0.05, 0.95), eta = 8),
    list(label = "small eta", x = c(-1.2, 0.4, 0.9, 2.2, 3.1),
         w = numeric(), tau = c(0.1, 0.9), eta = 0.05)
  )
  for (cs in pair_cases) {
    w <- if (length(cs$w)) cs$w else rep(1, length(cs$x))
    q <- c(min(cs$x) - 0.4, stats::median(cs$x), max(cs$x) + 0.1)
    for (margin in 1:2) {
      info <- paste(cs$label, "margin", margin)
      ex <- exact_cdf_cpp(cs$x, cs$w, cs$tau, cs$eta, q, margin)
      ref <- exact_ref_cdf(cs$x, w, cs$tau, cs$eta, q, margin)
      expect_equal(ex, ref, tolerance = 1e-8, info = info)
      expect_equal(1 - ex, 1 - ref, tolerance = 1e-8, info = info)
      p <- c(0.05, 0.5, 0.95)
      qq <- exact_quantile_cpp(cs$x, cs$w, cs$tau, cs$eta, p, margin)
      expect_equal(exact_ref_cdf(cs$x, w, cs$tau, cs$eta, qq, margin), p,
                   tolerance = 1e-8, info = info)
    }
  }
})

test_that("a huge eta * n * range neither overflows nor loses the interval", {
  x <- c(-1e6, 0, 1, 2, 3, 1e6)
  for (eta in c(1e3, 1e8)) {
    ci <- exact_interval_cpp(x, numeric(), 0.5, eta, 0.9)
    expect_true(all(is.finite(ci)), info = eta)
    # the posterior sits on the flat middle cell (1, 2): n even, tau 1/2
    expect_true(ci[["lower"]] > 1 && ci[["upper"]] < 2, info = eta)
    expect_equal(exact_cdf_cpp(x, numeric(), 0.5, eta, 1.5, 0L), 0.5,
                 info = eta)
    pci <- exact_interval_cpp(x, numeric(), c(0.25, 0.75), eta, 0.9)
    expect_true(all(is.finite(pci)), info = eta)
    # the two modes are the knots 0 and 3; the limits come within 1e-2 of
    # them at eta 1e3 and within 1e-6 at eta 1e8
    expect_equal(unname(pci[1:2]), c(0, 3), tolerance = 10 / eta,
                 info = eta)
  }
})

test_that("thinned chains of the package's samplers match the exact CDF", {
  chain_cases <- list(
    list(label = "slice, median, n 30", x = round(sin(1:30) * 3 + 0.5, 1),
         tau = 0.5, eta = 1, seed = 11),
    list(label = "slice, tau 0.9, ties", x = c(1, 1, 1, 2, 2, 3, 4, 4),
         tau = 0.9, eta = 3, seed = 12),
    list(label = "slice, tau 0.1, small eta", x = c(2.1, -0.3, 1.7, 0.4, 3.2),
         tau = 0.1, eta = 0.2, seed = 13),
    list(label = "joint, content 0.5", x = round(sin(1:30) * 3 + 0.5, 1),
         tau = c(0.25, 0.75), eta = 2, seed = 14),
    list(label = "joint, content 0.9, ties", x = c(1, 1, 2, 2, 2, 3, 5, 6),
         tau = c(0.05, 0.95), eta = 4, seed = 15),
    # a heavy left tail (rate eta n tau = 0.6): wider Metropolis steps
    list(label = "joint pair (0.1, 0.6)", x = c(2.1, -0.3, 1.7, 0.4, 3.2, 0.9),
         tau = c(0.1, 0.6), eta = 1, seed = 16, proposal_sd = 1.5)
  )
  # Metropolis chains on heavy-tailed posteriors mix slowly: thin by 100.
  thin <- 100L
  kept <- 2000L
  for (cs in chain_cases) {
    set.seed(cs$seed)
    if (length(cs$tau) == 1L) {
      chain <- slice_sample_1d_cpp(stats::median(cs$x), cs$x, cs$tau, cs$eta,
                                   1, 10L, 1000L + thin * kept, -Inf, Inf)
      draws <- list(chain[1000L + seq_len(kept) * thin])
    } else {
      sd <- if (is.null(cs$proposal_sd)) 0.5 else cs$proposal_sd
      chain <- sample_joint_cpp(cs$x, cs$tau[1], cs$tau[2], cs$eta,
                                thin * kept, 2000L, sd)
      draws <- list(chain[seq_len(kept) * thin, 1], chain[seq_len(kept) * thin, 2])
    }
    for (j in seq_along(draws)) {
      margin <- if (length(cs$tau) == 1L) 0L else j
      cdf <- function(q) exact_cdf_cpp(cs$x, numeric(), cs$tau, cs$eta, q,
                                       margin)
      p <- suppressWarnings(stats::ks.test(draws[[j]], cdf)$p.value)
      expect_gt(p, 0.001, label = paste(cs$label, "margin", margin))
    }
  }
})

test_that("the exact simultaneous interval matches compute_two_sided_interval on exact draws", {
  # With N iid draws, a limit taken at tail level t has a sampling sd of
  # sqrt(t (1 - t) / N) on the probability scale of its marginal; the tail
  # level chosen from the draws' joint share is off by as much again. Five
  # times that bound, 5 * 2 * sqrt(t (1 - t) / N), is the tolerance.
  x <- round(sin(1:40) * 3 + 0.5, 1)
  tau <- c(0.05, 0.95)
  eta <- 2
  conf <- 0.9
  n_draws <- 1e6
  ex <- exact_interval_cpp(x, numeric(), tau, eta, conf)
  set.seed(21)
  d <- exact_draws_cpp(x, numeric(), tau, eta, n_draws)
  expect_true(all(d[, 1] < d[, 2]))
  mc <- compute_two_sided_interval(d[, 1], d[, 2], conf)
  t <- ex[["tail"]]
  tol <- 5 * 2 * sqrt(t * (1 - t) / n_draws)
  expect_lt(abs(exact_cdf_cpp(x, numeric(), tau, eta, mc$lower, 1L) - t), tol)
  expect_lt(abs(1 - exact_cdf_cpp(x, numeric(), tau, eta, mc$upper, 2L) - t),
            tol)
  # and the exact interval holds the share conf of the exact joint law
  inside <- mean(d[, 1] >= ex[["lower"]] & d[, 2] <= ex[["upper"]])
  expect_lt(abs(inside - conf), 5 * sqrt(conf * (1 - conf) / n_draws))
})

test_that("exact draws of one quantile follow its CDF", {
  x <- c(1, 1, 2, 3.5, 4, 7)
  set.seed(22)
  d <- exact_draws_cpp(x, numeric(), 0.75, 1.5, 20000L)
  cdf <- function(q) exact_cdf_cpp(x, numeric(), 0.75, 1.5, q, 0L)
  expect_gt(suppressWarnings(stats::ks.test(d, cdf)$p.value), 0.001)
  # the equal-tailed interval cuts (1 - conf) / 2 from each side
  ci <- exact_interval_cpp(x, numeric(), 0.75, 1.5, 0.8)
  expect_equal(cdf(ci[1:2]), c(0.1, 0.9), ignore_attr = TRUE,
               tolerance = 1e-12)
})
