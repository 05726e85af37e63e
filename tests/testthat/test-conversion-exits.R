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

test_that("a callback result whose coercion warns keeps the draws made and holds nothing", {
  # The coverage routines coerce what the callbacks return (quantile's
  # limits, the interval's lower limit) to double; complex values make R warn.
  # Under options(warn = 2) the warning is an error that must unwind the C++
  # frames: .Random.seed then holds the draws of the first chain and the
  # callback's arguments (1e5 kept draws) are released.
  n_kept <- 100000L
  bm <- cbind(x6, rev(x6))
  cases <- list(
    quantile = list(
      install = function() swap_global_quantile(function(x, probs) stats::quantile(x, probs) + 1i),
      run = function(B) bootstrap_coverage_cpp(0.5, 0.2, B, 1, 0.2, bm, n_kept, 5L, 1, 5L)),
    content = list(
      install = function() swap_interval_fun(function(...) {
        r <- compute_two_sided_interval(...)
        list(lower = r$lower + 1i, upper = r$upper)
      }),
      run = function(B) bootstrap_coverage_content_cpp(0.2, 0.8, 0.2, B, 1, bm, x6, n_kept, 5L, 0.5)),
    pair = list(
      install = function() swap_interval_fun(function(...) {
        r <- compute_two_sided_interval(...)
        list(lower = r$lower + 1i, upper = r$upper)
      }),
      run = function(B) bootstrap_coverage_quantile_cpp(0.2, 0.8, 0.2, B, 1, c(-0.5, 1), bm, n_kept, 5L, 0.5))
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    set.seed(6)
    expected_value <- case$run(2L)
    set.seed(6)
    case$run(1L)
    first_chain <- .Random.seed
    restore <- case$install()
    # without warn = 2 the values are those of the real callback, with one
    # warning per callback
    seen <- character()
    set.seed(6)
    value <- withCallingHandlers(case$run(2L), warning = function(w) {
      seen <<- c(seen, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    expect_identical(seen, rep("imaginary parts discarded in coercion", 2), info = name)
    expect_identical(value, expected_value, info = name)
    old <- options(warn = 2)
    set.seed(6)
    err <- tryCatch(case$run(2L), error = identity)
    seed_after <- .Random.seed
    for (i in 1:2) try(case$run(2L), silent = TRUE)
    start <- cells_in_use()
    for (i in 1:10) try(case$run(2L), silent = TRUE)
    growth <- cells_in_use() - start
    options(old)
    restore()
    expect_s3_class(err, "error")
    expect_false(inherits(err, "C++Error"), info = name)
    expect_match(conditionMessage(err), "\\(converted from warning\\) imaginary parts discarded",
                 info = name)
    expect_identical(seed_after, first_chain, info = name)
    # ten leaked sets of kept draws would be over 1e6 Vcells
    expect_lt(growth[["Vcells"]], 2e5, label = paste(name, "Vcells growth"))
  }
})

test_that("a data vector of 2^31 or more elements is refused before any draw", {
  # The chains index the data with an int: a longer vector would be used only
  # in part. seq_len(2^31) is a compact sequence that R represents without
  # its 16 GiB of data; the refusal reads only its length, so it comes before
  # the data are materialised (the child's address space is limited, so a
  # conversion that materialised them would fail on the allocation instead).
  skip_without_children()
  long_x <- seq_len(2^31)
  calls <- list(
    slice = function() slice_sample_1d_cpp(1, long_x, 0.5, 1, 1, 5L, 10L, -Inf, Inf),
    content_sampler = function() sample_joint_cpp(long_x, 0.1, 0.9, 1, 10L, 5L, 0.5),
    pair_sampler = function() sample_joint_quantile_cpp(long_x, 0.1, 0.9, 1, 10L, 5L, 0.5),
    quantile_calibration = function() calibrate_eta_cpp(long_x, 0.5, 0.1, 1, 2L, 2L, 0, 1, 1, 5L, 2L, 1, 5L, FALSE),
    content_calibration = function() calibrate_eta_joint_content_cpp(long_x, 0.1, 0.9, 0.1, 1, 2L, 2L, 0, 1, 1, 0.5, 5L, 2L, FALSE),
    pair_calibration = function() calibrate_eta_joint_quantile_cpp(long_x, 0.1, 0.9, 0.1, 1, 2L, 2L, 0, 1, 1, 0.5, 5L, 2L, FALSE),
    content_coverage = function() bootstrap_coverage_content_cpp(0.1, 0.9, 0.1, 1L, 1, cbind(x6), long_x, 5L, 2L, 0.5)
  )
  report <- in_child(function() {
    lapply(calls, function(call) {
      set.seed(8)
      before <- .Random.seed
      err <- tryCatch(call(), error = identity)
      list(message = conditionMessage(err), no_draw = identical(.Random.seed, before))
    })
  }, address_limit = child_address_limit)
  for (name in names(calls)) {
    expect_identical(report[[name]]$message,
                     paste("a vector argument has 2147483648 elements; the compiled routines",
                           "take at most 2147483647 (long vectors are not supported)"),
                     info = name)
    expect_true(report[[name]]$no_draw, info = name)
  }
})
