# The two methods of the calibrations: the exact one (thresholds on fixed
# resamples, the level corrected by the iterated bootstrap) and the chains'
# recursion ("mcmc"), which must give what it gave before the exact method
# existed.

x60 <- ui_data(60, "exponential", seed = 12)
exact_small <- list(B = 200, n_outer = 20, n_inner = 40, n_draws = 500)

# The small settings above, some of them replaced, as a control.
small_control <- function(...) {
  do.call(exact_control, utils::modifyList(exact_small, list(...)))
}

exact_cases <- list(
  quantile = list(fun = calibrate_quantile, args = list(tau = 0.8, conf = 0.9),
                  levels = 0.8),
  tolerance = list(fun = calibrate_tolerance,
                   args = list(content = 0.8, conf = 0.9),
                   levels = c(0.1, 0.9)),
  pair = list(fun = calibrate_pair,
              args = list(tau = c(0.25, 0.75), conf = 0.9),
              levels = c(0.25, 0.75))
)

exact_fit <- function(case, seed, ..., control = small_control()) {
  set.seed(seed)
  do.call(case$fun, c(list(x60), case$args, list(...),
                      list(control = control)))
}

test_that("the exact method is the default, with the correction and B = 1000", {
  for (model in names(exact_cases)) {
    case <- exact_cases[[model]]
    fit <- suppressWarnings(
      exact_fit(case, 1, control = exact_control(n_outer = 10, n_inner = 20)))
    expect_identical(fit$method, "exact", info = model)
    expect_true(fit$correct, info = model)
    expect_identical(fit$settings$B, 1000L, info = model)
    expect_length(fit$thresholds, 1000L)
    expect_gte(fit$conf_work, fit$conf)
    expect_output(print(fit), "method: +calibrated Gibbs posterior; exact posteriors, level corrected")
  }
  # the chains' method resolves B to its own default of 100 and runs no
  # correction
  set.seed(2)
  fit <- suppressWarnings(
    calibrate_quantile(x60, conf = 0.9, method = "mcmc",
                       control = recursion_control(max_iter = 1, n_samples = 50,
                                                   burn_in = 10, n_draws = 100)))
  expect_identical(fit$method, "mcmc")
  expect_false(fit$correct)
  expect_identical(fit$settings$B, 100L)
  expect_identical(fit$conf_work, fit$conf)
})

test_that("an exact calibration is an order statistic of its thresholds, and its interval and draws are the exact posterior's at that eta", {
  s <- ui_std(x60)
  for (model in names(exact_cases)) {
    case <- exact_cases[[model]]
    # fallback "none": the calibrated interval itself, which the default's
    # rank bounds may move (test-rank-bounds.R)
    fit <- exact_fit(case, 3, fallback = "none",
                     control = small_control(correct = FALSE))
    again <- exact_fit(case, 3, fallback = "none",
                       control = small_control(correct = FALSE))
    expect_identical(again, fit, info = model)
    expect_identical(fit$conf_work, 0.9, info = model)
    expect_null(fit$outer_coverage, info = model)
    B <- exact_small$B
    # the largest eta held by a share conf: the 180th largest threshold
    t <- sort(fit$thresholds_std, decreasing = TRUE)
    expect_identical(fit$eta_std, t[180], info = model)
    expect_lt(t[181], t[180])
    expect_identical(fit$coverage, mean(fit$thresholds_std >= fit$eta_std),
                     info = model)
    expect_gte(fit$coverage, 0.9)
    # just above eta*, fewer than 180 resamples cover
    expect_lt(mean(fit$thresholds_std >= fit$eta_std * (1 + 1e-9)), 0.9)
    expect_equal(fit$eta, fit$eta_std / s$scale, tolerance = 1e-15)
    limits <- pelmark:::exact_interval_cpp(s$z, numeric(), case$levels,
                                           fit$eta_std, 0.9)
    expect_equal(fit$interval, s$center + s$scale * unname(limits[1:2]),
                 tolerance = 1e-14, info = model)
    # the draws: iid from the exact posterior at eta* (one margin tested)
    d <- as.matrix(fit$draws)
    expect_identical(nrow(d), 500L, info = model)
    margin <- if (ncol(d) == 2L) 1L else 0L
    cdf <- function(q) pelmark:::exact_cdf_cpp(s$z, numeric(), case$levels,
                                               fit$eta_std, q, margin)
    p <- suppressWarnings(stats::ks.test((d[, 1] - s$center) / s$scale,
                                         cdf)$p.value)
    expect_gt(p, 0.001)
    th <- as.data.frame(fit, what = "thresholds")
    expect_identical(nrow(th), as.integer(B))
    expect_identical(mean(th$covers), fit$coverage)
  }
})

test_that("the correction shares the data's thresholds and records a working level it can justify", {
  # On the plain bootstrap the corrected and the uncorrected calibrations
  # draw the data's resamples first and share them (the smoothed bootstrap,
  # tolerance intervals' default, draws its own after the correction).
  for (model in names(exact_cases)) {
    case <- exact_cases[[model]]
    plain <- exact_fit(case, 4, bootstrap = "plain",
                       control = small_control(correct = FALSE))
    fit <- exact_fit(case, 4, bootstrap = "plain")
    expect_identical(fit$thresholds_std, plain$thresholds_std, info = model)
    curve <- fit$correction$outer_curve
    # working levels are the shares k / n_inner from the one conf needs
    expect_equal(curve$conf_work, (36:40) / 40, info = model)
    expect_gte(fit$conf_work, 0.9)
    expect_identical(fit$outer_coverage,
                     curve$coverage[curve$conf_work == fit$conf_work])
    if (fit$correction$reached) {
      expect_gte(fit$outer_coverage, 0.9)
      expect_true(all(curve$coverage[curve$conf_work < fit$conf_work] < 0.9),
                  info = model)
    }
    # a higher working level asks more resamples to cover: a smaller eta
    expect_lte(fit$eta_std, plain$eta_std)
    t <- sort(fit$thresholds_std, decreasing = TRUE)
    need <- ceiling(fit$conf_work * exact_small$B - 1e-9)
    expect_identical(fit$eta_std, t[need], info = model)
  }
})

test_that("the outer coverage of the correction is what the outer resamples' intervals show", {
  # Replays the random numbers of a corrected quantile calibration and
  # scores each outer resample's interval directly against the data's
  # target, at every working level.
  n <- length(x60)
  s <- ui_std(x60)
  z <- s$z
  set.seed(5)
  warned <- character()
  fit <- withCallingHandlers(
    calibrate_quantile(x60, tau = 0.8, conf = 0.9,
                       control = exact_control(B = 50, n_outer = 15,
                                               n_inner = 30, n_draws = 10)),
    warning = function(w) {
      warned <<- c(warned, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  set.seed(5)
  # the routines' resample stream: the data's 50 resamples come first (the
  # calibration seeds one stream for them and another for the correction)
  invisible(pelmark:::exact_uniforms_cpp(n * 50))
  u_all <- pelmark:::exact_uniforms_cpp(n * 15 * 31)
  used <- 0
  next_idx <- function() {
    u <- u_all[used + seq_len(n)]
    used <<- used + n
    floor(n * u) + 1
  }
  theta <- pelmark:::exact_quantile_cpp(z, numeric(), 0.8, 1, 0.5, 0L)
  ks <- 27:30
  covered <- matrix(NA, 15, length(ks))
  values <- sort(unique(z))
  threshold <- function(v, target) {
    pelmark:::exact_thresholds_given_cpp(
      values, list(tabulate(match(v, values), length(values))), "quantile",
      0.8, 0.9, target, numeric(), c(1e-4, 1e5), 4, FALSE)$eta_b
  }
  for (b in 1:15) {
    zb <- z[next_idx()]
    target_b <- pelmark:::exact_quantile_cpp(zb, numeric(), 0.8, 1, 0.5, 0L)
    # the outer resample's own threshold against the data's target; its
    # inner resamples are drawn until 30 - 27 + 1 = 4 stop short of it
    t_b <- threshold(zb, theta)
    if (t_b == 0 || is.infinite(t_b)) {
      # covered at no eta, or up to the grid's top: no inner resample needed
      covered[b, ] <- t_b > 0
      next
    }
    eta_b <- numeric()
    while (length(eta_b) < 30 && sum(eta_b < t_b) < 4) {
      eta_b <- c(eta_b, threshold(zb[next_idx()], target_b))
    }
    if (length(eta_b) < 30) {
      # four inner thresholds lie below t_b, so the 27th largest or any
      # later one does too, where the outer interval still covers
      covered[b, ] <- TRUE
      next
    }
    eta_k <- sort(eta_b, decreasing = TRUE)[ks]
    covered[b, ] <- vapply(eta_k, function(e) {
      if (e <= 0) return(FALSE)
      iv <- pelmark:::exact_interval_cpp(zb, numeric(), 0.8, min(e, 1e5), 0.9)
      iv[["lower"]] <= theta && theta <= iv[["upper"]]
    }, TRUE)
  }
  expect_identical(fit$correction$outer_curve$coverage,
                   unname(colSums(covered)) / 15)
  # short of conf even at the working level 1: the result says so, and so
  # does a warning
  expect_identical(fit$correction$reached, any(colSums(covered) / 15 >= 0.9))
  expect_identical(length(warned) == 1L, !fit$correction$reached)
  if (length(warned)) {
    expect_match(warned, "reached an outer coverage of only")
  }
})

test_that("method = \"mcmc\" with the earlier settings gives the earlier results bit for bit", {
  before <- readRDS(test_path("fixtures", "mcmc-before-exact.rds"))
  # the fixture keeps the calls as they were made, with the recursion's
  # settings as arguments: they go into recursion_control(), where three
  # of them have new names
  renamed <- c(tol = "min_step", w = "slice_width", m = "slice_max_steps")
  as_call <- function(args) {
    data <- names(args) %in% c("x", "tau", "content", "conf")
    settings <- args[!data]
    hit <- names(settings) %in% names(renamed)
    names(settings)[hit] <- renamed[names(settings)[hit]]
    c(args[data], list(method = "mcmc",
                       control = do.call(recursion_control, settings)))
  }
  for (model in names(before)) {
    b <- before[[model]]
    set.seed(2024)
    fit <- suppressWarnings(do.call(b$call$fun, as_call(b$call$args)))
    now <- unclass(fit)[names(b$result)]
    expect_identical(now, b$result, info = model)
    expect_identical(.Random.seed, b$seed, info = model)
  }
})

test_that("bad methods and settings are refused before any random number is drawn", {
  bad <- list(
    list(a = list(method = "bayes"),
         m = "`method` must be one of \"exact\", \"mcmc\", not \"bayes\"."),
    # the level correction needs the exact method's control
    list(a = list(method = "mcmc", control = exact_control(correct = TRUE)),
         m = "`control` must be the result of recursion_control() with method = \"mcmc\", not one made by exact_control()."),
    list(a = list(control = recursion_control()),
         m = "`control` must be the result of exact_control() with method = \"exact\", not one made by recursion_control()."),
    # a plain list was never checked, so it is refused
    list(a = list(control = list(B = 100)),
         m = "`control` must be NULL or the result of exact_control() (method = \"exact\"), not a list of length 1."),
    # a setting given as an argument, as before the controls, names its
    # control
    list(a = list(n_outer = 10),
         m = "`n_outer` must be given in `control = exact_control(n_outer = ...)`, not as an argument of calibrate_"),
    list(a = list(x = c(1, 2, Inf)),
         m = "`x` must")
  )
  set.seed(9)
  seed <- .Random.seed
  for (fun in list(calibrate_quantile, calibrate_tolerance, calibrate_pair)) {
    for (b in bad) {
      args <- utils::modifyList(list(x = x60, conf = 0.9), b$a)
      expect_error(do.call(fun, args), b$m, fixed = TRUE, info = b$m)
      expect_identical(.Random.seed, seed, info = b$m)
    }
  }
})

test_that("summary and plot of an exact fit show the levels and the thresholds", {
  fit <- without_shortfall(exact_fit(exact_cases$tolerance, 6))
  out <- capture.output(print(summary(fit)))
  expect_true(any(grepl("method:           calibrated Gibbs posterior; exact posteriors, level corrected by the iterated bootstrap (20 x 40 resamples)", out, fixed = TRUE)))
  expect_true(any(grepl(sprintf("working level %s (the share of resamples that must cover), chosen so that %s of",
                                format(fit$conf_work),
                                format(fit$outer_coverage)), out,
                        fixed = TRUE)))
  plain <- exact_fit(exact_cases$tolerance, 6,
                     control = small_control(correct = FALSE))
  expect_output(print(summary(plain)), "level: +0.9, not corrected")
  expect_output(print(plain), "method: +calibrated Gibbs posterior; exact posteriors, no level correction")
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  before <- graphics::par(c("mfrow", "mar"))
  plot(fit)
  expect_identical(graphics::par(c("mfrow", "mar")), before)
  grDevices::dev.off()
  expect_gt(file.size(file), 1000)
})

test_that("coverage_study() runs either method on the same data sets", {
  skip_if_no_study_packages()
  args <- list(n = 40, model = "quantile", conf = 0.9, reps = 2, seed = 3,
               methods = "calibrated")
  ex <- do.call(coverage_study, c(args, list(
    control = exact_control(B = 100, n_outer = 10, n_inner = 20,
                            n_draws = 50))))
  expect_identical(names(ex$settings),
                   c("B", "correct", "n_outer", "n_inner", "n_draws",
                     "verbose", "rank_bins", "correction_size"))
  expect_identical(ex$settings$n_outer, 10L)
  r <- ex$replicates
  expect_true(all(is.finite(r$eta)) && all(is.na(r$converged)))
  mc <- do.call(coverage_study, c(args, list(method = "mcmc",
                                             control = study_fast)))
  expect_true(all(!is.na(mc$replicates$converged)))
  expect_identical(mc$settings$max_iter, study_fast$max_iter)
  expect_error(do.call(coverage_study, c(args, list(control = study_fast))),
               "`control` must be the result of exact_control() with method = \"exact\", not one made by recursion_control().",
               fixed = TRUE)
})

test_that("the chains' recursion starts at the exact calibration, with the gain scaled to it", {
  for (model in names(exact_cases)) {
    case <- exact_cases[[model]]
    # the chains' start is the uncorrected exact calibration on the plain
    # bootstrap, whatever the exact method's default bootstrap
    set.seed(8)
    plain <- do.call(case$fun, c(list(x60), case$args,
                                 list(bootstrap = "plain",
                                      control = exact_control(
                                        correct = FALSE, n_draws = 10))))
    set.seed(8)
    fit <- suppressWarnings(do.call(case$fun, c(list(x60), case$args, list(
      method = "mcmc", control = recursion_control(
        B = 20, max_iter = 3, n_samples = 100, burn_in = 20,
        n_draws = 100)))))
    expect_identical(fit$eta_history_std[1], plain$eta_std, info = model)
    expect_identical(fit$settings$gain, plain$eta_std, info = model)
    expect_equal(fit$settings$eta_init, plain$eta, tolerance = 1e-15)
    # a given gain is kept as given
    set.seed(8)
    fit20 <- suppressWarnings(do.call(case$fun, c(list(x60), case$args, list(
      method = "mcmc", control = recursion_control(
        gain = 20, B = 20, max_iter = 1, n_samples = 100, burn_in = 20,
        n_draws = 100)))))
    expect_identical(fit20$settings$gain, 20)
  }
  expect_error(calibrate_quantile(x60, method = "mcmc",
                                  control = recursion_control(
                                    eta_init = "pilot")),
               "`eta_init` must be \"exact\", NULL or a single positive finite number, not \"pilot\".",
               fixed = TRUE)
})

test_that("sets that start above 0 are searched from their upper ends, with the thresholds and eta of the full scan", {
  # At extreme levels a covering set is an interval [lo, hi] with lo > 0
  # (as eta -> 0 the posterior leaves too little mass on one side of the
  # target). The default takes it as (0, hi] and brackets hi alone; its
  # downward steps are capped at one scan step, since doubled steps can jump
  # from above hi to below lo and record no covered eta at all.
  ns <- asNamespace("pelmark")
  g <- ns$exact_grid_defaults
  cases <- list(
    list(shape = "exponential", seed = 1, tau = 0.99, side = "two.sided",
         info = "0.99-quantile"),
    list(shape = "t3", seed = 1, tau = 0.01, side = "two.sided",
         info = "0.01-quantile"),
    list(shape = "exponential", seed = 2, tau = 0.03, side = "upper",
         info = "upper bound of the 0.03-quantile")
  )
  for (case in cases) {
    z <- sort(ui_std(ui_data(1000, case$shape, seed = case$seed))$z)
    expect_false(ns$exact_sets_from_zero("quantile", case$tau, 0.95,
                                         case$side), info = case$info)
    expect_false(ns$exact_uses_scan("quantile", case$tau, 0.95, case$side),
                 info = case$info)
    target <- ns$exact_score_target(z, "quantile", case$tau, case$side)
    run <- function(scan, descent) {
      set.seed(4)
      ns$exact_thresholds_quantile_cpp(
        z, case$tau, 0.95, 200L, target, g$eta_range,
        if (scan) g$scan_step else g$bracket_step, numeric(), scan,
        ns$side_code(case$side), NULL, 0L, descent)
    }
    scanned <- run(TRUE, 0)
    default <- run(FALSE, ns$exact_descent_step("quantile", case$tau, 0.95,
                                                case$side))
    expect_identical(default$sets$lower, rep(0, 200), info = case$info)
    expect_true(all(scanned$sets$lower > 0), info = case$info)
    expect_equal(default$eta_b, scanned$eta_b, tolerance = 1e-8,
                 info = case$info)
    expect_equal(default$eta, scanned$eta, tolerance = 1e-8, info = case$info)
    # the lower ends the default leaves out lie far below the calibrated eta
    expect_lt(max(scanned$sets$lower), scanned$eta / 100)
    if (case$side == "two.sided") {
      # the fixture: brackets that double their steps downward miss sets
      uncapped <- run(FALSE, 0)
      expect_gt(sum(uncapped$eta_b == 0), 0)
    }
  }
  # the default calibration reports sets from 0
  x <- ui_data(400, "normal", seed = 24)
  set.seed(10)
  fit <- calibrate_quantile(x, tau = 0.99,
                            control = exact_control(B = 200, correct = FALSE,
                                                    n_draws = 10))
  expect_false(fit$scan)
  expect_identical(fit$covering_sets$lower, rep(0, 200))
  expect_true(all(fit$thresholds > 0))
})

test_that("the resamples drawn again from the same seed are scored at any eta with their lower ends", {
  ns <- asNamespace("pelmark")
  g <- ns$exact_grid_defaults
  z <- sort(ui_std(ui_data(1000, "exponential", seed = 1))$z)
  target <- ns$exact_score_target(z, "quantile", 0.99)
  set.seed(4)
  scanned <- ns$exact_thresholds_quantile_cpp(
    z, 0.99, 0.95, 200L, target, g$eta_range, g$scan_step, numeric(), TRUE)
  sets <- scanned$sets
  # among the lower ends (where sets taken from 0 would all hold eta), at
  # the calibrated eta and among the upper ends
  etas <- c(stats::median(sets$lower), scanned$eta, stats::median(sets$upper))
  for (eta in etas) {
    set.seed(4)
    held <- ns$exact_coverage_quantile_cpp(z, 0.99, 0.95, 200L, target, eta)
    expect_identical(held, sum(sets$lower <= eta & eta <= sets$upper),
                     info = format(eta))
  }
  expect_lt(sum(sets$lower <= etas[1]), 200)
  refused <- list(
    list(call = quote(ns$exact_coverage_quantile_cpp(
      seq_len(ns$exact_lazy_min_size), 0.99, 0.95, 10L, 0, 1)),
      msg = "fewer than 20000 values", info = "resamples drawn on demand"),
    list(call = quote(ns$exact_coverage_quantile_cpp(z, 0.99, 0.95, 10L,
                                                     target, 0)),
      msg = "`eta` must be a finite positive number", info = "eta 0")
  )
  for (case in refused) {
    expect_error(eval(case$call), case$msg, fixed = TRUE, info = case$info)
  }
})

test_that("where the resamples drawn again cover less than their sets from 0 claim, the calibration is the scanned one", {
  x <- ui_data(400, "normal", seed = 24)
  ctl <- exact_control(B = 200, n_outer = 10, n_inner = 50, n_draws = 10)
  run <- function() {
    set.seed(10)
    fit <- suppressWarnings(calibrate_quantile(x, tau = 0.99, control = ctl))
    list(fit = fit, seed = .Random.seed)
  }
  plain <- run()
  expect_false(plain$fit$scan)
  # the check draws its resamples again and gives the state back: a check
  # that draws nothing and passes leaves the same calibration and state
  unchecked <- with_namespace_binding("exact_coverage_quantile_cpp",
                                      function(...) 200L, run())
  expect_identical(unchecked$fit$eta_std, plain$fit$eta_std)
  expect_identical(unchecked$seed, plain$seed)
  # a check that finds too few covering resamples: the calibration is run
  # again with the scan, from the same random numbers
  tripped <- with_namespace_binding("exact_coverage_quantile_cpp",
                                    function(...) 0L, run())
  scanned <- with_namespace_binding("exact_uses_scan", function(...) TRUE,
                                    run())
  expect_true(tripped$fit$scan)
  expect_true(any(tripped$fit$covering_sets$lower > 0))
  for (field in c("eta_std", "interval", "covering_sets", "conf_work")) {
    expect_identical(tripped$fit[[field]], scanned$fit[[field]], info = field)
  }
  expect_identical(tripped$seed, scanned$seed)
})
