# The results in other shapes: as.data.frame(what = ), tidy(), glance(),
# autoplot(), as_draws() and as.mcmc(). The conversions to suggested
# packages skip when the package is absent.

calibrations <- c("exact_quantile", "exact_tail", "exact_tolerance",
                  "exact_pair", "mcmc_quantile", "mcmc_tolerance")
all_results <- c(calibrations, "draws", "draws_pair")

test_that("as.data.frame(what = 'interval') is one row with the limits and the level", {
  fits <- result_fits()
  level_cols <- list(quantile = "tau", pair = c("tau_lower", "tau_upper"),
                     tolerance = "content")
  for (name in all_results) {
    fit <- fits[[name]]
    row <- as.data.frame(fit, what = "interval")
    expect_identical(nrow(row), 1L, info = name)
    expect_identical(c(row$lower, row$upper), fit$interval, info = name)
    expect_identical(row$conf, fit$conf, info = name)
    expect_identical(row$model, fit$model, info = name)
    expect_identical(row$method, fit$method, info = name)
    expect_identical(row$eta, fit$eta, info = name)
    expect_identical(row$n, fit$n, info = name)
    cols <- level_cols[[fit$model]]
    expect_true(all(cols %in% names(row)), info = name)
    levels <- if (fit$model == "tolerance") fit$content else fit$tau
    expect_identical(unname(unlist(row[cols])), levels, info = name)
  }
  # the interval is the default for calibrations, the draws for draws
  expect_identical(as.data.frame(fits$exact_pair),
                   as.data.frame(fits$exact_pair, what = "interval"))
  expect_identical(as.data.frame(fits$draws),
                   as.data.frame(fits$draws, what = "draws"))
  expect_identical(row.names(as.data.frame(fits$exact_quantile,
                                           row.names = "rivers")), "rivers")
})

test_that("as.data.frame(what = 'draws') holds the draws, one row each", {
  fits <- result_fits()
  for (name in all_results) {
    fit <- fits[[name]]
    d <- as.data.frame(fit, what = "draws")
    expected <- result_draws(fit)
    cols <- if (ncol(expected) == 1L) "q" else c("q_lower", "q_upper")
    expect_identical(names(d), c("draw", cols), info = name)
    expect_identical(d$draw, seq_len(nrow(expected)), info = name)
    expect_identical(unname(as.matrix(d[cols])), expected, info = name)
  }
})

test_that("as.data.frame(what = 'history') gives the recursion's path or the exact coverage curve", {
  fits <- result_fits()
  for (name in c("mcmc_quantile", "mcmc_tolerance")) {
    fit <- fits[[name]]
    h <- as.data.frame(fit, what = "history")
    expect_identical(names(h), c("iteration", "eta", "eta_std", "coverage"))
    expect_identical(nrow(h), fit$iterations + 1L, info = name)
    expect_identical(h$eta[nrow(h)], fit$eta, info = name)
    expect_identical(h$coverage[nrow(h) - 1L], fit$final_coverage,
                     info = name)
  }
  for (name in c("exact_quantile", "exact_tail", "exact_tolerance",
                 "exact_pair")) {
    fit <- fits[[name]]
    h <- as.data.frame(fit, what = "history")
    expect_identical(names(h), c("eta", "eta_std", "coverage"), info = name)
    expect_false(is.unsorted(h$eta, strictly = TRUE), info = name)
    expect_equal(h$eta * fit$scale, h$eta_std, info = name)
    # the calibrated eta is a step of the curve, with the fit's coverage
    at <- which(h$eta_std == fit$eta_std)
    expect_length(at, 1L)
    expect_identical(h$coverage[at], fit$coverage, info = name)
    # against a direct count over the covering sets
    sets <- fit$covering_sets
    direct <- vapply(h$eta_std, function(e) {
      length(unique(sets$resample[sets$lower <= e & e <= sets$upper]))
    }, 0) / length(fit$thresholds)
    expect_identical(h$coverage, direct, info = name)
  }
  # covering sets that reach down to 0: the share covering falls with eta
  h <- as.data.frame(fits$exact_quantile, what = "history")
  expect_false(is.unsorted(rev(h$coverage)))
})

test_that("as.data.frame(what = 'thresholds') is for the exact method only; bad choices are refused", {
  fits <- result_fits()
  fit <- fits$exact_tolerance
  th <- as.data.frame(fit, what = "thresholds")
  expect_identical(th$eta, fit$thresholds)
  expect_identical(mean(th$covers), fit$coverage)
  cases <- list(
    list(fit = fits$mcmc_quantile, what = "thresholds",
         msg = "`what` must be \"interval\", \"draws\" or \"history\" for a calibration by the \"mcmc\" method, which has no thresholds, not \"thresholds\"."),
    list(fit = fit, what = "chains",
         msg = "`what` must be one of \"interval\", \"draws\", \"history\", \"thresholds\", not \"chains\"."),
    list(fit = fits$draws, what = "history",
         msg = "`what` must be one of \"draws\", \"interval\", not \"history\"."),
    list(fit = fit, what = c("draws", "interval"),
         msg = "`what` must be one of \"interval\", \"draws\", \"history\", \"thresholds\", not c(\"draws\", \"interval\").")
  )
  for (cs in cases) {
    expect_error(as.data.frame(cs$fit, what = cs$what), cs$msg, fixed = TRUE,
                 info = cs$msg)
  }
})

test_that("tidy() and glance() use broom's column names", {
  skip_if_not_installed("generics")
  fits <- result_fits()
  for (name in all_results) {
    fit <- fits[[name]]
    td <- generics::tidy(fit)
    expect_identical(names(td), c("term", "estimate", "estimate.type",
                                  "conf.low", "conf.high", "conf.level",
                                  "method"),
                     info = name)
    expect_identical(nrow(td), 1L, info = name)
    expect_identical(c(td$conf.low, td$conf.high), fit$interval, info = name)
    expect_identical(td$conf.level, fit$conf, info = name)
    expect_identical(td$term, rownames(confint(fit)), info = name)
    # the estimate of one quantile is the sample quantile print() shows
    # (R's default definition) for a calibration and the posterior median
    # for draws, named as such; an interval for two quantiles together has
    # none
    if (fit$model != "quantile") {
      expect_identical(td$estimate, NA_real_, info = name)
      expect_identical(td$estimate.type, NA_character_, info = name)
    } else if (inherits(fit, "pelmark_calibration")) {
      expect_identical(td$estimate, stats::quantile(fit$data, fit$tau,
                                                    names = FALSE),
                       info = name)
      expect_identical(td$estimate.type, "sample quantile (type 7)",
                       info = name)
      expect_output(print(fit), sprintf("sample [^:]+: +%s \\(type 7",
                                        fmt(td$estimate)), info = name)
    } else {
      expect_identical(td$estimate, stats::median(fit$draws), info = name)
      expect_identical(td$estimate.type, "posterior median", info = name)
    }
    gl <- generics::glance(fit)
    expect_identical(nrow(gl), 1L, info = name)
    expect_identical(gl$nobs, fit$n, info = name)
    expect_identical(c(gl$eta, gl$eta.std), c(fit$eta, fit$eta_std),
                     info = name)
    expect_identical(gl$conf.level, fit$conf, info = name)
  }
  gl <- generics::glance(fits$exact_pair)
  expect_identical(c(gl$conf.work, gl$coverage, gl$outer.coverage),
                   c(fits$exact_pair$conf_work, fits$exact_pair$coverage,
                     fits$exact_pair$outer_coverage))
  expect_identical(gl$converged, NA)
  gl <- generics::glance(fits$mcmc_quantile)
  expect_identical(c(gl$converged, gl$iterations),
                   c(fits$mcmc_quantile$converged,
                     fits$mcmc_quantile$iterations))
  expect_identical(gl$coverage, fits$mcmc_quantile$final_coverage)
})

test_that("posterior::summarise_draws() of as_draws() matches the draws", {
  skip_if_not_installed("posterior")
  fits <- result_fits()
  for (name in all_results) {
    fit <- fits[[name]]
    d <- result_draws(fit)
    vars <- names(coef(fit))
    for (conv in list(posterior::as_draws, posterior::as_draws_df)) {
      dr <- conv(fit)
      expect_s3_class(dr, "draws_df")
      expect_identical(posterior::variables(dr), vars, info = name)
      expect_identical(posterior::ndraws(dr), nrow(d), info = name)
      expect_identical(posterior::nchains(dr), 1L, info = name)
    }
    s <- posterior::summarise_draws(posterior::as_draws(fit))
    expect_identical(s$variable, vars, info = name)
    s <- as.data.frame(lapply(s[-1], as.numeric))
    expect_equal(s$mean, unname(colMeans(d)), tolerance = 1e-12, info = name)
    expect_equal(s$median, apply(d, 2, stats::median), tolerance = 1e-12,
                 info = name)
    expect_equal(s$sd, apply(d, 2, stats::sd), tolerance = 1e-12,
                 info = name)
    expect_equal(cbind(s$q5, s$q95),
                 t(apply(d, 2, stats::quantile, c(0.05, 0.95),
                         names = FALSE)), tolerance = 1e-12, info = name)
  }
})

test_that("coda::as.mcmc() holds the draws, one column per quantile", {
  skip_if_not_installed("coda")
  fits <- result_fits()
  for (name in all_results) {
    fit <- fits[[name]]
    m <- coda::as.mcmc(fit)
    expect_s3_class(m, "mcmc")
    expect_identical(coda::varnames(m), names(coef(fit)), info = name)
    expect_identical(coda::niter(m), nrow(result_draws(fit)), info = name)
    expect_identical(unname(as.matrix(m)[, seq_along(coef(fit)),
                                         drop = FALSE]),
                     result_draws(fit), info = name)
  }
})

test_that("autoplot() returns a ggplot that builds, for each result and view", {
  skip_if_not_installed("ggplot2")
  fits <- result_fits()
  views <- c("interval", "posterior", "calibration")
  cases <- c(lapply(setdiff(all_results, calibrations),
                    function(n) list(name = n, what = NULL)),
             unlist(lapply(calibrations, function(n) {
               lapply(views, function(w) list(name = n, what = w))
             }), recursive = FALSE))
  for (cs in cases) {
    label <- paste(cs$name, if (is.null(cs$what)) "default" else cs$what)
    fit <- fits[[cs$name]]
    p <- if (is.null(cs$what)) ggplot2::autoplot(fit) else
      ggplot2::autoplot(fit, what = cs$what)
    expect_s3_class(p, "ggplot")
    built <- ggplot2::ggplot_build(p)
    # the posterior view draws the interval as vertical lines
    if (identical(cs$what, "posterior") || is.null(cs$what)) {
      lines <- unlist(lapply(built$data, function(l) l$xintercept))
      expect_true(all(fit$interval %in% lines), info = label)
    }
  }
  # the classical interval is drawn beside a calibration's posterior
  fit <- fits$exact_tolerance
  built <- ggplot2::ggplot_build(ggplot2::autoplot(fit, what = "posterior"))
  lines <- unlist(lapply(built$data, function(l) l$xintercept))
  expect_true(all(unname(classical_tolerance(fit$data, 0.6, 0.9)) %in% lines))
  expect_error(ggplot2::autoplot(fit, what = "trace"),
               paste0("`what` must be one of \"interval\", \"posterior\", ",
                      "\"calibration\", not \"trace\"."), fixed = TRUE)
})

test_that("a calibration passed as eta carries its levels and conf to the draws", {
  fits <- result_fits()
  cases <- list(
    list(fit = fits$exact_tail, fun = gibbs_quantile),
    list(fit = fits$mcmc_quantile, fun = gibbs_quantile),
    list(fit = fits$exact_pair, fun = gibbs_quantile_pair),
    list(fit = fits$exact_tolerance, fun = gibbs_quantile_pair))
  for (cs in cases) {
    label <- paste(cs$fit$model, cs$fit$method)
    fit <- cs$fit
    a <- with_seed(3, cs$fun(fit$data, eta = fit, n_samples = 300))
    b <- with_seed(3, cs$fun(fit$data, tau = fit$tau, eta = fit$eta,
                             conf = fit$conf, n_samples = 300))
    expect_identical(a$draws, b$draws, info = label)
    expect_identical(a$interval, b$interval, info = label)
    expect_identical(a$conf, fit$conf, info = label)
    # given again, tau and conf must agree with the calibration's
    same <- with_seed(3, cs$fun(fit$data, tau = fit$tau, eta = fit,
                                conf = fit$conf, n_samples = 300))
    expect_identical(same$interval, a$interval, info = label)
  }
  refusals <- list(
    list(call = quote(gibbs_quantile(x, eta = fits$exact_tail, conf = 0.95)),
         msg = "`conf` must be missing or the calibration's conf 0.9 (its eta was calibrated for that level), not 0.95."),
    list(call = quote(gibbs_quantile(x, eta = fits$exact_tail, tau = 0.5)),
         msg = "`tau` must be missing or the calibration's 0.9, not 0.5."),
    list(call = quote(gibbs_quantile(x, eta = fits$exact_pair)),
         msg = "`eta` must be a single positive finite number or a calibration of model \"quantile\", not a calibration of model \"pair\"."),
    list(call = quote(gibbs_quantile_pair(x, eta = fits$exact_quantile)),
         msg = "`eta` must be a single positive finite number or a calibration of model \"pair\" or \"tolerance\", not a calibration of model \"quantile\".")
  )
  x <- fits$exact_tail$data
  for (cs in refusals) {
    expect_error(eval(cs$call), cs$msg, fixed = TRUE, info = cs$msg)
  }
})

test_that("confint() at another level says why it is refused", {
  fit <- result_fits()$exact_quantile
  expect_error(confint(fit, level = 0.95),
               paste0("`level` must be missing or the calibrated conf 0.9, ",
                      "not 0.95: the learning rate was calibrated for a 90% ",
                      "interval and says nothing about the coverage at ",
                      "another level. Calibrate again with `conf = 0.95` ",
                      "for that level."), fixed = TRUE)
  expect_error(confint(fit, level = "high"), "not \"high\": the learning rate",
               fixed = TRUE)
  expect_identical(confint(fit, level = 0.9), confint(fit))
})

test_that("tidy() and glance() of several levels give one row per level, as the single fits do", {
  skip_if_not_installed("generics")
  x <- ui_data(60, "exponential", seed = 5)
  set.seed(8)
  fits <- calibrate_quantile(x, tau = c(0.25, 0.75), conf = 0.9,
                             control = exact_control(B = 60, correct = FALSE,
                                                     n_draws = 100))
  td <- generics::tidy(fits)
  gl <- generics::glance(fits)
  expect_identical(nrow(td), 2L)
  expect_identical(nrow(gl), 2L)
  for (j in 1:2) {
    expect_identical(td[j, ], generics::tidy(fits[[j]]), ignore_attr = TRUE,
                     info = paste("level", j))
    expect_identical(gl[j, ], generics::glance(fits[[j]]), ignore_attr = TRUE,
                     info = paste("level", j))
  }
})
