# Discrete data: the lattice a tied sample lies on, and limits moved to it.

test_that("the lattice of a tied sample is found, and only there", {
  ns <- pelmark_ns()
  cases <- list(
    list(x = c(0, 0, 1, 3, 7), step = 1, origin = 0, info = "counts"),
    list(x = c(9.7, 9.8, 9.8, 10.1, 11.3), step = 0.1, origin = 9.7,
         info = "rounded to 0.1 (decimal steps)"),
    list(x = c(2, 4, 4, 10, 12), step = 2, origin = 2,
         info = "even numbers: step 2"),
    list(x = c(1, 1, 2.5, 4), step = 1.5, origin = 1,
         info = "no gap of one step observed"),
    list(x = c(0.5, 0.5, 1.5, 3.5), step = 1, origin = 0.5,
         info = "a lattice off the integers"),
    list(x = c(0, 0, 0, 0.31, 1.7, 2.9), step = NULL,
         info = "zeros beside continuous values"),
    list(x = qnorm(ppoints(50)), step = NULL, info = "no ties"),
    list(x = c(1, 1, 1 + pi, 1 + 2 * exp(1)), step = NULL,
         info = "gaps of no common step")
  )
  for (k in cases) {
    got <- ns$data_lattice(k$x)
    if (is.null(k$step)) {
      expect_null(got, info = k$info)
      next
    }
    expect_equal(got$step, k$step, tolerance = 1e-12, info = k$info)
    expect_identical(got$origin, k$origin, info = k$info)
  }
})

test_that("limits move to the nearest lattice point, half-way ones outward, onto observed values", {
  ns <- pelmark_ns()
  x <- c(9.7, 9.8, 9.8, 10.1, 11.3)
  lat <- ns$data_lattice(x)
  cases <- list(
    list(v = 9.74, end = "lower", want = 9.7, info = "nearest below"),
    list(v = 9.76, end = "lower", want = 9.8, info = "nearest above"),
    list(v = 9.75, end = "lower", want = 9.7, info = "half-way lower: down"),
    list(v = 9.75, end = "upper", want = 9.8, info = "half-way upper: up"),
    list(v = 10.04, end = "upper", want = 10, info = "unobserved point"),
    list(v = -Inf, end = "lower", want = -Inf, info = "open end"),
    list(v = 12.06, end = "upper", want = 12.1, info = "beyond the data")
  )
  for (k in cases) {
    got <- ns$to_lattice(k$v, lat, k$end)
    expect_equal(got, k$want, tolerance = 1e-12, info = k$info)
  }
  # an observed value is returned as the data hold it, to the bit
  expect_identical(ns$to_lattice(10.0999999, lat, "upper"), 10.1)
  # the support's bounds move inward to lattice points
  counts <- c(1, 1, 2, 5)
  lc <- ns$data_lattice(counts)
  expect_identical(ns$lattice_interval(c(-0.8, 7.6), lc, c(0.25, 6.5)),
                   c(1, 6))
  expect_identical(ns$lattice_interval(c(-0.8, 7.6), lc, c(0, Inf)), c(0, 8))
})

test_that("rounding a continuous copy's interval keeps what it holds", {
  # Y in [L, U] implies round(Y) in [to_lattice(L), to_lattice(U)], which
  # is what carries the continuous copy's coverage over to the data.
  ns <- pelmark_ns()
  lat <- ns$data_lattice(c(0, 0, 0.5, 2))
  set.seed(8)
  L <- runif(500, -3, 3)
  U <- L + rexp(500)
  y <- runif(500, L, U)
  x <- lat$origin + lat$step * round((y - lat$origin) / lat$step)
  lo <- ns$to_lattice(L, lat, "lower")
  hi <- ns$to_lattice(U, lat, "upper")
  expect_true(all(lo <= x + 1e-12 & x <= hi + 1e-12))
})
