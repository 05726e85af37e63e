test_that("argument conversions fail with Rcpp's messages and classes, before any draw", {
  x <- c(1, 2, 3)
  bm <- matrix(c(1, 2, 3), 3, 1)
  slice <- function(...) {
    args <- modifyList(list(q0 = 2, x = x, tau = 0.5, eta = 1, w = 1, m = 5L,
                            n_samples = 3L, lower_bound = -Inf, upper_bound = Inf),
                       list(...))
    do.call(slice_sample_1d_cpp, args)
  }
  cases <- list(
    list(call = quote(slice(q0 = c(0, 1))), msg = "Expecting a single value: [extent=2].",
         class = "Rcpp::not_compatible"),
    list(call = quote(slice_sample_1d_cpp(NULL, x, 0.5, 1, 1, 5L, 3L, -Inf, Inf)), msg = "Expecting a single value: [extent=0].",
         class = "Rcpp::not_compatible"),
    list(call = quote(slice(x = c("a", "b"))),
         msg = "Not compatible with requested type: [type=character; target=double].",
         class = "Rcpp::not_compatible"),
    list(call = quote(slice(m = "a")),
         msg = "Not compatible with requested type: [type=character; target=integer].",
         class = "Rcpp::not_compatible"),
    list(call = quote(slice(x = list(1, 2))),
         msg = "Not compatible with requested type: [type=list; target=double].",
         class = "Rcpp::not_compatible"),
    list(call = quote(bootstrap_coverage_cpp(0.5, 0.1, 1L, 1, 2, c(1, 2, 3), 5L, 0L, 1, 5L)),
         msg = "Not a matrix.", class = "Rcpp::not_a_matrix"),
    list(call = quote(calibrate_eta_cpp(x, 0.5, 0.1, 1, 2L, 1L, 0, 1, 1, 5L, 0L, 1, 5L, c(TRUE, FALSE))),
         msg = "Expecting a single value: [extent=2].", class = "Rcpp::not_compatible"),
    list(call = quote(calibrate_eta_cpp(x, 0.5, 0.1, 1, 2L, 1L, 0, 1, 1, 5L, 0L, 1, 5L, "yes")),
         msg = "Not compatible with requested type: [type=character; target=logical].",
         class = "Rcpp::not_compatible")
  )
  for (case in cases) {
    set.seed(1)
    before <- .Random.seed
    err <- tryCatch(eval(case$call), error = identity)
    label <- deparse(case$call)[1]
    expect_s3_class(err, case$class)
    expect_s3_class(err, "C++Error")
    expect_identical(conditionMessage(err), case$msg, info = label)
    expect_identical(.Random.seed, before, info = label)
  }
})

test_that("coercible arguments are accepted as R would coerce them", {
  x <- c(1, 4, 2, 8, 5)
  set.seed(3); a <- slice_sample_1d_cpp(4, x, 0.5, 1, 1, 5L, 4L, -Inf, Inf)
  set.seed(3); b <- slice_sample_1d_cpp(4L, as.integer(x), 0.5, 1, 1, 5.9, 4.7, -Inf, Inf)
  expect_identical(a, b)   # integer data; counts truncated toward zero
  bm <- matrix(as.integer(c(1, 2, 3, 4)), 4, 1)
  set.seed(3); c1 <- bootstrap_coverage_cpp(0.5, 0.1, 1L, 1, 2.5, bm, 5L, 2L, 1, 3L)
  set.seed(3); c2 <- bootstrap_coverage_cpp(0.5, 0.1, 1L, 1, 2.5, bm * 1.0, 5L, 2L, 1, 3L)
  expect_identical(c1, c2)
  expect_length(c1, 1)
  expect_null(names(c1))
  # a logical NA for verbose counts as TRUE
  expect_output(calibrate_eta_cpp(x, 0.5, 0.1, 1, 2L, 1L, 0, 1, 1, 5L, 0L, 1, 3L, NA),
                "^Iteration 1: eta = 1.0000")
})
