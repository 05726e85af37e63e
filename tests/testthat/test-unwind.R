# A vector the routines cannot allocate (a huge count, R's memory limit) ends
# in R's error after unwinding the C++ frames: the draws already made stay in
# .Random.seed and no R object stays protected after the call.  Counts large
# enough to overflow an int ask for no memory up front.

test_that("a failed allocation keeps the draws made before it and holds nothing", {
  skip_without_children()
  huge <- 100000000L   # 1e8 columns of 6 rows, or 1e9 draws: far above the limit
  # integer data are converted into a new double vector, which a leak would
  # keep alive: 1e5 values, 1e5 Vcells a call
  x_int <- seq_len(100000L)
  bm_int <- matrix(x_int, ncol = 1)
  # Each case: the failing call, the draws it makes before the failing
  # allocation (the pilot run, or nothing), and, where the failure comes
  # before any work on the data, the same failure on large integer data.
  cases <- list(
    list(label = "quantile calibration: resample matrix",
         call = function() calibrate_eta_cpp(x6, 0.5, 0.1, 1, huge, 2L, 0, 1, 1, 5L, 2L, 1, 5L, FALSE),
         before = function() slice_sample_1d_cpp(median(x6), x6, 0.5, 1, 1, 5L, 4000L, -Inf, Inf)),
    list(label = "pair calibration: resample matrix",
         call = function() calibrate_eta_joint_quantile_cpp(x6, 0.1, 0.9, 0.1, 1, huge, 2L, 0, 1, 1, 0.5, 5L, 2L, FALSE),
         before = function() sample_joint_quantile_cpp(x6, 0.1, 0.9, 1, 2000L, 500L, 0.5)),
    list(label = "content calibration: resample matrix",
         call = function() calibrate_eta_joint_content_cpp(x6, 0.1, 0.9, 0.1, 1, huge, 2L, 0, 1, 1, 0.5, 5L, 2L, FALSE),
         before = function() NULL,
         big = function() calibrate_eta_joint_content_cpp(x_int, 0.1, 0.9, 0.1, 1, huge, 2L, 0, 1, 1, 0.5, 5L, 2L, FALSE)),
    list(label = "slice sampler: result",
         call = function() slice_sample_1d_cpp(0, x6, 0.5, 1, 1, 5L, 10L * huge, -Inf, Inf),
         before = function() NULL,
         big = function() slice_sample_1d_cpp(0, x_int, 0.5, 1, 1, 5L, 10L * huge, -Inf, Inf)),
    list(label = "content sampler: result",
         call = function() sample_joint_cpp(x6, 0.1, 0.9, 1, 10L * huge, 0L, 0.5),
         before = function() NULL,
         big = function() sample_joint_cpp(x_int, 0.1, 0.9, 1, 10L * huge, 0L, 0.5)),
    list(label = "pair coverage: indicators",
         call = function() bootstrap_coverage_quantile_cpp(0.1, 0.9, 0.1, 10L * huge, 1, c(-1, 1), cbind(x6), 5L, 2L, 0.5),
         before = function() NULL,
         big = function() bootstrap_coverage_quantile_cpp(0.1, 0.9, 0.1, 10L * huge, 1, c(-1, 1), bm_int, 5L, 2L, 0.5))
  )
  # the memory limit stays out of the test session
  report <- in_child(function() {
    mem.maxVSize(ceiling(sum(gc()[, "(Mb)"]) + 200))
    lapply(cases, function(case) {
      set.seed(17)
      case$before()
      expected <- .Random.seed
      set.seed(17)
      err <- tryCatch(case$call(), error = identity)
      growth <- NA_real_
      if (!is.null(case$big)) {
        try(case$big(), silent = TRUE)
        start <- cells_in_use()
        for (i in 1:3) try(case$big(), silent = TRUE)
        growth <- (cells_in_use() - start)[["Vcells"]]
      }
      list(class = class(err), message = conditionMessage(err),
           seed_kept = identical(.Random.seed, expected), growth = growth)
    })
  })
  for (i in seq_along(cases)) {
    r <- report[[i]]
    label <- cases[[i]]$label
    expect_true("error" %in% r$class, info = label)
    expect_false("C++Error" %in% r$class, info = label)
    expect_match(r$message, "vector memory|cannot allocate", info = label)
    expect_true(r$seed_kept, info = label)
    # three leaked copies would be 3e5 Vcells
    if (!is.na(r$growth)) expect_lt(r$growth, 5e4, label = paste(label, "Vcells growth"))
  }
})

test_that("a calibration allowed .Machine$integer.max iterations runs until it converges", {
  big <- .Machine$integer.max
  calls <- list(
    quantile = function(max_iter) calibrate_eta_cpp(x6, 0.5, 0.1, 1, 2L, max_iter, 10, 1, 1, 5L, 2L, 1, 5L, FALSE),
    pair = function(max_iter) calibrate_eta_joint_quantile_cpp(x6, 0.1, 0.9, 0.1, 1, 2L, max_iter, 10, 1, 1, 0.5, 5L, 2L, FALSE)
  )
  for (name in names(calls)) {
    set.seed(5)
    unbounded <- calls[[name]](big)
    set.seed(5)
    bounded <- calls[[name]](3L)
    expect_identical(unbounded, bounded, info = name)
    expect_length(unbounded$eta_history, 2)
  }
})
