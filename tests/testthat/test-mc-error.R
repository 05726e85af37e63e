# The Monte Carlo error of the limits: an estimate drawn from a stream of
# its own, so that it changes neither the calibration nor the caller's
# stream, with one value per reported limit.

mc_cases <- list(
  list(info = "median", fit = function(x) calibrate_quantile(x, control = exact_control(B = 200, n_outer = 20, n_inner = 40))),
  list(info = "upper bound", side = "upper", fit = function(x) calibrate_quantile(x, tau = 0.8, side = "upper", control = exact_control(B = 200, n_outer = 40, n_inner = 100))),
  list(info = "lower tolerance limit", side = "lower", fit = function(x) calibrate_tolerance(x, content = 0.8, conf = 0.9, side = "lower", control = exact_control(B = 200, n_outer = 20, n_inner = 40))),
  list(info = "tolerance, smoothed", fit = function(x) calibrate_tolerance(x, content = 0.8, conf = 0.9, control = exact_control(B = 200, n_outer = 20, n_inner = 40))),
  list(info = "pair", fit = function(x) calibrate_pair(x, control = exact_control(B = 200, n_outer = 40, n_inner = 100))),
  list(info = "counts on a lattice", data = function() stats::rpois(60, 4), fit = function(x) calibrate_quantile(x, tau = 0.7, control = exact_control(B = 200, n_outer = 20, n_inner = 40))),
  list(info = "uncorrected", fit = function(x) calibrate_quantile(x, control = exact_control(B = 200, correct = FALSE)))
)

test_that("the Monte Carlo error changes neither the calibration nor the caller's stream", {
  for (case in mc_cases) {
    x <- with_seed(7, if (is.null(case$data)) stats::rexp(60) else case$data())
    set.seed(11)
    fit <- case$fit(x)
    after <- rng_state()
    undo <- swap_binding(asNamespace("pelmark"), "mc_limit_sd",
                         function(...) c(lower = NA_real_, upper = NA_real_))
    set.seed(11)
    plain <- case$fit(x)
    plain_after <- rng_state()
    undo()
    expect_identical(fit$interval, plain$interval, info = case$info)
    expect_identical(fit$draws, plain$draws, info = case$info)
    expect_identical(after, plain_after, info = case$info)
    # the calibrated limits, or (two-sided quantile intervals) limits moved
    # to its rank bounds, whose Monte Carlo error is 0
    expect_true(fit$fallback %in% c("none", "rank bounds"), info = case$info)
    sd <- fit$mc_sd
    expect_named(sd, c("lower", "upper"), info = case$info)
    open <- switch(if (is.null(case$side)) "two.sided" else case$side,
                   two.sided = integer(), upper = 1L, lower = 2L)
    expect_true(all(is.na(sd[open])), info = case$info)
    expect_true(all(is.finite(sd[-c(open, 3L)]) & sd[-c(open, 3L)] >= 0),
                info = case$info)
  }
})

test_that("the estimate restores another generator and a session without a stream", {
  x <- fixed_sample(40)
  old <- rng_state()
  on.exit(if (is.null(old)) rm(".Random.seed", envir = globalenv()) else
    assign(".Random.seed", old, envir = globalenv()))
  RNGkind("L'Ecuyer-CMRG")
  set.seed(3)
  fit <- calibrate_quantile(x, control = exact_control(B = 100, correct = FALSE))
  expect_identical(RNGkind()[1L], "L'Ecuyer-CMRG")
  expect_true(is.finite(fit$mc_sd[["upper"]]))
  # the helper alone: no stream before, none after
  rm(".Random.seed", envir = globalenv())
  v <- with_own_stream(1L, stats::runif(1))
  expect_false(exists(".Random.seed", envir = globalenv()))
  expect_identical(v, with_own_stream(1L, stats::runif(1)))
})

test_that("the replicates' learning rates are the order statistics of resampled thresholds", {
  # one covering set [0, threshold] per resample: the quick path must give
  # what the general count of sets gives on the same replicates
  B <- 300L
  sets <- data.frame(resample = seq_len(B), lower = 0,
                     upper = sort(fixed_sample(B, 5, stats::runif)))
  conf_work <- c(0.9, 0.95, 0.99)
  quick <- with_own_stream(9L, mc_rates(sets, B, conf_work))
  general <- with_own_stream(9L, vapply(conf_work, function(cw) {
    pick <- sample.int(B, B, replace = TRUE)
    eta_with_count(sets[pick, c("lower", "upper")], required_count(cw, B))
  }, 0))
  expect_equal(quick, general)
  # and their spread is the order statistic's: the 0.05-quantile of B
  # uniforms has standard deviation sqrt(0.05 * 0.95 / B)
  many <- with_own_stream(2L, mc_rates(sets, B, rep(0.95, 400)))
  expect_equal(stats::sd(many), sqrt(0.05 * 0.95 / B), tolerance = 0.35)
})

test_that("a classical interval in place of the calibrated one has no Monte Carlo error", {
  set.seed(1)
  fit <- calibrate_quantile(fixed_sample(30), control = exact_control(B = 100, correct = FALSE))
  expect_true(is.finite(fit$mc_sd[["lower"]]))
  out <- take_classical(fit)
  expect_null(out$mc_sd)
  expect_identical(out$calibrated_interval, fit$interval)
})

test_that("print says when a limit moves with the seed by more than 2% of the length", {
  fit <- result_fits()$exact_quantile
  len <- diff(fit$interval)
  cases <- list(
    list(info = "steady", sd = c(0.01, 0.015) * len, note = FALSE),
    list(info = "one end unsteady", sd = c(0.005, 0.05) * len, note = TRUE),
    list(info = "upper end not estimated", sd = c(0.03 * len, NA), note = TRUE),
    list(info = "neither end estimated", sd = c(NA, NA), note = FALSE),
    list(info = "no estimate", sd = NULL, note = FALSE)
  )
  for (case in cases) {
    f <- if (is.null(case$sd)) { fit$mc_sd <- NULL; fit } else with_mc_sd(fit, case$sd)
    out <- capture.output(print(f))
    expect_identical(any(grepl("moves with the seed", out)), case$note,
                     info = case$info)
  }
  shown <- capture.output(print(with_mc_sd(fit, c(0.005, 0.05) * len)))
  expect_true(any(grepl("by about 5% of the length", shown, fixed = TRUE)))
  expect_true(any(grepl("exact_control(", shown, fixed = TRUE)))
})

test_that("the limits at several learning rates are the limits at each", {
  ns <- asNamespace("pelmark")
  z <- sort(ui_std(ui_data(300, "exponential", seed = 4))$z)
  etas <- c(1e-3, 0.4, 1, 9, 300)
  runs <- list(
    list(levels = 0.5, side = "two.sided"),
    list(levels = 0.95, side = "upper"),
    list(levels = 0.1, side = "lower"),
    list(levels = c(0.05, 0.95), side = "two.sided")
  )
  supports <- list(c(-Inf, Inf), c(min(z) - 0.5, max(z) + 1))
  for (r in runs) for (support in supports) {
    info <- paste(paste(r$levels, collapse = "/"), r$side, support[1L])
    # each eta on its own: the interval routine, or the bound's quantile
    want <- vapply(etas, function(e) {
      if (r$side == "two.sided") {
        return(unname(ns$exact_interval_cpp(z, numeric(), r$levels, e, 0.9,
                                            support)[1:2]))
      }
      p <- if (r$side == "upper") 0.9 else 1 - 0.9
      q <- ns$exact_quantile_cpp(z, numeric(), r$levels, e, p, 0L, support)
      if (r$side == "upper") c(support[1L], q) else c(q, support[2L])
    }, numeric(2))
    expect_identical(ns$exact_limits_at_cpp(z, r$levels, etas, 0.9,
                                            ns$side_code(r$side), support),
                     want, info = info)
  }
  refused <- list(
    list(tau = c(0.1, 0.9), eta = 1, side = 1L, error = "one level"),
    list(tau = 0.5, eta = c(1, -1), side = 0L, error = "`eta`"),
    list(tau = 0.5, eta = 1, side = 3L, error = "`side`")
  )
  for (r in refused) {
    expect_error(ns$exact_limits_at_cpp(z, r$tau, r$eta, 0.9, r$side),
                 r$error, fixed = TRUE, info = r$error)
  }
})
