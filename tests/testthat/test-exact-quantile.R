# The single-quantile routines against the plain-R reference: same value, same
# generator state afterwards and same console output under the same seed.

slice_sample_pkg <- function(...) pelmark:::slice_sample_1d_cpp(...)
coverage_pkg <- function(...) pelmark:::bootstrap_coverage_cpp(...)
calibrate_pkg <- function(...) pelmark:::calibrate_eta_cpp(...)

test_that("the check loss and quantile log posterior give the worked values", {
  x <- c(1, 2, 3)
  expect_identical(ref_logpost_q(2, x, 0.5, 1), -1)
  expect_identical(ref_logpost_q(0, x, 0.25, 2), -3)
  expect_identical(ref_logpost_q(4, x, 0.25, 2), -9)
  # tau = 0 counts only negative residuals, tau = 1 only non-negative ones.
  expect_identical(ref_rho_check(c(-2, 3, 0), 0), 2)
  expect_identical(ref_rho_check(c(-2, 3, 0), 1), 3)
  expect_identical(ref_rho_check(numeric(0), 0.3), 0)
  expect_identical(ref_logpost_q(1, numeric(0), 2, 0.5), 0)
  # A NaN residual is weighted by tau and makes the sum NaN; terms can be
  # negative for tau outside [0, 1].
  expect_true(is.nan(ref_rho_check(c(1, NaN), 0.5)))
  expect_identical(ref_rho_check(c(2, -1), 1.5), 2.5)
  # The sum runs in index order from 0.0: (1e16 + 1) + 1 loses both ones,
  # whereas R's sum() (extended precision) keeps them.
  u <- c(1e16, 1, 1)
  expect_identical(ref_rho_check(u, 1), 1e16)
  expect_false(identical(sum(u), 1e16))
})

slice_cases <- c(
  lapply(1:3, function(s) {
    seeded_case("n=5 tau=0.5", s, list(1, fx_x5, 0.5, 1, 1, 10L, 40L, -Inf, Inf))
  }),
  list(
    seeded_case("n=1", 4, list(0.7, fx_x1, 0.3, 2, 0.5, 5L, 30L, -Inf, Inf)),
    seeded_case("n=2 even tau=0.9", 5, list(-0.15, fx_x2, 0.9, 1, 1, 6L, 30L, -Inf, Inf)),
    seeded_case("even n=4", 6, list(1.5, fx_x4, 0.6, 1, 0.8, 7L, 30L, -Inf, Inf)),
    seeded_case("ties, start on a data point", 7, list(1, fx_ties, 0.5, 3, 0.5, 8L, 30L, -Inf, Inf)),
    seeded_case("tau=0 bounded", 8, list(1, fx_x5, 0, 1, 1, 10L, 30L, -2, 5)),
    seeded_case("tau=1 bounded", 9, list(1, fx_x5, 1, 1, 1, 10L, 30L, -2, 5)),
    seeded_case("tau=0 unbounded", 10, list(1, fx_x5, 0, 1, 1, 4L, 30L, -Inf, Inf)),
    seeded_case("tau=1 unbounded", 11, list(1, fx_x5, 1, 1, 1, 4L, 30L, -Inf, Inf)),
    seeded_case("tau=0.1 interior", 12, list(0, fx_x5, 0.1, 1.5, 1, 10L, 30L, -Inf, Inf)),
    seeded_case("eta=0 flat, bounded", 13, list(0, fx_x5, 0.5, 0, 1, 4L, 30L, -3, 3)),
    seeded_case("eta small", 14, list(1, fx_x5, 0.5, 0.01, 2, 10L, 30L, -Inf, Inf)),
    seeded_case("eta large", 15, list(1.7, fx_x5, 0.5, 50, 1, 10L, 30L, -Inf, Inf)),
    seeded_case("w=0", 16, list(0.4, fx_x5, 0.5, 1, 0, 5L, 20L, -Inf, Inf)),
    seeded_case("m=1", 17, list(1, fx_x5, 0.5, 1, 1, 1L, 30L, -Inf, Inf)),
    seeded_case("m=0", 18, list(1, fx_x5, 0.5, 1, 1, 0L, 30L, -Inf, Inf)),
    seeded_case("finite bounds", 19, list(1, fx_x5, 0.5, 1, 1, 10L, 30L, 0, 2)),
    seeded_case("bounds equal to q0", 20, list(1, fx_x5, 0.5, 1, 1, 10L, 10L, 1, 1)),
    seeded_case("q0 on the lower bound", 21, list(0, fx_x5, 0.5, 1, 1, 10L, 20L, 0, 3)),
    seeded_case("n_samples=0", 22, list(1, fx_x5, 0.5, 1, 1, 10L, 0L, -Inf, Inf)),
    seeded_case("n_samples=1", 23, list(1, fx_x5, 0.5, 1, 1, 10L, 1L, -Inf, Inf)),
    seeded_case("empty x, bounded", 24, list(0, numeric(0), 0.5, 1, 1, 5L, 20L, -4, 4)),
    seeded_case("empty x, unbounded", 25, list(0, numeric(0), 0.5, 1, 1, 3L, 20L, -Inf, Inf)),
    seeded_case("n=30 tau=0.25", 26, list(0.5, fx_x30, 0.25, 1.5, 0.7, 12L, 50L, -Inf, Inf)),
    seeded_case("integer x", 27, list(3, 1:5, 0.5, 1, 1, 10L, 30L, -Inf, Inf)),
    seeded_case("tau above 1, bounded", 28, list(1, fx_x5, 1.2, 1, 1, 10L, 20L, -2, 5)),
    seeded_case("negative eta, bounded", 29, list(1, fx_x5, 0.5, -0.5, 1, 10L, 20L, -2, 5)),
    seeded_case("wide w, large m", 30, list(1, fx_x5, 0.5, 1, 5, 50L, 30L, -Inf, Inf)),
    seeded_case("summation order matters", 31, list(2.6, fx_huge, 0.5, 1, 1, 10L, 30L, -Inf, Inf))
  )
)

test_that("slice_sample_1d_cpp reproduces the reference chain exactly", {
  compare_cases(slice_cases, slice_sample_pkg, ref_slice_sample)
})

test_that("slice chains have the documented length, support and fixed points", {
  for (cs in slice_cases) {
    a <- cs$args
    set.seed(cs$seed)
    draws <- do.call(slice_sample_pkg, a)
    expect_identical(length(draws), as.integer(a[[7]]), info = cs$label)
    expect_true(all(draws >= a[[8]] & draws <= a[[9]]), info = cs$label)
  }
  set.seed(1)
  expect_identical(slice_sample_pkg(0.4, fx_x5, 0.5, 1, 0, 5L, 6L, -Inf, Inf), rep(0.4, 6))
  set.seed(1)
  expect_identical(slice_sample_pkg(1, fx_x5, 0.5, 1, 1, 10L, 4L, 1, 1), rep(1, 4))
  expect_identical(slice_sample_pkg(1, fx_x5, 0.5, 1, 1, 10L, 0L, -Inf, Inf), numeric(0))
})

test_that("the slice sampler consumes exactly the documented draws", {
  # No update: the generator state is untouched.
  expect_identical(
    run_seeded(3, slice_sample_pkg, list(1, fx_x5, 0.5, 1, 1, 10L, 0L, -Inf, Inf))$seed,
    seed_after(3))
  # w = 0: only the exponential and the split draw per update.
  expect_identical(
    run_seeded(3, slice_sample_pkg, list(0.4, fx_x5, 0.5, 1, 0, 5L, 7L, -Inf, Inf))$seed,
    seed_after(3, function() for (i in 1:7) { rexp(1); runif(1) }))
  # Bounds equal to q0: the bracket closes onto q0, the shrink draws nothing.
  expect_identical(
    run_seeded(3, slice_sample_pkg, list(1, fx_x5, 0.5, 1, 1, 10L, 5L, 1, 1))$seed,
    seed_after(3, function() for (i in 1:5) { rexp(1); runif(1); runif(1) }))
  # A flat posterior accepts the first proposal: four draws per update.
  expect_identical(
    run_seeded(3, slice_sample_pkg, list(0, fx_x5, 0.5, 0, 1, 1L, 6L, -Inf, Inf))$seed,
    seed_after(3, function() for (i in 1:6) { rexp(1); runif(1); runif(1); runif(1) }))
  # The same is true of the reference.
  expect_identical(
    run_seeded(3, ref_slice_sample, list(0, fx_x5, 0.5, 0, 1, 1L, 6L, -Inf, Inf))$seed,
    seed_after(3, function() for (i in 1:6) { rexp(1); runif(1); runif(1); runif(1) }))
})

test_that("a slice chain continued from its last state equals one long chain", {
  set.seed(42)
  long <- slice_sample_pkg(1, fx_x5, 0.3, 2, 1, 10L, 10L, -Inf, Inf)
  set.seed(42)
  first <- slice_sample_pkg(1, fx_x5, 0.3, 2, 1, 10L, 5L, -Inf, Inf)
  second <- slice_sample_pkg(first[[5]], fx_x5, 0.3, 2, 1, 10L, 5L, -Inf, Inf)
  expect_identical(long, c(first, second))
})

coverage_cases <- c(
  lapply(1:2, function(s) {
    seeded_case("B=3 of 4 columns", s, list(0.5, 0.1, 3L, 1, 1.5, fx_boot5, 30L, 10L, 1, 10L))
  }),
  list(
    seeded_case("B=0", 3, list(0.5, 0.1, 0L, 1, 1.5, fx_boot5, 30L, 10L, 1, 10L)),
    seeded_case("all columns", 4, list(0.5, 0.2, 4L, 2, 1.7, fx_boot5, 20L, 5L, 1, 10L)),
    seeded_case("burn_in=0", 5, list(0.5, 0.1, 3L, 1, 1.5, fx_boot5, 30L, 0L, 1, 10L)),
    seeded_case("n_samples=0", 6, list(0.5, 0.1, 3L, 1, 1.5, fx_boot5, 0L, 10L, 1, 10L)),
    seeded_case("n_samples=1", 7, list(0.5, 0.1, 3L, 1, 1.5, fx_boot5, 1L, 3L, 1, 10L)),
    seeded_case("theta_hat on both limits (w=0)", 8,
                list(0.5, 0.1, 3L, 1, 1.7, fx_boot_same_median, 10L, 2L, 0, 10L)),
    seeded_case("theta_hat NaN", 9, list(0.5, 0.1, 3L, 1, NaN, fx_boot5, 20L, 5L, 1, 10L)),
    seeded_case("tau=0, m=1", 10, list(0, 0.1, 3L, 1, 1.5, fx_boot5, 20L, 5L, 1, 1L)),
    seeded_case("tau=1, m=0", 11, list(1, 0.1, 3L, 1, 1.5, fx_boot5, 20L, 5L, 1, 0L)),
    seeded_case("eta large", 12, list(0.5, 0.1, 3L, 40, 1.5, fx_boot5, 20L, 5L, 1, 10L)),
    seeded_case("eta=0", 13, list(0.5, 0.1, 3L, 0, 1.5, fx_boot5, 20L, 5L, 1, 4L)),
    seeded_case("n=1 columns", 14, list(0.5, 0.1, 3L, 1, 0.7, fx_boot1, 20L, 5L, 1, 10L)),
    seeded_case("n=2 columns", 15, list(0.9, 0.1, 3L, 1, 0, fx_boot2, 20L, 5L, 1, 6L)),
    seeded_case("tied columns", 16, list(0.5, 0.1, 3L, 3, 1.5, fx_boot_ties, 20L, 5L, 0.5, 8L)),
    seeded_case("alpha=0", 17, list(0.5, 0, 3L, 1, 1.5, fx_boot5, 20L, 5L, 1, 10L)),
    seeded_case("alpha=1", 18, list(0.5, 1, 3L, 1, 1.5, fx_boot5, 20L, 5L, 1, 10L))
  )
)

test_that("bootstrap_coverage_cpp reproduces the reference coverage exactly", {
  compare_cases(coverage_cases, coverage_pkg, ref_bootstrap_coverage)
})

test_that("coverage edge cases come out as documented", {
  # B = 0: NaN and no draw.
  r <- run_seeded(3, coverage_pkg, list(0.5, 0.1, 0L, 1, 1.5, fx_boot5, 30L, 10L, 1, 10L))
  expect_identical(r$value, NaN)
  expect_identical(r$seed, seed_after(3))
  # theta_hat exactly on both limits counts as covered.
  set.seed(8)
  expect_identical(coverage_pkg(0.5, 0.1, 3L, 1, 1.7, fx_boot_same_median, 10L, 2L, 0, 10L), 1)
  set.seed(8)
  expect_identical(coverage_pkg(0.5, 0.1, 3L, 1, 1.7 + 1e-12, fx_boot_same_median, 10L, 2L, 0, 10L), 0)
  # NaN reference and empty retained draws never count.
  set.seed(9)
  expect_identical(coverage_pkg(0.5, 0.1, 3L, 1, NaN, fx_boot5, 20L, 5L, 1, 10L), 0)
  set.seed(6)
  expect_identical(coverage_pkg(0.5, 0.1, 3L, 1, 1.5, fx_boot5, 0L, 10L, 1, 10L), 0)
  # Unused columns influence neither the result nor the generator.
  a <- run_seeded(5, coverage_pkg, list(0.5, 0.1, 2L, 1, 1.5, fx_boot5, 20L, 5L, 1, 10L))
  b <- run_seeded(5, coverage_pkg, list(0.5, 0.1, 2L, 1, 1.5, fx_boot5[, 1:2], 20L, 5L, 1, 10L))
  expect_identical(a, b)
})

test_that("the coverage uses the `quantile` visible from the global environment", {
  # Limits (median - 0.25, median + 0.25) of the retained draws; the draws are
  # tied to the same seed in both runs, so package and reference must agree.
  fake <- function(x, probs) {
    mid <- ref_median(x)
    c(lo = mid - 0.25, hi = mid + 0.25, extra = 99)
  }
  with_global_quantile(fake, {
    cs <- list(0.5, 0.1, 4L, 1, 1.5, fx_boot5, 20L, 5L, 1, 10L)
    expect_same_run(31, coverage_pkg, ref_bootstrap_coverage, cs, "global quantile")
  })
  # A quantile giving a fixed interval decides the coverage on its own.
  with_global_quantile(function(x, probs) c(10, 20), {
    set.seed(1)
    expect_identical(coverage_pkg(0.5, 0.1, 2L, 1, 15, fx_boot5, 5L, 0L, 1, 10L), 1)
    set.seed(1)
    expect_identical(coverage_pkg(0.5, 0.1, 2L, 1, 1.5, fx_boot5, 5L, 0L, 1, 10L), 0)
  })
})

# Arguments: x, tau, alpha, eta_init, B, max_iter, tol, gain, decay, n_samples,
# burn_in, w, m, verbose.
calibrate_cases <- c(
  lapply(1:2, function(s) {
    seeded_case("runs to max_iter, verbose", s,
                list(fx_x5, 0.5, 0.1, 1, 3L, 3L, 1e-8, 1, 0.6, 20L, 5L, 1, 8L, TRUE))
  }),
  list(
    seeded_case("converges at iteration 1", 3,
                list(fx_x5, 0.5, 0.1, 1, 3L, 3L, 10, 1, 0.6, 20L, 5L, 1, 8L, TRUE)),
    seeded_case("max_iter=0", 4,
                list(fx_x5, 0.5, 0.1, 0.7, 3L, 0L, 1e-8, 1, 0.6, 20L, 5L, 1, 8L, TRUE)),
    seeded_case("tol=0", 5,
                list(fx_x5, 0.5, 0.1, 1, 2L, 3L, 0, 1, 0.6, 15L, 5L, 1, 8L, TRUE)),
    seeded_case("tol negative", 6,
                list(fx_x5, 0.5, 0.1, 1, 2L, 2L, -1, 1, 0.6, 15L, 5L, 1, 8L, FALSE)),
    seeded_case("floor at 1e-4", 7,
                list(c(1, 2, 3, 4, 5), 0.5, 0, 0.1, 3L, 2L, 1e-8, 10, 0, 5L, 0L, 0, 4L, TRUE)),
    seeded_case("B=0 NaN history", 8,
                list(fx_x5, 0.5, 0.1, 1, 0L, 3L, 1e-8, 1, 0.6, 20L, 5L, 1, 8L, TRUE)),
    seeded_case("coverage on target", 9,
                list(rep(2, 5), 0.5, 0, 0.8, 3L, 3L, 1e-12, 1, 1, 5L, 2L, 0, 4L, TRUE)),
    seeded_case("decay=0", 10,
                list(fx_x5, 0.5, 0.1, 1, 2L, 3L, 1e-8, 0.5, 0, 15L, 5L, 1, 8L, FALSE)),
    seeded_case("decay=2", 11,
                list(fx_x5, 0.5, 0.1, 1, 2L, 2L, 1e-8, 2, 2, 15L, 5L, 1, 8L, TRUE)),
    seeded_case("tau=0", 12,
                list(fx_x5, 0, 0.1, 1, 2L, 2L, 1e-8, 1, 0.6, 15L, 5L, 1, 6L, TRUE)),
    seeded_case("tau=1", 13,
                list(fx_x5, 1, 0.1, 1, 2L, 2L, 1e-8, 1, 0.6, 15L, 5L, 1, 6L, TRUE)),
    seeded_case("n=1", 14,
                list(fx_x1, 0.5, 0.1, 1, 2L, 2L, 1e-8, 1, 0.6, 15L, 5L, 1, 6L, TRUE)),
    seeded_case("even n with ties", 15,
                list(fx_ties, 0.3, 0.2, 2, 3L, 2L, 1e-8, 1, 0.6, 15L, 5L, 0.5, 8L, TRUE)),
    seeded_case("n_samples=0", 16,
                list(fx_x5, 0.5, 0.1, 1, 2L, 2L, 1e-8, 1, 0.6, 0L, 5L, 1, 8L, TRUE)),
    seeded_case("burn_in=0, m<=1", 17,
                list(fx_x4, 0.5, 0.1, 1, 2L, 2L, 1e-8, 1, 0.6, 15L, 0L, 1, 1L, TRUE)),
    seeded_case("eta_init large", 18,
                list(fx_x5, 0.5, 0.1, 25, 2L, 2L, 1e-8, 1, 0.6, 15L, 5L, 1, 8L, TRUE))
  )
)

test_that("calibrate_eta_cpp reproduces the reference calibration exactly", {
  compare_cases(calibrate_cases, calibrate_pkg, ref_calibrate_eta)
})

test_that("calibration cases reach the situations they are named after", {
  run <- function(label) run_case(case_by_label(calibrate_cases, label), calibrate_pkg)
  for (cs in calibrate_cases) {
    r <- run_seeded(cs$seed, calibrate_pkg, cs$args)
    expect_named(r$value, c("final_eta", "final_coverage", "eta_history"))
    h <- r$value$eta_history
    expect_identical(r$value$final_eta, h[[length(h)]], info = cs$label)
  }
  r <- run("runs to max_iter, verbose")
  expect_length(r$value$eta_history, 4)
  expect_length(r$output, 3)
  r <- run("converges at iteration 1")
  expect_length(r$value$eta_history, 2)
  expect_identical(r$output[[2]], "Converged early at iteration 1")
  r <- run("max_iter=0")
  expect_identical(r$value, list(final_eta = 0.7, final_coverage = 0, eta_history = 0.7))
  expect_identical(r$output, character(0))
  r <- run("tol=0")
  expect_length(r$value$eta_history, 4)
  r <- run("floor at 1e-4")
  expect_true(any(r$value$eta_history == 1e-4))
  r <- run("B=0 NaN history")
  expect_identical(r$value$eta_history[[1]], 1)
  expect_true(all(is.nan(r$value$eta_history[-1])))
  expect_length(r$value$eta_history, 4)
  expect_true(is.nan(r$value$final_coverage))
  expect_match(r$output, "nan", fixed = TRUE)
  r <- run("coverage on target")
  expect_identical(r$value$eta_history, c(0.8, 0.8))
  expect_identical(r$output,
                   c("Iteration 1: eta = 0.8000 | coverage = 1.0000",
                     "Converged early at iteration 1"))
})

test_that("max_iter = 0 draws the pilot and the resamples only", {
  x <- fx_x5
  r <- run_seeded(4, calibrate_pkg,
                  list(x, 0.5, 0.1, 0.7, 3L, 0L, 1e-8, 1, 0.6, 20L, 5L, 1, 8L, TRUE))
  expected <- seed_after(4, function() {
    ref_slice_sample(ref_median(x), x, 0.5, 1, 1, 8L, 4000L, -Inf, Inf)
    runif(length(x) * 3)
  })
  expect_identical(r$seed, expected)
})

test_that("the compiled check loss and log posteriors equal the reference bit for bit", {
  h <- check_loss_harness()
  rho_cases <- list(
    list(c(-2, 3, 0), 0.25), list(numeric(0), 0.5), list(c(1, NaN, -1), 0.3),
    list(c(1e16, 1, -1e16, 1, 1), 0.5), list(fx_huge - 2.6, 0.7),
    list(c(-1, 1), 2), list(c(-Inf, 2), 0.4), list(sin(1:30) * 1e3, 0.9)
  )
  for (cs in rho_cases) {
    expect_identical(h$h_rho(cs[[1]], cs[[2]]), ref_rho_check(cs[[1]], cs[[2]]),
                     info = paste(deparse(cs), collapse = ""))
  }
  q_cases <- list(
    list(2, c(1, 2, 3), 0.5, 1), list(0.37, fx_x30, 0.25, 1.5),
    list(2.6, fx_huge, 0.5, 3), list(1, numeric(0), 0.5, 2),
    list(-1e15, fx_x5, 0.1, 0.3), list(1, c(1, NA), 0.5, 1),
    list(1, fx_x5, 0.5, -2), list(1, fx_x5, 1.3, 1)
  )
  for (cs in q_cases) {
    expect_identical(do.call(h$h_logpost, cs), do.call(ref_logpost_q, cs),
                     info = paste(deparse(cs), collapse = ""))
  }
  joint_cases <- list(
    list(1.5, 0, c(1, 2, 3), 0.1, 0.9, 1), list(0.2, 0.1, fx_x30, 0.25, 0.75, 2),
    list(2.6, -0.4, fx_huge, 0.3, 0.7, 1), list(0, 800, fx_x5, 0.1, 0.9, 1),
    list(0, 800, fx_x5, 0.1, 1, 1), list(1, -800, fx_x5, 0.1, 0.9, 1),
    list(0.3, -0.7, numeric(0), 0.1, 0.9, 1), list(1, 0.5, fx_x5, 0, 1, 0.5)
  )
  for (cs in joint_cases) {
    expect_identical(do.call(h$h_joint, cs), do.call(ref_logpost_joint, cs),
                     info = paste(deparse(cs), collapse = ""))
  }
})
