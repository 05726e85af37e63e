# What people read and take away: the printed limits and their Monte Carlo
# error, the conversions of single fits and of sets, and the plots.

test_that("limits print to the digits their Monte Carlo error supports", {
  step1 <- data_lattice(c(1, 1, 2, 3, 5))
  half <- data_lattice(c(0.5, 0.5, 1, 2.5))
  cases <- list(
    list(iv = c(376.34, 483.71), sd = NULL, lattice = NULL,
         out = c("376.3", "483.7"), info = "no error: 4 significant digits"),
    list(iv = c(376.34, 483.71), sd = c(4.2, 6.1), lattice = NULL,
         out = c("376", "484"), info = "units"),
    list(iv = c(376.34, 483.71), sd = c(0.3, 0.04), lattice = NULL,
         out = c("376.3", "483.71"), info = "each limit its own place"),
    list(iv = c(376.34, 483.71), sd = c(42, 61), lattice = NULL,
         out = c("380", "480"), info = "tens"),
    list(iv = c(1.234, 1.236), sd = c(0.05, 0.05), lattice = NULL,
         out = c("1.23", "1.24"), info = "refined until the limits differ"),
    list(iv = c(-Inf, 1502.3), sd = c(NA, 25), lattice = NULL,
         out = c("-Inf", "1500"), info = "open end"),
    list(iv = c(3.14159, 4), sd = c(NA, 0.01), lattice = NULL,
         out = c("3.142", "4.00"), info = "one error not estimated"),
    list(iv = c(3, 7), sd = c(0.31, 0.002), lattice = step1,
         out = c("3", "7"), info = "whole-number lattice"),
    list(iv = c(2.5, 7), sd = c(0.31, 0.002), lattice = half,
         out = c("2.5", "7.0"), info = "lattice of halves"),
    list(iv = c(2.71, 7), sd = c(0.31, 0.002), lattice = step1,
         out = c("2.7", "7"), info = "a limit off the lattice")
  )
  for (cs in cases) {
    expect_identical(fmt_limits(cs$iv, cs$sd, cs$lattice), cs$out,
                     info = cs$info)
  }
  errors <- list(
    list(iv = c(1, 2), sd = c(4.2, 6.1), out = "  (Monte Carlo error: +/- 4 and +/- 6)"),
    list(iv = c(-Inf, 2), sd = c(NA, 0.0123), out = "  (Monte Carlo error: +/- 0.01)"),
    list(iv = c(1, 2), sd = c(NA, 0.5), out = "  (Monte Carlo error: not estimated and +/- 0.5)"),
    list(iv = c(1, 2), sd = c(NA, NA), out = ""),
    list(iv = c(1, 2), sd = NULL, out = ""))
  for (cs in errors) {
    expect_identical(describe_mc_error(cs$iv, cs$sd), cs$out,
                     info = cs$out)
  }
})

test_that("print shows the Monte Carlo error when the fit carries one, and the pair says what it holds", {
  fits <- result_fits()
  q <- with_mc_sd(fits$exact_quantile, c(0.031, 0.0042),
                  interval = c(1.23456, 1.78912))
  expect_identical(capture.output(print(q))[1L],
                   paste0("90% interval for the median of x: [1.23, 1.789]",
                          "  (Monte Carlo error: +/- 0.03 and +/- 0.004)"))
  upper <- with_mc_sd(fits$exact_tail, c(NA, 0.2),
                      interval = c(-Inf, 4.638))
  upper$side <- "upper"
  expect_identical(capture.output(print(upper))[1L],
                   paste0("90% upper bound for the 0.9-quantile of x: ",
                          "at most 4.6  (Monte Carlo error: +/- 0.2)"))
  # "mcmc" fits carry no error and print as before
  expect_null(fits$mcmc_quantile$mc_sd)
  expect_false(any(grepl("Monte Carlo",
                         capture.output(print(fits$mcmc_quantile)))))
  pair <- with_mc_sd(fits$exact_pair, c(0.01, 0.02),
                     interval = c(0.3736, 3.4872))
  out <- paste(capture.output(print(pair)), collapse = "\n")
  expect_match(out, paste0("both at once:     the lower quartile is at ",
                           "least 0.37 and the upper quartile at most 3.49,",
                           "\n +together with 90% confidence \\(not an ",
                           "interval for their difference\\)"))
  # and its name in confint() and tidy() does not read as a difference
  expect_identical(rownames(confint(pair)), "q0.25 & q0.75")
})

test_that("summary gives the thresholds' quartiles and extremes, never an Inf mean", {
  fit <- result_fits()$exact_tolerance
  s <- summary(fit)
  expect_identical(names(s$thresholds),
                   c("Min.", "1st Qu.", "Median", "3rd Qu.", "Max."))
  known <- fit$thresholds[!threshold_bounds(fit)]
  expect_equal(unname(s$thresholds),
               unname(stats::quantile(known, c(0, 0.25, 0.5, 0.75, 1))))
  out <- capture.output(print(s))
  expect_false(any(grepl("Mean", out, fixed = TRUE)))
  expect_false(any(grepl("conf'", out, fixed = TRUE)))
})

test_that("each conversion works on a single fit and on a set, or refuses clearly", {
  fit <- result_fits()$exact_quantile
  set <- result_set()
  set_msg <- "`x` must be a single calibration for %s(), not a set of 2 levels: each level has its own posterior"
  level_msg <- "`conf.level` must be missing or the calibrated conf 0.9, not 0.8"
  cases <- list(
    list(pkg = "generics", fun = "tidy", call = function(x) generics::tidy(x),
         single = "data.frame", set = "data.frame"),
    list(pkg = "generics", fun = "tidy at its level",
         call = function(x) generics::tidy(x, conf.level = 0.9),
         single = "data.frame", set = "data.frame"),
    list(pkg = "generics", fun = "tidy at another level",
         call = function(x) generics::tidy(x, conf.level = 0.8),
         single = level_msg, set = level_msg),
    list(pkg = "generics", fun = "glance",
         call = function(x) generics::glance(x),
         single = "data.frame", set = "data.frame"),
    list(pkg = "ggplot2", fun = "autoplot",
         call = function(x) ggplot2::autoplot(x),
         single = "ggplot", set = "ggplot"),
    list(pkg = "posterior", fun = "as_draws",
         call = function(x) posterior::as_draws(x),
         single = "draws_df", set = sprintf(set_msg, "as_draws")),
    list(pkg = "posterior", fun = "as_draws_df",
         call = function(x) posterior::as_draws_df(x),
         single = "draws_df", set = sprintf(set_msg, "as_draws_df")),
    list(pkg = "coda", fun = "as.mcmc", call = function(x) coda::as.mcmc(x),
         single = "mcmc", set = sprintf(set_msg, "as.mcmc"))
  )
  for (cs in cases) {
    if (!requireNamespace(cs$pkg, quietly = TRUE)) next
    for (obj in c("single", "set")) {
      x <- if (obj == "single") fit else set
      expected <- cs[[obj]]
      info <- paste(cs$fun, obj)
      if (grepl(" ", expected)) {
        expect_error(cs$call(x), expected, fixed = TRUE, info = info)
      } else {
        res <- cs$call(x)
        expect_s3_class(res, expected)
        if (expected == "data.frame") {
          expect_identical(nrow(res), if (obj == "set") 2L else 1L,
                           info = info)
        }
        if (expected == "ggplot") {
          expect_no_error(ggplot2::ggplot_build(res))
        }
      }
    }
  }
})

test_that("tidy() of draws gives the interval at the level asked for", {
  skip_if_not_installed("generics")
  for (d in result_fits()[c("draws", "draws_pair")]) {
    td <- generics::tidy(d, conf.level = 0.8)
    expect_identical(td$conf.level, 0.8)
    expect_identical(c(td$conf.low, td$conf.high),
                     unname(confint(d, level = 0.8)[1L, ]))
    expect_false(identical(c(td$conf.low, td$conf.high), d$interval))
    expect_identical(generics::tidy(d, conf.level = d$conf),
                     generics::tidy(d))
  }
  expect_error(generics::tidy(result_fits()$draws, conf.level = 2),
               "`conf.level` must be", fixed = TRUE)
})

test_that("the default plot shows all the data, both intervals and the sample estimate with a legend", {
  skip_if_not_installed("ggplot2")
  fits <- result_fits()
  for (name in c("exact_quantile", "exact_tolerance", "exact_pair",
                 "mcmc_quantile")) {
    fit <- fits[[name]]
    p <- ggplot2::autoplot(fit)
    built <- ggplot2::ggplot_build(p)
    # every observation is drawn, inside the x range shown
    pts <- built$data[[1L]]
    expect_identical(nrow(pts), length(fit$data), info = name)
    xr <- built$layout$panel_params[[1L]]$x.range
    expect_true(all(fit$data >= xr[1L] & fit$data <= xr[2L]), info = name)
    bars <- built$data[[2L]]
    expect_equal(sort(c(bars$x, bars$xend)),
                 sort(c(fit$interval,
                        classical_beside(fit$model, fit$data, fit$tau,
                                         fit$content, fit$conf)$interval)),
                 info = name)
    keys <- c("calibrated interval", "classical interval", "data")
    if (fit$model != "tolerance") {
      est <- unname(stats::quantile(fit$data, fit$tau))
      expect_equal(sort(built$data[[3L]]$xintercept), est, info = name)
      keys <- c(keys, paste0(sample_label(fit$tau), " (type 7)"))
    }
    expect_setequal(built$plot$scales$get_scales("colour")$get_breaks(), keys)
    expect_identical(p$labels$x, "x", info = name)
    # titles wrapped to lines that fit a 7-inch device
    expect_true(all(nchar(strsplit(p$labels$title, "\n")[[1L]]) <= 60),
                info = name)
  }
  # a one-sided limit draws its open end to the edge of the data
  set.seed(3)
  upper <- calibrate_quantile(fits$exact_tail$data, tau = 0.9, conf = 0.9,
                              side = "upper",
                              control = exact_control(B = 100, n_outer = 10,
                                                      n_inner = 40))
  v <- interval_view(upper)
  expect_identical(clip_to(upper$interval, v$xlim)[1L], v$xlim[1L])
  expect_no_error(ggplot2::ggplot_build(ggplot2::autoplot(upper)))
})

test_that("base plots run for every model, view and set, leave par and the random stream alone", {
  fits <- result_fits()
  cases <- list(
    list(x = fits$exact_quantile, which = "interval"),
    list(x = fits$exact_tolerance, which = "interval"),
    list(x = fits$exact_pair, which = c("interval", "posterior")),
    list(x = fits$exact_tail, which = c("interval", "calibration")),
    list(x = fits$mcmc_quantile, which = c("posterior", "calibration")),
    list(x = fits$mcmc_tolerance,
         which = c("interval", "posterior", "calibration")),
    list(x = result_set(), which = NULL)
  )
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  for (cs in cases) {
    info <- paste(class(cs$x)[1L], cs$x$model,
                  paste(cs$which, collapse = "+"))
    settable <- c("mfrow", "mfcol", "mar", "cex.main", "oma")
    before <- graphics::par(settable)
    set.seed(1)
    seed <- .Random.seed
    if (is.null(cs$which)) {
      expect_invisible(plot(cs$x))
    } else {
      expect_invisible(plot(cs$x, which = cs$which))
    }
    expect_identical(graphics::par(settable), before, info = info)
    expect_identical(.Random.seed, seed, info = info)
  }
  expect_error(plot(fits$exact_quantile, which = "trace"),
               paste0("`which` must be one or more of \"interval\", ",
                      "\"posterior\", \"calibration\", each once, not ",
                      "\"trace\"."), fixed = TRUE)
})

test_that("the set's plots show every level with its classical interval and the sample quantiles", {
  set <- result_set()
  v <- set_view(set)
  x <- set[[1L]]$data
  expect_identical(v$name, "x")
  expect_equal(v$table$sample_quantile,
               unname(stats::quantile(x, c(0.25, 0.75))))
  expect_identical(nrow(v$classical), 2L)
  expect_true(all(range(x) >= v$ylim[1L] & range(x) <= v$ylim[2L]))
  skip_if_not_installed("ggplot2")
  built <- ggplot2::ggplot_build(ggplot2::autoplot(set))
  expect_identical(nrow(built$data[[1L]]), length(x))   # the rug: all data
  expect_identical(nrow(built$data[[2L]]), 4L)          # 2 levels x 2 bars
})
