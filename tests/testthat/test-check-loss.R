test_that("the check loss and the quantile log posterior give the worked values", {
  h <- check_loss_harness()
  cases <- list(
    list("median, q = 2", h$h_logpost(2, c(1, 2, 3), 0.5, 1), -1),
    list("q below the data", h$h_logpost(0, c(1, 2, 3), 0.25, 2), -3),
    list("q above the data", h$h_logpost(4, c(1, 2, 3), 0.25, 2), -9),
    list("negative residual at tau = 0.25", h$h_rho(-2, 0.25), 1.5),
    list("positive residual at tau = 0.25", h$h_rho(2, 0.25), 0.5),
    list("zero residual", h$h_rho(c(0, 0), 0.3), 0),
    list("tau = 0 counts negative residuals", h$h_rho(c(-1, 2, -3), 0), 4),
    list("tau = 1 counts the others", h$h_rho(c(-1, 2, 0, 3), 1), 5),
    list("tau outside [0, 1]", h$h_rho(c(-1, 1), 2), -1 + 2),
    list("empty", h$h_rho(numeric(0), 0.5), 0),
    list("eta = 0", h$h_logpost(10, c(1, 2, 3), 0.5, 0), 0),
    list("joint worked example", h$h_joint(1.5, 0, c(1, 2, 3), 0.1, 0.9, 1), -1.3),
    list("joint, empty data", h$h_joint(0.3, -0.7, numeric(0), 0.1, 0.9, 1), -0.7),
    list("joint, eta = 0", h$h_joint(5, 0.25, c(1, 2, 3), 0.1, 0.9, 0), 0.25),
    list("joint overflow of exp", h$h_joint(0, 800, c(1, 2, 3), 0.1, 0.9, 1), -Inf)
  )
  for (case in cases) expect_equal(case[[2]], case[[3]], tolerance = 1e-14, info = case[[1]])
  # an empty sample gives a negative zero when eta > 0
  expect_identical(1 / h$h_logpost(1, numeric(0), 0.5, 2), -Inf)
  # NaN residuals make the sum NaN; tau = 1 with an infinite upper residual is NaN
  expect_true(is.nan(h$h_rho(c(1, NaN), 0.5)))
  expect_true(is.nan(h$h_joint(0, 800, c(1, 2, 3), 0.1, 1, 1)))
})

test_that("the sums run in index order from zero", {
  h <- check_loss_harness()
  u <- c(1e16, 1, -1e16, 1)
  ref <- 0
  for (v in u) ref <- ref + v * (if (v < 0) 0.5 - 1 else 0.5)
  expect_identical(h$h_rho(u, 0.5), ref)
  x <- c(3e15, 0.7, -3e15, 0.2, 1e-3)
  ref <- 0
  for (v in x) { r <- v - 0.1; ref <- ref + r * (if (r < 0) 0.3 - 1 else 0.3) }
  expect_identical(h$h_logpost(0.1, x, 0.3, 1.7), (-1.7) * ref)
})
