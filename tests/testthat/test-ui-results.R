# Result objects: printing, summaries, plots, accessors, warnings and the
# progress lines.

fits <- local({
  x <- ui_data(60, "exponential", seed = 5)
  set.seed(81)
  list(
    quantile = ui_calibrate(calibrate_quantile, x, tau = 0.5, conf = 0.9),
    tolerance = ui_calibrate(calibrate_tolerance, x, content = 0.6,
                             conf = 0.9),
    pair = ui_calibrate(calibrate_pair, x, tau = c(0.25, 0.75), conf = 0.9),
    draws = gibbs_quantile(x, method = "mcmc", tau = 0.5, eta = 2, n_samples = 400,
                           burn_in = 50),
    draws_pair = gibbs_quantile_pair(x, method = "mcmc", tau = c(0.1, 0.9), eta = 1,
                                     n_samples = 400, burn_in = 100)
  )
})

test_that("print and summary show the essentials", {
  # snapshots are compared in every run, not only outside CRAN-like checks
  old <- Sys.getenv("NOT_CRAN", unset = NA)
  Sys.setenv(NOT_CRAN = "true")
  on.exit(if (is.na(old)) Sys.unsetenv("NOT_CRAN") else
    Sys.setenv(NOT_CRAN = old))
  expect_snapshot({
    fits$quantile
    fits$tolerance
    fits$pair
    fits$draws
    fits$draws_pair
  })
  expect_snapshot({
    summary(fits$quantile)
    summary(fits$tolerance)
    summary(fits$draws_pair)
  })
  exact <- result_fits()
  expect_snapshot({
    exact$exact_tail
    exact$exact_pair
    summary(exact$exact_tolerance)
  })
})

test_that("print leads with what the interval is for, then the sample estimate and the classical interval, eta last; summary keeps the details", {
  exact <- result_fits()
  cases <- list(
    list(fit = fits$quantile, classical = classical_quantile, level = 0.5,
         lead = "90% interval for the median of x: "),
    list(fit = fits$tolerance, classical = classical_tolerance, level = 0.6,
         lead = "90% tolerance interval for 60% of the population of x: "),
    list(fit = fits$pair, classical = classical_pair, level = c(0.25, 0.75),
         lead = "90% interval holding both the lower and upper quartiles of x: "),
    list(fit = exact$exact_tail, classical = classical_quantile, level = 0.9,
         lead = "90% interval for the 0.9-quantile of x: "),
    list(fit = exact$exact_tolerance, classical = classical_tolerance,
         level = 0.6,
         lead = "90% tolerance interval for 60% of the population of x: "))
  for (cs in cases) {
    fit <- cs$fit
    label <- paste(fit$model, fit$method)
    lines <- capture.output(print(fit))
    out <- paste(lines, collapse = "\n")
    # the lead, then the limits: at the digits their Monte Carlo error
    # supports (within it of the calibrated ones), or at four digits
    expect_true(startsWith(lines[1L], paste0(cs$lead, "[")), info = label)
    shown <- as.numeric(strsplit(sub("\\].*", "", sub(".*: \\[", "",
                                                      lines[1L])), ", ")[[1L]])
    slack <- if (is.null(fit$mc_sd)) 5e-4 * abs(fit$interval) else
      pmax(fit$mc_sd, 5e-4 * abs(fit$interval))
    expect_true(all(abs(shown - fit$interval) <= slack), info = label)
    expect_identical(grepl("Monte Carlo error", lines[1L]),
                     !is.null(fit$mc_sd), info = label)
    expect_identical(lines[length(lines)],
                     sprintf("  eta:              %s (data scale)",
                             fmt(fit$eta)), info = label)
    cl <- cs$classical(fit$data, cs$level, fit$conf)
    expect_match(out, paste("  classical:       ", fmt_interval(unname(cl))),
                 fixed = TRUE, info = label)
    if (fit$model == "tolerance") {
      expect_match(out, sprintf("in the sample:    %s of the observations",
                                percent(fit$sample_share)),
                   fixed = TRUE, info = label)
    } else {
      # R's default sample quantile (n = 60 is even: type 1 differs)
      q7 <- stats::quantile(fit$data, fit$tau, names = FALSE)
      expect_false(any(q7 == stats::quantile(fit$data, fit$tau, type = 1,
                                             names = FALSE)))
      expect_match(out, paste(fmt(q7), collapse = ", "), fixed = TRUE,
                   info = label)
    }
    # the calibration's own terms stay in the summary
    for (jargon in c("standardized", "iteration",
                     "resamples cover", "conf'")) {
      expect_false(grepl(jargon, out, fixed = TRUE),
                   info = paste(label, jargon))
    }
    long <- paste(capture.output(print(summary(fit))), collapse = "\n")
    expect_match(long, sprintf("%s on the data scale, %s on the standardized scale",
                               fmt(fit$eta), fmt(fit$eta_std)),
                 fixed = TRUE, info = label)
    expect_true(startsWith(long, out), info = label)
    # without the classical interval's line
    short <- capture.output(print(fit, classical = FALSE))
    expect_false(any(grepl("^ *classical:", short)), info = label)
    expect_true(any(grepl("^ *classical:", capture.output(print(fit)))),
                info = label)
    capture.output(shown <- withVisible(print(fit)))
    expect_false(shown$visible)
    expect_identical(shown$value, fit)
  }
  expect_s3_class(summary(fits$quantile), "summary.pelmark_calibration")
  expect_s3_class(summary(fits$draws), "summary.pelmark_draws")
  expect_error(print(fits$quantile, classical = NA),
               "`classical` must be TRUE or FALSE, not NA.", fixed = TRUE)
})

test_that("print says when no classical interval exists at the sample size", {
  fit <- fits$quantile
  small <- classical_beside("tolerance", fit$data, NULL, 0.99, 0.95)
  expect_null(small$interval)
  expect_identical(small$need, 473)
  expect_identical(describe_classical(small, 4),
                   "none at this n (needs n >= 473)")
  # the printed summary shows that line in place of the interval (the
  # calibrations refuse such samples themselves, so the summary is given
  # the classical result of the first 3 observations)
  s <- summary(fit)
  s$classical <- classical_beside("quantile", fit$data[1:3], 0.5, NULL, 0.9)
  expect_identical(s$classical$need, 5)
  expect_output(print(s), "classical:        none at this n (needs n >= 5)",
                fixed = TRUE)
})

test_that("plots draw on a file device and leave par as it was", {
  for (name in names(fits)) {
    file <- tempfile(fileext = ".png")
    grDevices::png(file, width = 800, height = 400)
    before <- graphics::par(c("mfrow", "mar"))
    expect_invisible(plot(fits[[name]]))
    expect_identical(graphics::par(c("mfrow", "mar")), before, info = name)
    grDevices::dev.off()
    expect_gt(file.size(file), 1000)
    unlink(file)
  }
})

test_that("accessors return the interval, the estimates and the history", {
  for (model in c("quantile", "tolerance", "pair")) {
    fit <- fits[[model]]
    h <- as.data.frame(fit, what = "history")
    expect_identical(names(h), c("iteration", "eta", "eta_std", "coverage"))
    expect_identical(nrow(h), fit$iterations + 1L, info = model)
    expect_identical(h$eta[nrow(h)], fit$eta, info = model)
    expect_equal(h$eta_std, h$eta * fit$scale, info = model)
    expect_true(is.na(h$coverage[nrow(h)]), info = model)
    expect_false(anyNA(h$coverage[-nrow(h)]), info = model)
    expect_identical(h$coverage[nrow(h) - 1L], fit$final_coverage,
                     info = model)
    ci <- confint(fit)
    expect_identical(unname(ci[1, ]), fit$interval, info = model)
    expect_identical(colnames(ci), c("lower", "upper"))
    d <- as.matrix(as.data.frame(list(fit$draws)))
    expect_equal(unname(coef(fit)), unname(apply(d, 2, stats::median)),
                 info = model)
  }
  expect_identical(names(coef(fits$pair)), c("q0.25", "q0.75"))
  expect_identical(rownames(confint(fits$tolerance)), "tolerance(0.6)")
  expect_error(confint(fits$quantile, level = 0.95),
               "`level` must be missing or the calibrated conf 0.9, not 0.95:",
               fixed = TRUE)
  expect_identical(confint(fits$quantile, level = 0.9), confint(fits$quantile))

  # draws: one row per draw; confint recomputed at another level
  post <- fits$draws
  df <- as.data.frame(post)
  expect_identical(names(df), c("draw", "q"))
  expect_identical(df$q, post$draws)
  expect_identical(names(as.data.frame(fits$draws_pair)),
                   c("draw", "q_lower", "q_upper"))
  wide <- confint(post)
  narrow <- confint(post, level = 0.5)
  expect_identical(unname(wide[1, ]), post$interval)
  expect_equal(unname(narrow[1, ]),
               unname(stats::quantile(post$draws, c(0.25, 0.75))))
  pair_narrow <- confint(fits$draws_pair, level = 0.5)
  expect_true(pair_narrow[1, 1] >= fits$draws_pair$interval[1] &&
                pair_narrow[1, 2] <= fits$draws_pair$interval[2])
})

test_that("the tolerance result reports the share of the sample inside", {
  fit <- fits$tolerance
  x <- fit$data
  expect_identical(fit$sample_share,
                   mean(x >= fit$interval[1] & x <= fit$interval[2]))
  expect_identical(fit$content, 0.6)
  expect_equal(diff(fit$tau), 0.6)
})

test_that("a calibration that stops at max_iter says so and warns", {
  # Started far below its target, eta is still climbing after two
  # iterations.
  x <- ui_data(60, "normal", seed = 6)
  s <- ui_std(x)$scale
  # (The Metropolis step is fixed at its smallest default, 2 / sqrt(n).)
  step <- list(proposal_sd = 2 / sqrt(60))
  cases <- list(list(calibrate_quantile, list()),
                list(calibrate_tolerance, step), list(calibrate_pair, step))
  for (cs in cases) {
    fun <- cs[[1]]
    set.seed(91)
    expect_warning(
      fit <- do.call(fun, c(list(x, conf = 0.9),
                            do.call(ui_mcmc, c(list(max_iter = 2,
                                                    min_step = 1e-6,
                                                    eta_init = 0.3 / s),
                                               cs[[2]])))),
      "did not converge: it stopped at max_iter = 2")
    expect_false(fit$converged)
    expect_identical(fit$iterations, 2L)
    expect_output(print(fit), "converged:        NO, stopped at max_iter = 2",
                  fixed = TRUE)
  }
  # with B * conf not whole, the warning says why the stop was unlikely
  set.seed(92)
  expect_warning(
    calibrate_quantile(x, method = "mcmc", conf = 0.9,
                       control = recursion_control(gain = 20, B = 15,
                                                   max_iter = 2,
                                                   n_samples = 100,
                                                   burn_in = 20, n_draws = 200,
                                                   eta_init = 0.3 / s)),
    "With B = 15 no coverage equals conf = 0.9 exactly")
})

test_that("a calibration that sinks to the smallest eta warns", {
  # Started at an almost flat posterior, the short chains barely move, their
  # intervals hold too little of the sample and eta is driven to the floor.
  x <- ui_data(60, "normal", seed = 6)
  set.seed(91)
  expect_warning(
    fit <- calibrate_tolerance(x, method = "mcmc", content = 0.9, conf = 0.9,
                               control = recursion_control(gain = 20, B = 20,
                                                           max_iter = 3,
                                                           eta_init = 0.01,
                                                           n_samples = 150,
                                                           burn_in = 50,
                                                           n_draws = 500)),
    "ended at the smallest learning rate the recursion allows")
  expect_identical(fit$eta_std, 1e-4)
})

test_that("verbose = TRUE prints the routine's lines, FALSE prints nothing", {
  x <- ui_data(60, "t3", seed = 7)
  for (fun in list(calibrate_quantile, calibrate_tolerance, calibrate_pair)) {
    set.seed(101)
    expect_silent(quiet <- ui_calibrate(fun, x, conf = 0.9))
    set.seed(101)
    out <- capture.output(loud <- ui_calibrate(
      fun, x, conf = 0.9, settings = ui_mcmc(verbose = TRUE)))
    expect_match(out[1], "^Calibrating on z = \\(x - ")
    expect_identical(out[-1], quiet$progress)
    expect_match(out[2], "^Iteration 1: eta = [0-9]+\\.[0-9]{4} \\| coverage = [0-9]\\.[0-9]{4}$")
    expect_identical(sum(grepl("^Iteration", out)), quiet$iterations)
    expect_identical(any(grepl("^Converged early at iteration", out)),
                     quiet$converged)
    expect_identical(loud$eta, quiet$eta)
    expect_identical(loud$interval, quiet$interval)
  }
})

test_that("a failing routine leaves no sink behind", {
  # The quantile routine calls `quantile` as found from the global
  # environment; one that fails there makes the routine fail mid-run.
  x <- ui_data(60, "normal", seed = 8)
  depth <- sink.number()
  with_global_quantile(function(...) stop("quantile failed"), {
    expect_error(ui_calibrate(calibrate_quantile, x, conf = 0.9),
                 "quantile failed")
  })
  expect_identical(sink.number(), depth)
  expect_output(print("still printing"), "still printing")
})
