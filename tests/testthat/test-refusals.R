# Inputs that would hang a chain, read outside a vector or report a result for
# an impossible request are refused with an R error that names the argument,
# before any random number is drawn.

x <- x6
bm <- bm6
bm_na <- bm; bm_na[3, 2] <- NA
bm_inf <- bm; bm_inf[1, 1] <- Inf

slice <- function(...) {
  args <- modifyList(list(q0 = 0, x = x, tau = 0.5, eta = 1, w = 1, m = 5L,
                          n_samples = 5L, lower_bound = -Inf, upper_bound = Inf),
                     list(...))
  do.call(slice_sample_1d_cpp, args)
}
cov_q <- function(...) {
  args <- modifyList(list(tau = 0.5, alpha = 0.1, B = 2L, eta = 1, theta_hat = 0,
                          boot_mat = bm, n_samples = 5L, burn_in = 2L, w = 1, m = 5L),
                     list(...))
  do.call(bootstrap_coverage_cpp, args)
}
cal_q <- function(...) {
  args <- modifyList(list(x = x, tau = 0.5, alpha = 0.1, eta_init = 1, B = 2L,
                          max_iter = 2L, tol = 0, gain = 1, decay = 1,
                          n_samples = 5L, burn_in = 2L, w = 1, m = 5L,
                          verbose = FALSE), list(...))
  do.call(calibrate_eta_cpp, args)
}
joint <- function(fun, ...) {
  args <- modifyList(list(x = x, tau_lower = 0.1, tau_upper = 0.9, eta = 1,
                          n_samples = 5L, burn_in = 2L, proposal_sd = 0.5),
                     list(...))
  do.call(fun, args)
}
cov_c <- function(...) {
  args <- modifyList(list(tau_lower = 0.1, tau_upper = 0.9, alpha = 0.1, B = 2L,
                          eta = 1, boot_mat = bm, x_ref = x, n_samples = 5L,
                          burn_in = 2L, proposal_sd = 0.5), list(...))
  do.call(bootstrap_coverage_content_cpp, args)
}
cov_p <- function(...) {
  args <- modifyList(list(tau_lower = 0.1, tau_upper = 0.9, alpha = 0.1, B = 2L,
                          eta = 1, theta_hat = c(-1, 1), boot_mat = bm,
                          n_samples = 5L, burn_in = 2L, proposal_sd = 0.5),
                     list(...))
  do.call(bootstrap_coverage_quantile_cpp, args)
}
cal_j <- function(fun, ...) {
  args <- modifyList(list(x = x, tau_lower = 0.1, tau_upper = 0.9, alpha = 0.1,
                          eta_init = 1, B = 2L, max_iter = 2L, tol = 0, gain = 1,
                          decay = 1, proposal_sd = 0.5, n_samples = 5L,
                          burn_in = 2L, verbose = FALSE), list(...))
  do.call(fun, args)
}
big <- .Machine$integer.max

refusals <- list(
  # single-quantile sampler
  list("slice: negative n_samples", quote(slice(n_samples = -1L)), "`n_samples` must be a non-negative count, not -1"),
  list("slice: NA n_samples", quote(slice(n_samples = NA_integer_)), "`n_samples` must be a count, not NA"),
  list("slice: NA m", quote(slice(m = NA_integer_)), "`m` must be a count, not NA"),
  list("slice: negative w", quote(slice(w = -1)), "`w` must be a finite non-negative number, not -1"),
  list("slice: NaN w", quote(slice(w = NaN)), "`w` must be a finite non-negative number, not NaN"),
  list("slice: infinite w", quote(slice(w = Inf)), "`w` must be a finite non-negative number, not Inf"),
  list("slice: q0 below the bounds", quote(slice(q0 = -3, lower_bound = -2, upper_bound = 2)), "`q0` must lie in"),
  list("slice: q0 NaN", quote(slice(q0 = NaN)), "`q0` must lie in"),
  list("slice: NA in x", quote(slice(x = c(1, NA, 3))), "`x` must not contain missing or infinite values, but element 2 is NA"),
  list("slice: Inf in x", quote(slice(x = c(1, Inf))), "`x` must not contain missing or infinite values, but element 2 is Inf"),
  list("slice: NaN tau", quote(slice(tau = NaN)), "`tau` must be a finite number, not NaN"),
  list("slice: infinite eta", quote(slice(eta = Inf)), "`eta` must be a finite number, not Inf"),
  list("slice: overflowing sum", quote(slice(x = c(1e308, 1.5e308), q0 = -1e308)), "the log posterior at the chain's starting point is not finite"),
  # quantile coverage
  list("coverage: negative burn_in", quote(cov_q(burn_in = -1L)), "`burn_in` must be a non-negative count, not -1"),
  list("coverage: NA B", quote(cov_q(B = NA_integer_)), "`B` must be a count, not NA"),
  list("coverage: NA m", quote(cov_q(m = NA_integer_)), "`m` must be a count, not NA"),
  list("coverage: chain longer than an int", quote(cov_q(n_samples = big, burn_in = 1L)), "`n_samples` \\+ `burn_in` must be at most 2147483647"),
  list("coverage: NA in a used column", quote(cov_q(boot_mat = bm_na)), "row 3 of column 2 is NA"),
  list("coverage: Inf in a used column", quote(cov_q(boot_mat = bm_inf)), "row 1 of column 1 is Inf"),
  list("coverage: resamples without rows", quote(cov_q(boot_mat = matrix(numeric(0), 0, 2))), "the chain's starting point must be finite, not NA"),
  list("slice: infinite q0", quote(slice(q0 = Inf, x = numeric(0))), "the chain's starting point must be finite, not Inf"),
  list("coverage: NaN eta", quote(cov_q(eta = NaN)), "`eta` must be a finite number, not NaN"),
  list("coverage: invalid w", quote(cov_q(w = -2)), "`w` must be a finite non-negative number"),
  # quantile calibration
  list("calibration: empty x", quote(cal_q(x = numeric(0))), "`x` must not be empty"),
  list("calibration: NA in x", quote(cal_q(x = c(1, NA))), "`x` must not contain missing or infinite values"),
  list("calibration: NA max_iter", quote(cal_q(max_iter = NA_integer_)), "`max_iter` must be a count, not NA"),
  list("calibration: negative burn_in", quote(cal_q(burn_in = -5L)), "`burn_in` must be a non-negative count, not -5"),
  list("calibration: NaN tau", quote(cal_q(tau = NaN)), "`tau` must be a finite number"),
  list("calibration: infinite eta_init", quote(cal_q(eta_init = Inf)), "`eta_init` must be a finite number, not Inf"),
  # joint samplers
  list("content sampler: negative burn_in", quote(joint(sample_joint_cpp, burn_in = -2L)), "`burn_in` must be a non-negative count, not -2"),
  list("pair sampler: negative burn_in", quote(joint(sample_joint_quantile_cpp, burn_in = -2L)), "`burn_in` must be a non-negative count, not -2"),
  list("pair sampler: NA n_samples", quote(joint(sample_joint_quantile_cpp, n_samples = NA_integer_)), "`n_samples` must be a count, not NA"),
  list("content sampler: chain longer than an int", quote(joint(sample_joint_cpp, n_samples = big, burn_in = big)), "must be at most 2147483647"),
  # joint coverages
  list("content coverage: negative B", quote(cov_c(B = -1L)), "`B` must be a non-negative count, not -1"),
  list("content coverage: negative burn_in", quote(cov_c(burn_in = -1L)), "`burn_in` must be a non-negative count"),
  list("content coverage: NA in a used column", quote(cov_c(boot_mat = bm_na)), "row 3 of column 2 is NA"),
  list("pair coverage: short theta_hat", quote(cov_p(theta_hat = 1)), "`theta_hat` must hold the reference pair"),
  list("pair coverage: NA B", quote(cov_p(B = NA_integer_)), "`B` must be a count, not NA"),
  list("pair coverage: Inf in a used column", quote(cov_p(boot_mat = bm_inf)), "row 1 of column 1 is Inf"),
  # joint calibrations
  list("content calibration: empty x", quote(cal_j(calibrate_eta_joint_content_cpp, x = numeric(0))), "`x` must not be empty"),
  list("content calibration: negative B", quote(cal_j(calibrate_eta_joint_content_cpp, B = -3L)), "`B` must be a non-negative count, not -3"),
  list("content calibration: NaN in x", quote(cal_j(calibrate_eta_joint_content_cpp, x = c(1, NaN))), "element 2 is NaN"),
  list("pair calibration: empty x", quote(cal_j(calibrate_eta_joint_quantile_cpp, x = numeric(0))), "`x` must not be empty"),
  list("pair calibration: negative burn_in", quote(cal_j(calibrate_eta_joint_quantile_cpp, burn_in = -1L)), "`burn_in` must be a non-negative count"),
  list("pair calibration: NA max_iter", quote(cal_j(calibrate_eta_joint_quantile_cpp, max_iter = NA_integer_)), "`max_iter` must be a count, not NA")
)

test_that("invalid inputs are refused before any random number is drawn", {
  for (case in refusals) {
    set.seed(42)
    before <- .Random.seed
    err <- tryCatch(eval(case[[2]]), error = identity)
    expect_s3_class(err, "error")
    expect_match(conditionMessage(err), case[[3]], info = case[[1]])
    expect_identical(.Random.seed, before, info = case[[1]])
  }
})

test_that("an R quantile that returns fewer than two limits is an error, not a read past the end", {
  with_global_quantile(function(x, probs) 0, {
    expect_error(cov_q(), "`quantile` must return two limits \\(lower, upper\\), but it returned 1 value")
  })
})

test_that("a bracket stepped out past the largest double is an error, not a hang", {
  set.seed(1)
  expect_error(slice(tau = 0, w = 1e307, m = 1000L), "slice bracket .* is not finite")
})

test_that("boundary behaviour that is defined stays as defined", {
  # w = 0: the chain stays at q0; n_samples = 0: nothing drawn
  set.seed(5)
  expect_identical(slice(w = 0, q0 = 0.5), rep(0.5, 5))
  expect_false(draws_made(expect_identical(slice(n_samples = 0L, w = -1), numeric(0))))
  # B = 0 gives NaN without drawing, negative B fails with R's own message
  expect_false(draws_made(expect_identical(cov_q(B = 0L), NaN)))
  expect_error(cov_q(B = -1L), "negative length vectors are not allowed", fixed = TRUE)
  # max_iter = -1 and < -1 fail after the pilot and the resamples
  set.seed(2)
  expect_true(draws_made(expect_error(cal_q(max_iter = -1L), "upper value must be greater than lower value")))
  expect_error(cal_q(max_iter = -2L), "negative length vectors are not allowed")
  expect_error(cal_j(calibrate_eta_joint_quantile_cpp, max_iter = -1L), "upper value must be greater than lower value")
  # the content calibration runs no iteration for a negative max_iter
  expect_identical(cal_j(calibrate_eta_joint_content_cpp, max_iter = -4L),
                   list(final_eta = 1, final_coverage = 0))
  # NA data in a direct call of a joint sampler gives NA rows
  d <- joint(sample_joint_cpp, x = c(1, NA, 3))
  expect_true(all(is.na(d)))
  # the column error comes after the earlier columns ran
  set.seed(3)
  expect_true(draws_made(expect_error(cov_q(B = 3L), "Column index is out of bounds: [index=2; column extent=2].", fixed = TRUE)))
})
