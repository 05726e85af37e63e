# The user functions are the compiled routines run on the standardized data,
# with results mapped back: under the same seed they give exactly what the
# routines give.

test_that("posterior draws are the routines' draws mapped to the data scale", {
  x <- ui_data(40, "exponential")
  s <- ui_std(x)

  set.seed(11)
  post <- gibbs_quantile(x, method = "mcmc", tau = 0.3, eta = 2, n_samples = 300, burn_in = 50,
                         w = 0.8, m = 5, start = 1, lower_bound = 0.1)
  set.seed(11)
  raw <- pelmark:::slice_sample_1d_cpp((1 - s$center) / s$scale, s$z, 0.3,
                                       2 * s$scale, 0.8, 5L, 350L,
                                       (0.1 - s$center) / s$scale, Inf)
  expect_identical(post$draws, s$center + s$scale * raw[51:350])
  expect_true(all(post$draws >= 0.1))
  expect_equal(post$interval,
               unname(stats::quantile(post$draws, c(0.025, 0.975))))

  set.seed(12)
  pair <- gibbs_quantile_pair(x, method = "mcmc", tau = c(0.1, 0.8), eta = 3, conf = 0.9,
                              n_samples = 400, burn_in = 100)
  set.seed(12)
  raw <- pelmark:::sample_joint_quantile_cpp(s$z, 0.1, 0.8, 3 * s$scale,
                                             400L, 100L,
                                             pelmark:::default_proposal_sd(s$z, c(0.1, 0.8)))
  expect_identical(unname(pair$draws), s$center + s$scale * raw)
  ci <- compute_two_sided_interval(raw[, 1], raw[, 2], 0.9)
  expect_identical(pair$interval,
                   s$center + s$scale * c(ci$lower, ci$upper))
})

test_that("coverage functions repeat the routines' pilot, resamples and coverage", {
  x <- ui_data(50, "t3")
  s <- ui_std(x)
  n <- length(s$z)
  resamples <- function(B) {
    matrix(s$z[floor(stats::runif(n * B) * n) + 1], n, B)
  }

  set.seed(21)
  got <- coverage_quantile(x, tau = 0.4, eta = 1.5, B = 30, n_samples = 200,
                           burn_in = 40, w = 1.5, m = 4)
  set.seed(21)
  pilot <- pelmark:::slice_sample_1d_cpp(stats::median(s$z), s$z, 0.4, 1, 1.5,
                                         4L, 4000L, -Inf, Inf)
  want <- pelmark:::bootstrap_coverage_cpp(0.4, 0.05, 30L, 1.5 * s$scale,
                                           stats::median(pilot), resamples(30),
                                           200L, 40L, 1.5, 4L)
  expect_identical(got, want)

  set.seed(22)
  got <- coverage_tolerance(x, content = 0.6, eta = 2, conf = 0.9, B = 25,
                            n_samples = 200, burn_in = 50, proposal_sd = 0.4)
  tau <- pelmark:::content_levels(0.6)
  set.seed(22)
  want <- pelmark:::bootstrap_coverage_content_cpp(
    tau[1], tau[2], 0.1, 25L, 2 * s$scale, resamples(25), s$z, 200L, 50L,
    0.4)
  expect_identical(got, want)

  set.seed(23)
  got <- coverage_pair(x, tau = c(0.2, 0.7), eta = 2, B = 25, n_samples = 200,
                       burn_in = 50)
  set.seed(23)
  step <- pelmark:::default_proposal_sd(s$z, c(0.2, 0.7))
  pilot <- pelmark:::sample_joint_quantile_cpp(s$z, 0.2, 0.7, 1, 2000L, 500L,
                                               step)
  want <- pelmark:::bootstrap_coverage_quantile_cpp(
    0.2, 0.7, 0.05, 25L, 2 * s$scale,
    c(stats::median(pilot[, 1]), stats::median(pilot[, 2])), resamples(25),
    200L, 50L, step)
  expect_identical(got, want)

  # a given reference replaces the pilot run
  set.seed(24)
  got <- coverage_quantile(x, eta = 1, B = 20, n_samples = 100, burn_in = 20,
                           reference = 0.3)
  set.seed(24)
  want <- pelmark:::bootstrap_coverage_cpp(0.5, 0.05, 20L, s$scale,
                                           (0.3 - s$center) / s$scale,
                                           resamples(20), 100L, 20L, 1, 10L)
  expect_identical(got, want)
})

test_that("each coverage function returns the first coverage of its calibration", {
  x <- ui_data(60, "normal")
  cases <- list(
    list(cov = coverage_quantile, cal = calibrate_quantile,
         args = list(tau = 0.5, conf = 0.9)),
    list(cov = coverage_tolerance, cal = calibrate_tolerance,
         args = list(content = 0.5, conf = 0.9)),
    list(cov = coverage_pair, cal = calibrate_pair,
         args = list(tau = c(0.25, 0.75), conf = 0.9))
  )
  common <- list(B = 20, n_samples = 150, burn_in = 50)
  for (case in cases) {
    eta <- 0.7
    set.seed(31)
    cov <- do.call(case$cov, c(list(x, eta = eta), case$args, common))
    set.seed(31)
    control <- do.call(recursion_control,
                       c(list(eta_init = eta, max_iter = 1), common))
    fit <- suppressWarnings(do.call(case$cal, c(list(x, method = "mcmc"),
                                                case$args,
                                                list(control = control))))
    expect_equal(fit$coverage_history[1], cov, tolerance = 0,
                 info = deparse(case$args))
    expect_equal(fit$eta_history[1], eta, info = deparse(case$args))
  }
})

test_that("calibrations report the routines' eta, history and a final run at that eta", {
  x <- ui_data(50, "exponential")
  s <- ui_std(x)

  set.seed(41)
  fit <- calibrate_quantile(x, method = "mcmc", tau = 0.5, conf = 0.9,
                            control = recursion_control(B = 20, max_iter = 12,
                                                        min_step = 0.01,
                                                        gain = 8, decay = 0.6,
                                                        eta_init = 2,
                                                        n_samples = 150,
                                                        burn_in = 30,
                                                        slice_width = 1.2,
                                                        slice_max_steps = 6,
                                                        n_draws = 300))
  set.seed(41)
  out <- capture.output(raw <- pelmark:::calibrate_eta_cpp(
    s$z, 0.5, 0.1, 2 * s$scale, 20L, 12L, 0.01, 8, 0.6, 150L, 30L, 1.2, 6L,
    TRUE))
  final <- pelmark:::slice_sample_1d_cpp(stats::median(s$z), s$z, 0.5,
                                         raw$final_eta, 1.2, 6L, 330L,
                                         -Inf, Inf)[31:330]
  expect_identical(fit$eta_std, raw$final_eta)
  expect_identical(fit$eta, raw$final_eta / s$scale)
  expect_identical(fit$eta_history_std, raw$eta_history)
  expect_identical(fit$final_coverage, raw$final_coverage)
  expect_identical(fit$progress, out)
  expect_identical(fit$draws, s$center + s$scale * final)
  expect_identical(fit$iterations, length(raw$eta_history) - 1L)
  expect_identical(fit$converged, any(grepl("^Converged early", out)))

  set.seed(42)
  fit <- calibrate_pair(x, method = "mcmc", tau = c(0.2, 0.8), conf = 0.9,
                        control = recursion_control(B = 20, max_iter = 10,
                                                    min_step = 0.01, gain = 10,
                                                    decay = 0.51,
                                                    eta_init = 1 / s$scale,
                                                    n_samples = 200,
                                                    burn_in = 50,
                                                    proposal_sd = 0.3,
                                                    n_draws = 400))
  set.seed(42)
  raw <- pelmark:::calibrate_eta_joint_quantile_cpp(
    s$z, 0.2, 0.8, 0.1, (1 / s$scale) * s$scale, 20L, 10L, 0.01, 10, 0.51,
    0.3, 200L, 50L, FALSE)
  final <- pelmark:::sample_joint_quantile_cpp(s$z, 0.2, 0.8, raw$final_eta,
                                               400L, 50L, 0.3)
  ci <- compute_two_sided_interval(final[, 1], final[, 2], 0.9)
  expect_identical(fit$eta_std, raw$final_eta)
  expect_identical(fit$eta_history_std, raw$eta_history)
  expect_identical(fit$reference, s$center + s$scale * raw$theta_hat_vec)
  expect_identical(unname(fit$draws), s$center + s$scale * final)
  expect_identical(fit$interval, s$center + s$scale * c(ci$lower, ci$upper))
})

test_that("the tolerance calibration reports the history the content routine runs through", {
  x <- ui_data(60, "t3")
  s <- ui_std(x)
  set.seed(51)
  fit <- suppressWarnings(
    calibrate_tolerance(x, method = "mcmc", content = 0.6, conf = 0.9,
                        control = recursion_control(B = 20, max_iter = 15,
                                                    gain = 12, decay = 0.7,
                                                    eta_init = 0.5,
                                                    n_samples = 200,
                                                    burn_in = 50,
                                                    proposal_sd = 0.35,
                                                    n_draws = 400)))
  tau <- pelmark:::content_levels(0.6)
  set.seed(51)
  out <- capture.output(raw <- pelmark:::calibrate_eta_joint_content_cpp(
    s$z, tau[1], tau[2], 0.1, 0.5 * s$scale, 20L, 15L, 0.01, 12, 0.7, 0.35,
    200L, 50L, TRUE))
  final <- pelmark:::sample_joint_cpp(s$z, tau[1], tau[2], raw$final_eta,
                                      400L, 50L, 0.35)
  expect_identical(fit$eta_std, raw$final_eta)
  expect_identical(fit$final_coverage, raw$final_coverage)
  expect_identical(fit$progress, out)
  expect_identical(unname(fit$draws), s$center + s$scale * final)

  # the history agrees with every printed eta and coverage
  lines <- grep("^Iteration", out, value = TRUE)
  printed_eta <- as.numeric(sub(".*eta = (\\S+) .*", "\\1", lines))
  printed_cov <- as.numeric(sub(".*coverage = (\\S+)$", "\\1", lines))
  k <- length(lines)
  expect_gt(k, 1)
  expect_identical(fit$iterations, k)
  expect_true(all(abs(fit$eta_history_std[seq_len(k)] - printed_eta) <=
                    0.5e-4 + 1e-12))
  expect_true(all(abs(fit$coverage_history - printed_cov) <= 0.5e-4 + 1e-12))
  expect_equal(fit$coverage_history * 20, round(fit$coverage_history * 20))
  expect_identical(fit$eta_history_std[k + 1], raw$final_eta)
  expect_equal(fit$eta_history_std[1], 0.5 * s$scale)
})

test_that("the levels of a tolerance interval differ by no more than the content", {
  # The coverage routine compares the share of the sample inside an interval
  # with tau_upper - tau_lower; 0.8 - 0.2 is 0.6000000000000001, which would
  # count a share of exactly 0.6 (say 36 of 60) as too small.
  expect_gt(0.8 - 0.2, 0.6)
  for (content in c(0.6, 0.9, 0.95, 0.99, 0.5, 0.1, 0.3, 0.75, 1 / 3, 0.123)) {
    tau <- pelmark:::content_levels(content)
    expect_lte(tau[2] - tau[1], content)
    expect_lt(content - (tau[2] - tau[1]), 2^-52)
    expect_equal(tau[1] + tau[2], 1, tolerance = 1e-15)
  }
})

test_that("the default Metropolis step follows the spread of the quantiles", {
  # Light tails near the centre: the step stays close to its smallest value
  # 2 / sqrt(n), and never goes below it.
  for (n in c(30, 400, 5000)) {
    z <- ui_std(ui_data(n, "normal"))$z
    for (tau in list(c(0.25, 0.75), c(0.45, 0.55), c(0.4, 0.9))) {
      step <- pelmark:::default_proposal_sd(z, tau)
      label <- paste(n, paste(tau, collapse = "-"))
      expect_true(step >= 2 / sqrt(n), info = label)
      expect_true(step < 2 * 2 / sqrt(n), info = label)
    }
  }
  # The tail quantiles of heavy-tailed data are far less certain than those
  # of normal data, and the step grows with them.
  heavy <- ui_std(ui_data(400, "t3"))$z
  light <- ui_std(ui_data(400, "normal"))$z
  step_heavy <- pelmark:::default_proposal_sd(heavy, c(0.005, 0.995))
  step_light <- pelmark:::default_proposal_sd(light, c(0.005, 0.995))
  expect_gt(step_heavy, 2 * step_light)
  expect_gt(step_heavy, 3 * 2 / sqrt(400))
  # Ties that leave no gap between the quantiles, or a single value: the
  # smallest step, never a non-finite one.
  cases <- list(tied = c(rep(0, 30), 1, 2), single = 3)
  for (nm in names(cases)) {
    expect_identical(pelmark:::default_proposal_sd(cases[[nm]], c(0.3, 0.6)),
                     2 / sqrt(length(cases[[nm]])), info = nm)
  }
})

test_that("the default step is the one the calibrations run and record", {
  x <- ui_data(120, "t3")
  s <- ui_std(x)
  tau <- pelmark:::content_levels(0.9)
  step <- pelmark:::default_proposal_sd(s$z, tau)
  expect_gt(step, 2 / sqrt(120))
  set.seed(5)
  auto <- ui_calibrate(calibrate_tolerance, x, content = 0.9, conf = 0.9)
  set.seed(5)
  given <- ui_calibrate(calibrate_tolerance, x, content = 0.9, conf = 0.9,
                        settings = ui_mcmc(proposal_sd = step))
  expect_identical(auto$settings$proposal_sd, step)
  expect_identical(auto$draws, given$draws)
  expect_identical(auto$eta, given$eta)
})
