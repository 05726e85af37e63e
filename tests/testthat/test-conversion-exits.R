# Argument conversion in the entry functions: R's coercion may signal a
# warning, and a handler that exits on it must not leave the converted
# arguments protected; values, messages and classes stay Rcpp's.

test_that("a coercion warning turned into an exit leaves no argument protected", {
  x_int <- seq_len(200000L)      # converted into a new double vector of 1.6 MB
  slice <- function(q0 = 0, m = 5L, upper_bound = Inf) {
    slice_sample_1d_cpp(q0, x_int, 0.5, 1, 1, m, 1L, -Inf, upper_bound)
  }
  # the warning may come from the first, a middle or the last parameter:
  # the order in which the arguments are converted is the compiler's
  cases <- list(
    list("complex q0", function() slice(q0 = 1 + 2i), "imaginary parts discarded"),
    list("m outside the int range", function() slice(m = 1e10), "NAs introduced by coercion to integer range"),
    list("complex upper bound", function() slice(upper_bound = 5 + 1i), "imaginary parts discarded")
  )
  for (case in cases) {
    w <- tryCatch(case[[2]](), warning = identity)
    expect_s3_class(w, "warning")
    expect_match(conditionMessage(w), case[[3]], info = case[[1]])
    for (i in 1:3) tryCatch(case[[2]](), warning = function(w) NULL)
    start <- cells_in_use()
    for (i in 1:20) tryCatch(case[[2]](), warning = function(w) NULL)
    growth <- cells_in_use() - start
    # 20 leaked copies would be 4e6 Vcells
    expect_lt(growth[["Vcells"]], 2e5, label = paste(case[[1]], "Vcells growth"))
    old <- options(warn = 2)
    err <- tryCatch(case[[2]](), error = identity)
    options(old)
    expect_match(conditionMessage(err), "\\(converted from warning\\)", info = case[[1]])
  }
  # the random-number scope still saves the draws of the next call
  set.seed(3)
  before <- .Random.seed
  slice_sample_1d_cpp(0, x6, 0.5, 1, 1, 5L, 3L, -Inf, Inf)
  expect_false(identical(.Random.seed, before))
})

test_that("argument conversion keeps Rcpp's values, messages and classes", {
  # coercible arguments give the values R's coercion gives, warnings included
  set.seed(1)
  a <- slice_sample_1d_cpp(0.5, x6, 0.5, 1, 1, 5L, 4L, -Inf, Inf)
  set.seed(1)
  expect_warning(b <- slice_sample_1d_cpp(0.5 + 3i, x6 + 0i, 0.5, 1, TRUE, 5.7, as.raw(4), -Inf, Inf),
                 "imaginary parts discarded")
  expect_identical(a, b)
  expect_warning(err <- tryCatch(slice_sample_1d_cpp(0, x6, 0.5, 1, 1, 5L, 2^31, -Inf, Inf), error = identity),
                 "NAs introduced by coercion to integer range")
  expect_match(conditionMessage(err), "`n_samples` must be a count, not NA")
  # an integer matrix keeps its dim; a complex vector is still not a matrix
  bm <- matrix(1:6, 3)
  set.seed(2)
  c1 <- bootstrap_coverage_cpp(0.5, 0.1, 2L, 1, 2, bm, 5L, 1L, 1, 3L)
  set.seed(2)
  c2 <- bootstrap_coverage_cpp(0.5, 0.1, 2L, 1, 2, bm + 0, 5L, 1L, 1, 3L)
  expect_identical(c1, c2)
  expect_warning(err <- tryCatch(bootstrap_coverage_cpp(0.5, 0.1, 2L, 1, 2, c(1i, 2), 5L, 1L, 1, 3L), error = identity),
                 "imaginary parts discarded")
  expect_s3_class(err, "Rcpp::not_a_matrix")
  # lengths are checked before any coercion: no warning for a long complex q0
  expect_silent(err <- tryCatch(slice_sample_1d_cpp(c(1i, 2i), x6, 0.5, 1, 1, 5L, 2L, -Inf, Inf), error = identity))
  expect_identical(conditionMessage(err), "Expecting a single value: [extent=2].")
  # the caller's double vector is used as it is, not copied
  xx <- c(3, 1, 2)
  expect_identical(dim(sample_joint_cpp(xx, 0.1, 0.9, 1, 2L, 0L, 0)), c(2L, 2L))
  expect_identical(xx, c(3, 1, 2))
})
