# The compiled level correction against the same correction written out in
# R from the threshold routines (helper-correction.R), on the same random
# numbers: both the bracketed sets (0, eta_b], where the routine reads each
# inner set at the outer threshold instead of finding it, and scanned sets.

correction_cases <- list(
  list(model = "quantile", levels = 0.5, conf = 0.9, info = "median"),
  list(model = "quantile", levels = 0.8, conf = 0.8, info = "0.8-quantile"),
  list(model = "quantile", levels = 0.97, conf = 0.9,
       info = "0.97-quantile, sets from their upper ends"),
  list(model = "tolerance", levels = c(0.1, 0.9), conf = 0.9,
       info = "tolerance, content 0.8"),
  list(model = "pair", levels = c(0.25, 0.75), conf = 0.9, info = "pair"),
  list(model = "tolerance", levels = 0.9, conf = 0.9, side = "upper",
       info = "upper tolerance limit, content 0.9"),
  list(model = "tolerance", levels = 0.2, conf = 0.9, side = "lower",
       info = "lower tolerance limit, content 0.8"),
  list(model = "quantile", levels = 0.5, conf = 0.9, support = c(0, Inf),
       info = "median on [0, Inf), scanned sets"),
  list(model = "tolerance", levels = c(0.1, 0.9), conf = 0.9,
       support = c(0, Inf), info = "tolerance on [0, Inf), scanned sets")
)

test_that("the correction routine marks the outer resamples the R correction marks, drawing the same random numbers", {
  ns <- asNamespace("pelmark")
  z <- ui_std(ui_data(40, "exponential", seed = 3))$z
  for (case in correction_cases) {
    side <- if (is.null(case$side)) "two.sided" else case$side
    # bounds on the standardized scale: z = 0 is the data's median, so the
    # bound sits below every value of these exponential data
    support <- if (is.null(case$support)) c(-Inf, Inf) else
      case$support + min(z) - 0.5
    scan <- ns$exact_uses_scan(case$model, case$levels, case$conf, side,
                               support)
    expect_identical(scan, grepl("scanned", case$info), info = case$info)
    target <- ns$exact_score_target(z, case$model, case$levels, side,
                                    support)
    set.seed(11)
    got <- ns$correction_covered(z, case$model, case$levels, case$conf,
                                 target, scan, 20L, 30L, side, support)
    after_got <- .Random.seed
    set.seed(11)
    want <- reference_correction(z, case$model, case$levels, case$conf,
                                 20L, 30L, side, support)
    expect_identical(got$counts, as.integer(want$counts), info = case$info)
    expect_identical(got$covered, want$covered, info = case$info)
    expect_identical(after_got, .Random.seed, info = case$info)
    # the fixture must tell covered from uncovered outer resamples
    expect_true(any(got$covered) && !all(got$covered), info = case$info)
  }
})

test_that("above the size of resamples drawn on demand, the correction reads the data's counts alone", {
  # From 20,000 values on, the outer resamples and their inner ones are
  # drawn on demand from the counts, so the data's order cannot matter:
  # the sorted copy the calibration passes must mark the outer resamples
  # the data in their order mark, with the same random numbers. Rounded
  # data put ties into the counts. (Below that size outer resamples are
  # drawn by element from the data's order; the test above covers them.)
  ns <- asNamespace("pelmark")
  n_big <- ns$exact_lazy_min_size
  big <- list(
    continuous = ui_std(ui_data(n_big + 1000L, "t3", seed = 5))$z,
    rounded = ui_std(round(ui_data(n_big + 1000L, "exponential", seed = 6),
                           1))$z
  )
  lazy_cases <- score_model_cases(0.99)
  for (data_name in names(big)) {
    z <- big[[data_name]]
    for (case in lazy_cases) {
      info <- paste(data_name, case$info)
      scan <- isTRUE(case$scan) ||
        ns$exact_uses_scan(case$model, case$levels, 0.9, case$side)
      target <- ns$exact_score_target(z, case$model, case$levels, case$side)
      n_outer <- if (scan) 2L else 6L
      run <- function(z) {
        set.seed(3)
        value <- ns$correction_covered(z, case$model, case$levels, 0.9,
                                       target, scan, n_outer, 40L, case$side)
        list(value = value, seed = .Random.seed)
      }
      in_order <- run(z)
      sorted <- run(sort(z))
      expect_identical(sorted$value, in_order$value, info = info)
      expect_identical(sorted$seed, in_order$seed, info = info)
    }
  }
})

test_that("below that size, scores on working arrays passed on from the outer resample before mark what scores on new arrays mark", {
  # Each outer resample's target and inner score take over the working
  # arrays of the one before, which are never cleared (nor are new ones:
  # only the entries a build writes are read). Option pelmark.plain gives
  # every score new arrays; below 20,000 values both draw the same
  # resamples, so both must mark the same outer resamples.
  ns <- asNamespace("pelmark")
  data <- list(
    continuous = ui_std(ui_data(3000, "t3", seed = 7))$z,
    rounded = ui_std(round(ui_data(3000, "exponential", seed = 8), 1))$z
  )
  cases <- score_model_cases(0.97)
  for (data_name in names(data)) {
    z <- data[[data_name]]
    for (case in cases) {
      info <- paste(data_name, case$info)
      scan <- isTRUE(case$scan) ||
        ns$exact_uses_scan(case$model, case$levels, 0.9, case$side)
      target <- ns$exact_score_target(z, case$model, case$levels, case$side)
      run <- function(plain) {
        old <- options(pelmark.plain = plain)
        on.exit(options(old))
        set.seed(12)
        value <- ns$correction_covered(z, case$model, case$levels, 0.9,
                                       target, scan, if (scan) 3L else 8L,
                                       40L, case$side)
        list(value = value, seed = .Random.seed)
      }
      reused <- run(FALSE)
      fresh <- run(TRUE)
      expect_identical(reused$value, fresh$value, info = info)
      expect_identical(reused$seed, fresh$seed, info = info)
      expect_true(any(reused$value$covered), info = info)
    }
  }
})

test_that("the correction routines refuse what the threshold routines refuse", {
  ns <- asNamespace("pelmark")
  z <- ui_std(ui_data(20, "normal", seed = 1))$z
  g <- ns$exact_grid_defaults
  cases <- list(
    list(call = quote(ns$exact_correction_quantile_cpp(
      z, 0.5, 0.9, 0, g$eta_range, 4, FALSE, 0L, 10L)), msg = "n_outer",
      info = "no outer resample"),
    list(call = quote(ns$exact_correction_pair_cpp(
      z, 0.25, 0.75, 0.9, c(-1, 1), g$eta_range, 4, FALSE, 5L, 0L)),
      msg = "n_inner", info = "no inner resample"),
    list(call = quote(ns$exact_correction_content_cpp(
      z, 0.1, 0.9, 1.5, g$eta_range, 4, FALSE, 5L, 10L)), msg = "conf",
      info = "conf above 1"),
    list(call = quote(ns$exact_correction_quantile_cpp(
      z, 0.5, 0.9, NA_real_, g$eta_range, 4, FALSE, 5L, 10L)),
      msg = "target", info = "missing target"),
    list(call = quote(ns$exact_correction_pair_cpp(
      c(z, NA), 0.25, 0.75, 0.9, c(-1, 1), g$eta_range, 4, FALSE, 5L, 10L)),
      msg = NULL, info = "missing data")
  )
  for (case in cases) {
    set.seed(1)
    seed <- .Random.seed
    if (is.null(case$msg)) {
      expect_error(eval(case$call), info = case$info)
    } else {
      expect_error(eval(case$call), case$msg, info = case$info)
    }
    # refused before any random number
    expect_identical(.Random.seed, seed, info = case$info)
  }
})

test_that("scanned inner sets found only as far as the decisions need give the decisions of the full sweep", {
  # Below 20,000 values the routine scans each inner set from the grid's top
  # down and bisects its ends only while bounds on the counts leave a
  # decision open; option pelmark.plain finds every set in full and sweeps
  # them. Both must mark the same outer resamples and draw the same random
  # numbers, at several working levels (n_inner) and on bounded supports.
  ns <- asNamespace("pelmark")
  z_exp <- ui_std(ui_data(60, "exponential", seed = 8))$z
  z_ties <- ui_std(round(ui_data(80, "exponential", seed = 9), 1))$z
  scanned_cases <- list(
    list(z = z_exp, model = "quantile", levels = 0.99, conf = 0.95,
         n_inner = 200L, info = "0.99-quantile, conf 0.95"),
    list(z = z_exp, model = "quantile", levels = 0.97, conf = 0.8,
         n_inner = 25L, info = "0.97-quantile, conf 0.8"),
    list(z = z_ties, model = "quantile", levels = 0.02, conf = 0.9,
         n_inner = 60L, info = "0.02-quantile, tied data"),
    list(z = z_exp, model = "quantile", levels = 0.9, conf = 0.9,
         n_inner = 60L, support = function(z) c(min(z) - 0.5, Inf),
         info = "0.9-quantile on [0, Inf)"),
    list(z = z_ties, model = "quantile", levels = 0.5, conf = 0.9,
         n_inner = 60L, support = function(z) c(min(z) - 0.5, max(z) + 0.5),
         info = "median on a bounded interval, tied data"),
    list(z = z_exp, model = "tolerance", levels = 0.9, conf = 0.9,
         side = "upper", n_inner = 60L,
         support = function(z) c(min(z) - 0.5, Inf),
         info = "upper tolerance limit on [0, Inf)"),
    list(z = z_exp, model = "tolerance", levels = c(0.05, 0.95), conf = 0.9,
         n_inner = 40L, support = function(z) c(min(z) - 0.5, Inf),
         info = "tolerance on [0, Inf)"),
    list(z = z_ties, model = "pair", levels = c(0.25, 0.75), conf = 0.9,
         n_inner = 40L,
         support = function(z) c(min(z) - 0.5, max(z) + 0.5),
         info = "pair on a bounded interval, tied data")
  )
  for (case in scanned_cases) {
    z <- case$z
    side <- if (is.null(case$side)) "two.sided" else case$side
    # bounds below (and above) the data
    support <- if (is.null(case$support)) c(-Inf, Inf) else case$support(z)
    # scanned here whatever the default's search: on the whole line it
    # searches the sets of the extreme levels from their upper ends
    target <- ns$exact_score_target(z, case$model, case$levels, side,
                                    support)
    run <- function(plain) {
      old <- options(pelmark.plain = plain)
      on.exit(options(old))
      set.seed(5)
      value <- ns$correction_covered(z, case$model, case$levels, case$conf,
                                     target, TRUE, 12L, case$n_inner, side,
                                     support)
      list(value = value, seed = .Random.seed)
    }
    fast <- run(FALSE)
    plain <- run(TRUE)
    expect_identical(fast$value, plain$value, info = case$info)
    expect_identical(fast$seed, plain$seed, info = case$info)
    # the fixture must tell covered from uncovered outer resamples
    expect_true(any(plain$value$covered) && !all(plain$value$covered),
                info = case$info)
  }
  # Those scores' sets are single intervals. Made-up sets of several
  # pieces, some empty, some reaching past either end of the grid, with
  # ends that several resamples share, try the decisions' other paths.
  pattern_cases <- expand.grid(pieces = c(1L, 2L, 4L), conf = c(0.5, 0.9),
                               n_inner = c(10L, 60L))
  x <- ui_data(25, "normal", seed = 4)
  shares <- numeric(nrow(pattern_cases))
  for (i in seq_len(nrow(pattern_cases))) {
    case <- pattern_cases[i, ]
    info <- sprintf("%d pieces, conf %s, %d inner", case$pieces, case$conf,
                    case$n_inner)
    set.seed(2)
    fast <- ns$exact_correction_pattern_cpp(x, case$conf, 40L, case$n_inner,
                                            case$pieces, FALSE)
    set.seed(2)
    plain <- ns$exact_correction_pattern_cpp(x, case$conf, 40L,
                                             case$n_inner, case$pieces, TRUE)
    expect_identical(fast, plain, info = info)
    shares[i] <- mean(plain)
  }
  # the fixture must tell covered from uncovered outer resamples
  expect_true(any(shares > 0.1 & shares < 0.9))
})

test_that("order statistics spread evenly over the data keep their ranks' share", {
  ns <- asNamespace("pelmark")
  cases <- list(
    list(z = as.numeric(1:10), m = 4L, out = c(2, 4, 7, 9),
         info = "the ceiling((i - 1/2) n / m)-th"),
    list(z = as.numeric(1:10), m = 10L, out = as.numeric(1:10),
         info = "m = n keeps the data"),
    list(z = as.numeric(1:10), m = 20L, out = as.numeric(1:10),
         info = "m > n keeps the data"),
    list(z = as.numeric(1:9), m = 3L, out = c(2, 5, 8),
         info = "the middle of each third"),
    list(z = as.numeric(1:5), m = Inf, out = as.numeric(1:5),
         info = "m = Inf keeps the data")
  )
  for (cs in cases) {
    expect_identical(ns$thinned_by_rank(cs$z, cs$m), cs$out, info = cs$info)
  }
})

test_that("on more than correction_size values the correction runs on that many order statistics, against their own target", {
  ns <- asNamespace("pelmark")
  z <- sort(ui_std(ui_data(3000, "t3", seed = 71))$z)
  m <- 1000L
  runs <- list(
    list(model = "quantile", levels = 0.9, side = "two.sided", bins = FALSE),
    list(model = "tolerance", levels = c(0.05, 0.95), side = "two.sided",
         bins = FALSE),
    list(model = "pair", levels = c(0.25, 0.75), side = "two.sided",
         bins = TRUE)
  )
  for (r in runs) {
    info <- paste(r$model, paste(r$levels, collapse = "/"))
    seen <- NULL
    original <- ns$correct_level
    spy <- function(z, model, levels, conf, target, ...) {
      seen <<- list(z = z, target = target)
      original(z, model, levels, conf, target, ...)
    }
    set.seed(72)
    res <- with_namespace_binding("correct_level", spy,
      ns$exact_calibration_run(z, r$model, r$levels, 0.9, 60L, TRUE, 3L, 30L,
                               50L, r$side, z_sorted = z,
                               rank_bins = r$bins, correction_size = m))
    # bins apply from 20,000 values only, so the thinned copy is not binned
    thin <- ns$thinned_by_rank(z, m)
    expect_identical(seen$z, thin, info = info)
    expect_identical(seen$target,
                     ns$exact_score_target(thin, r$model, r$levels, r$side),
                     info = info)
    expect_identical(res$correction$size, m, info = info)
    expect_identical(res$conf_work, res$correction$conf_work, info = info)
    # the thresholds and the interval are the data's
    set.seed(72)
    whole <- ns$exact_calibration_run(z, r$model, r$levels, 0.9, 60L, TRUE,
                                      3L, 30L, 50L, r$side, z_sorted = z)
    expect_identical(whole$correction$size, length(z), info = info)
    expect_identical(res$thresholds, whole$thresholds, info = info)
    expect_identical(res$target, whole$target, info = info)
  }
})

test_that("a binned large sample's correction runs on its thinned copy binned as a sample of that size would be", {
  ns <- asNamespace("pelmark")
  z <- sort(ui_std(ui_data(2 * ns$exact_bin_min_size + 1000L, "normal",
                           seed = 73))$z)
  m <- 2L * ns$exact_bin_min_size
  seen <- NULL
  original <- ns$correct_level
  spy <- function(z, model, levels, conf, target, ...) {
    seen <<- z
    original(z, model, levels, conf, target, ...)
  }
  set.seed(74)
  res <- with_namespace_binding("correct_level", spy,
    ns$exact_calibration_run(z, "quantile", 0.5, 0.9, 60L, TRUE, 3L, 30L,
                             50L, "two.sided", z_sorted = z,
                             rank_bins = TRUE, correction_size = m))
  k <- ns$exact_bin_width(m, "quantile", 0.5)
  expect_gt(k, 1L)
  expect_identical(seen, ns$rank_binned(ns$thinned_by_rank(z, m), k))
  expect_identical(res$rank_bin, ns$exact_bin_width(length(z), "quantile",
                                                    0.5))
})

test_that("the summary says when the correction ran on part of the order statistics", {
  x <- ui_data(25000, "exponential", seed = 75)
  ctl <- function(size) {
    exact_control(B = 60, n_outer = 3, n_inner = 30, n_draws = 50,
                  correction_size = size)
  }
  set.seed(76)
  fit <- calibrate_tolerance(x, content = 0.9, control = ctl(20000))
  expect_identical(fit$correction$size, 20000L)
  out <- capture.output(print(summary(fit)))
  hit <- grep("inner resamples),$", out)
  expect_length(hit, 1L)
  expect_match(out[hit + 1L],
               "^ +on 20,000 order statistics spread evenly over the data$")
  set.seed(76)
  whole <- calibrate_tolerance(x, content = 0.9, control = ctl(Inf))
  expect_identical(whole$correction$size, 25000L)
  expect_false(any(grepl("spread evenly", capture.output(print(summary(whole))),
                         fixed = TRUE)))
})
