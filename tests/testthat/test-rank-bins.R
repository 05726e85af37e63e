# Large samples binned by rank: a quantile or a pair from 20,000 values on
# has its learning rate calibrated on the sorted data with each run of k
# order statistics moved to its middle one; the interval and the draws are
# those of the data. A posterior spread over too few bins sends the
# calibration back to the data themselves.

test_that("binning by rank moves each run of k order statistics to its middle one", {
  ns <- asNamespace("pelmark")
  cases <- list(
    list(z = as.numeric(1:10), k = 1L, out = as.numeric(1:10),
         info = "k = 1 leaves the data"),
    list(z = as.numeric(1:10), k = 3L, out = c(2, 2, 2, 5, 5, 5, 8, 8, 8, 10),
         info = "a short last run"),
    list(z = as.numeric(1:8), k = 4L, out = c(2, 2, 2, 2, 6, 6, 6, 6),
         info = "even runs take their lower middle"),
    list(z = c(1, 1, 1, 1, 2, 2, 2), k = 4L, out = c(1, 1, 1, 1, 2, 2, 2),
         info = "ties inside a run keep their value"),
    list(z = c(-3, 0, 0, 7, 7, 7), k = 2L, out = c(-3, -3, 0, 0, 7, 7),
         info = "runs across ties"),
    list(z = numeric(), k = 5L, out = numeric(), info = "no data")
  )
  for (cs in cases) {
    expect_identical(ns$rank_binned(cs$z, cs$k), cs$out, info = cs$info)
  }
})

test_that("the bins' width follows the quantile's spread in ranks, and only quantiles and pairs on large samples are binned", {
  ns <- asNamespace("pelmark")
  cases <- list(
    list(n = 19999, model = "quantile", levels = 0.5, k = 1L,
         info = "below the size of resamples drawn from counts"),
    list(n = 20000, model = "quantile", levels = 0.5, k = 2L,
         info = "the median from 20,000 values"),
    list(n = 1e6, model = "quantile", levels = 0.5, k = 15L,
         info = "the median of a million"),
    list(n = 1e6, model = "quantile", levels = 0.99, k = 3L,
         info = "an extreme level, narrower bins"),
    list(n = 1e5, model = "quantile", levels = 0.99, k = 1L,
         info = "an extreme level on too few values"),
    list(n = 1e6, model = "pair", levels = c(0.25, 0.75), k = 13L,
         info = "a pair, by its level nearer 0 or 1"),
    list(n = 1e6, model = "tolerance", levels = c(0.05, 0.95), k = 1L,
         info = "tolerance intervals are never binned")
  )
  for (cs in cases) {
    expect_identical(ns$exact_bin_width(cs$n, cs$model, cs$levels), cs$k,
                     info = cs$info)
  }
})

test_that("a binned calibration takes its eta from the binned data and its interval and draws from the data", {
  ns <- asNamespace("pelmark")
  n <- ns$exact_bin_min_size
  runs <- list(
    list(x = ui_data(n, "t3", seed = 21), model = "quantile", levels = 0.5,
         side = "two.sided", info = "median, t3"),
    list(x = ui_data(n, "exponential", seed = 22), model = "quantile",
         levels = 0.5, side = "upper", info = "upper bound, exponential"),
    list(x = ui_data(4 * n, "normal", seed = 23), model = "pair",
         levels = c(0.25, 0.75), side = "two.sided", info = "pair, normal")
  )
  for (r in runs) {
    z <- sort(ui_std(r$x)$z)
    k <- ns$exact_bin_width(length(z), r$model, r$levels)
    expect_gt(k, 1L)
    run <- function(z_run, bins) {
      set.seed(31)
      ns$exact_calibration_run(z_run, r$model, r$levels, 0.9, 60L, TRUE, 3L,
                               30L, 50L, r$side, z_sorted = z_run,
                               rank_bins = bins)
    }
    binned <- run(z, TRUE)
    after_binned <- .Random.seed
    on_bins <- run(ns$rank_binned(z, k), FALSE)
    expect_identical(binned$rank_bin, k, info = r$info)
    expect_identical(on_bins$rank_bin, 1L, info = r$info)
    # the calibration itself is that of the binned copy, drawing the same
    # random numbers
    for (field in c("eta_std", "thresholds", "sets", "conf_work",
                    "correction", "coverage")) {
      expect_identical(binned[[field]], on_bins[[field]],
                       info = paste(r$info, field))
    }
    expect_identical(after_binned, .Random.seed, info = r$info)
    # the interval and the target are the data's
    expect_identical(binned$limits,
                     unname(ns$exact_limits(z, r$levels, binned$eta_std, 0.9,
                                            r$side, c(-Inf, Inf))[1:2]),
                     info = r$info)
    expect_identical(binned$target,
                     ns$exact_score_target(z, r$model, r$levels, r$side),
                     info = r$info)
    expect_false(identical(binned$limits, on_bins$limits), info = r$info)
  }
})

test_that("a posterior spread over too few bins sends the calibration back to the data, from the same random numbers", {
  ns <- asNamespace("pelmark")
  x <- ui_data(ns$exact_bin_min_size, "exponential", seed = 24)
  small <- exact_control(B = 60, n_outer = 3, n_inner = 30, n_draws = 50)
  fit <- function(bins) {
    set.seed(41)
    f <- calibrate_quantile(x, tau = 0.5, conf = 0.9, control = small)
    list(fit = f, seed = .Random.seed)
  }
  plain <- with_namespace_binding("exact_bin_min_size", Inf, fit())
  sent_back <- with_namespace_binding("exact_bin_check", 1e9, fit())
  binned <- fit()
  expect_identical(plain$fit$rank_bin, 1L)
  expect_identical(sent_back$fit$rank_bin, 1L)
  expect_identical(binned$fit$rank_bin, 2L)
  drop_call <- function(f) f[setdiff(names(f), "call")]
  expect_identical(drop_call(sent_back$fit), drop_call(plain$fit))
  expect_identical(sent_back$seed, plain$seed)
  expect_false(identical(binned$fit$eta_std, plain$fit$eta_std))
})

test_that("tolerance intervals, other bootstraps and rank_bins = FALSE calibrate on the data themselves", {
  ns <- asNamespace("pelmark")
  x <- ui_data(ns$exact_bin_min_size, "normal", seed = 25)
  small <- list(B = 60, n_outer = 3, n_inner = 30, n_draws = 50)
  ctl <- function(...) do.call(exact_control, c(small, list(...)))
  cases <- list(
    list(f = function() calibrate_quantile(x, control = ctl(rank_bins = FALSE)),
         info = "rank_bins = FALSE"),
    list(f = function() calibrate_tolerance(x, content = 0.9,
                                            control = ctl()),
         info = "tolerance interval"),
    list(f = function() calibrate_quantile(x, bootstrap = "smoothed",
                                           control = ctl(correct = FALSE)),
         info = "smoothed bootstrap")
  )
  for (cs in cases) {
    set.seed(51)
    expect_identical(suppressWarnings(cs$f())$rank_bin, 1L, info = cs$info)
  }
  # without bins, the same calibration as one that never bins
  set.seed(52)
  off <- calibrate_quantile(x, control = ctl(rank_bins = FALSE))
  set.seed(52)
  never <- with_namespace_binding("exact_bin_min_size", Inf,
                                  calibrate_quantile(x, control = ctl()))
  expect_identical(off$eta_std, never$eta_std)
  expect_identical(off$interval, never$interval)
})

test_that("the verbose line says when the calibration was binned", {
  ns <- asNamespace("pelmark")
  x <- ui_data(ns$exact_bin_min_size, "t3", seed = 26)
  set.seed(61)
  out <- capture.output(calibrate_quantile(
    x, control = exact_control(B = 60, n_outer = 3, n_inner = 30,
                               n_draws = 50, verbose = TRUE)))
  expect_true(any(grepl("calibrated on bins of 2 order statistics", out,
                        fixed = TRUE)))
})

test_that("the summary says when the resamples were drawn from binned data", {
  ns <- asNamespace("pelmark")
  x <- ui_data(ns$exact_bin_min_size, "normal", seed = 27)
  small <- exact_control(B = 60, n_outer = 3, n_inner = 30, n_draws = 50)
  set.seed(62)
  binned <- capture.output(print(summary(calibrate_quantile(x, control = small))))
  hit <- grep("cover at eta, drawn from the data$", binned)
  expect_length(hit, 1L)
  expect_match(binned[hit + 1L], "^ +binned by rank \\(2 order statistics a bin\\)$")
  set.seed(62)
  plain <- capture.output(print(summary(calibrate_quantile(
    x, control = exact_control(B = 60, n_outer = 3, n_inner = 30,
                               n_draws = 50, rank_bins = FALSE)))))
  expect_false(any(grepl("binned by rank", plain, fixed = TRUE)))
  expect_true(any(grepl("cover at eta$", plain)))
})
