test_that("a slice chain continues exactly from its last state", {
  x <- fixed_sample(25, seed = 7)
  for (case in list(list(tau = 0.5, eta = 1, w = 1, m = 10L),
                    list(tau = 0.1, eta = 5, w = 0.3, m = 3L),
                    list(tau = 0.9, eta = 0.2, w = 2, m = 1L))) {
    label <- paste(unlist(case), collapse = "/")
    set.seed(11)
    ten <- slice_sample_1d_cpp(0, x, case$tau, case$eta, case$w, case$m, 10L, -Inf, Inf)
    after_ten <- .Random.seed
    set.seed(11)
    first <- slice_sample_1d_cpp(0, x, case$tau, case$eta, case$w, case$m, 5L, -Inf, Inf)
    second <- slice_sample_1d_cpp(first[5], x, case$tau, case$eta, case$w, case$m, 5L, -Inf, Inf)
    expect_identical(ten, c(first, second), info = label)
    expect_identical(.Random.seed, after_ten, info = label)
  }
})

test_that("slice draws respect finite bounds", {
  x <- fixed_sample(40, seed = 3)
  set.seed(2)
  d <- slice_sample_1d_cpp(0.1, x, 0.5, 0.2, 3, 20L, 500L, -0.5, 0.25)
  expect_length(d, 500)
  expect_true(all(d >= -0.5 & d <= 0.25))
  set.seed(2)
  expect_identical(slice_sample_1d_cpp(0.1, x, 0.5, 0.2, 3, 20L, 50L, 0.1, 0.1), rep(0.1, 50))
})

test_that("the slice sampler draws exactly the listed random numbers", {
  # w = 0: one exponential and one uniform per update, the chain stays put
  set.seed(9)
  d <- slice_sample_1d_cpp(1.5, c(1, 2, 3), 0.5, 1, 0, 10L, 4L, -Inf, Inf)
  after <- .Random.seed
  set.seed(9)
  for (i in 1:4) { rexp(1); runif(1) }
  expect_identical(d, rep(1.5, 4))
  expect_identical(.Random.seed, after)

  # m <= 1 with a flat posterior (empty data): no stepping out, the first
  # proposal in [q - U, q - U + w] is accepted
  for (m in c(1L, 0L, -3L)) {
    set.seed(4)
    d <- slice_sample_1d_cpp(0, numeric(0), 0.5, 1, 2, m, 6L, -Inf, Inf)
    set.seed(4)
    q <- 0
    ref <- numeric(6)
    for (i in 1:6) {
      rexp(1)
      u <- runif(1, 0, 2)
      runif(1)
      q <- runif(1, q - u, (2 - u) + q)
      ref[i] <- q
    }
    expect_identical(d, ref, info = paste("m =", m))
  }
})

test_that("the joint samplers draw two normals per step and a uniform only for a finite difference", {
  for (fun in c("sample_joint_cpp", "sample_joint_quantile_cpp")) {
    sampler <- get(fun)
    # flat loss (eta = 0): the log posterior is log_gap, every difference is finite
    set.seed(8)
    d <- sampler(c(1, 2, 3), 0.1, 0.9, 0, 4L, 3L, 0.5)
    set.seed(8)
    q <- 2; g <- 0.1; rows <- matrix(0, 4, 2)
    for (i in -3:3) {
      qp <- rnorm(1, q, 0.5); gp <- rnorm(1, g, 0.5)
      if (log(runif(1)) < gp - g) { q <- qp; g <- gp }
      if (i >= 0) rows[i + 1, ] <- c(q, exp(g) + q)
    }
    expect_identical(d, rows, info = fun)
    # NA data: the start is NA, so the lower proposal returns without drawing
    # (NaN mean), the log-gap proposal draws, and no uniform is drawn at all
    set.seed(8)
    d <- sampler(c(1, NA), 0.1, 0.9, 1, 3L, 2L, 0.5)
    after <- .Random.seed
    set.seed(8)
    invisible(rnorm(5))
    expect_identical(.Random.seed, after, info = fun)
    expect_true(all(is.na(d)))
    # n_samples = 0: an empty matrix, burn-in still drawn only when asked for
    expect_false(draws_made(expect_identical(dim(sampler(c(1, 2), 0.1, 0.9, 1, 0L, 0L, 0.5)), c(0L, 2L))))
    expect_true(draws_made(expect_identical(dim(sampler(c(1, 2), 0.1, 0.9, 1, 0L, 5L, 0.5)), c(0L, 2L))))
    # proposal_sd = 0 never moves
    d <- sampler(c(1, 2, 3, 4), 0.1, 0.9, 1, 3L, 0L, 0)
    expect_identical(d, matrix(c(2.5, 2.5, 2.5, rep(exp(0.1) + 2.5, 3)), 3, 2))
  }
})

test_that("joint draws keep the upper column above the lower one", {
  x <- fixed_sample(60, seed = 5, gen = stats::rexp)
  set.seed(1)
  d <- sample_joint_cpp(x, 0.05, 0.95, 2, 2000L, 200L, 0.4)
  expect_identical(dim(d), c(2000L, 2L))
  expect_true(all(d[, 2] >= d[, 1]))
  expect_null(dimnames(d))
})
