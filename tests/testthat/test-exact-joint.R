# The joint content and joint quantile routines against the plain-R reference:
# same value, same generator state afterwards and same console output under
# the same seed.

joint_pkg <- list(
  content = function(...) pelmark:::sample_joint_cpp(...),
  quantile = function(...) pelmark:::sample_joint_quantile_cpp(...)
)
coverage_content_pkg <- function(...) pelmark:::bootstrap_coverage_content_cpp(...)
calibrate_content_pkg <- function(...) pelmark:::calibrate_eta_joint_content_cpp(...)
coverage_quantile_pkg <- function(...) pelmark:::bootstrap_coverage_quantile_cpp(...)
calibrate_quantile_pkg <- function(...) pelmark:::calibrate_eta_joint_quantile_cpp(...)

# Interval functions that return "lower" and "upper" in different shapes; all
# give the interval (min of the lower draws, max of the upper draws).
interval_shapes <- list(
  "list, upper first, extra element" = function(q_lower, q_upper, conf_level) {
    list(upper = max(q_upper), extra = "ignored", lower = min(q_lower))
  },
  "named numeric vector" = function(q_lower, q_upper, conf_level) {
    c(width = 1, lower = min(q_lower), upper = max(q_upper))
  },
  "one-row data frame" = function(q_lower, q_upper, conf_level) {
    data.frame(upper = max(q_upper), lower = min(q_lower))
  },
  "duplicated names, first wins" = function(q_lower, q_upper, conf_level) {
    list(lower = min(q_lower), upper = max(q_upper), lower = -Inf, upper = Inf)
  },
  "integer and logical elements" = function(q_lower, q_upper, conf_level) {
    list(lower = as.integer(floor(min(q_lower))), upper = TRUE)
  }
)

test_that("the joint log posterior gives the worked values", {
  x <- c(1, 2, 3)
  expect_equal(ref_logpost_joint(1.5, 0, x, 0.1, 0.9, 1), -1.3, tolerance = 1e-12)
  # Empty data, or eta = 0 with finite data, leave exactly log_gap.
  expect_identical(ref_logpost_joint(0.3, -0.7, numeric(0), 0.1, 0.9, 1), -0.7)
  expect_identical(ref_logpost_joint(5, 0.25, x, 0.1, 0.9, 0), 0.25)
  # A residual of -2 at tau_lower = 0.25 weighs 1.5, one of +2 weighs 0.5.
  expect_identical(ref_logpost_joint(3, 0, 1, 0.25, 0.5, 1), -(1.5 + 1.5))
  expect_identical(ref_logpost_joint(-1, log(1), 1, 0.25, 1, 1), -(0.5 + 1))
  # Overflowing gap: -Inf below tau_upper = 1, NaN at tau_upper = 1.
  expect_identical(ref_logpost_joint(0, 800, x, 0.1, 0.9, 1), -Inf)
  expect_true(is.nan(ref_logpost_joint(0, 800, x, 0.1, 1, 1)))
  expect_true(is.na(ref_logpost_joint(0, 0, c(1, NA), 0.1, 0.9, 1)))
})

# Arguments: x, tau_lower, tau_upper, eta, n_samples, burn_in, proposal_sd.
joint_cases <- c(
  lapply(1:3, function(s) {
    seeded_case("n=5 (0.1, 0.9)", s, list(fx_x5, 0.1, 0.9, 1, 40L, 10L, 0.5))
  }),
  list(
    seeded_case("n=1", 4, list(fx_x1, 0.2, 0.8, 1, 30L, 5L, 0.5)),
    seeded_case("n=2", 5, list(fx_x2, 0.25, 0.75, 2, 30L, 5L, 0.4)),
    seeded_case("even n=4", 6, list(fx_x4, 0.3, 0.7, 1, 30L, 5L, 0.6)),
    seeded_case("ties", 7, list(fx_ties, 0.2, 0.8, 3, 30L, 5L, 0.3)),
    seeded_case("n=30", 8, list(fx_x30, 0.1, 0.9, 2, 50L, 10L, 0.3)),
    seeded_case("n_samples=0 burn_in=5", 9, list(fx_x5, 0.1, 0.9, 1, 0L, 5L, 0.5)),
    seeded_case("n_samples=0 burn_in=0", 10, list(fx_x5, 0.1, 0.9, 1, 0L, 0L, 0.5)),
    seeded_case("burn_in=0", 11, list(fx_x5, 0.1, 0.9, 1, 20L, 0L, 0.5)),
    seeded_case("proposal_sd=0", 12, list(fx_x5, 0.1, 0.9, 1, 10L, 3L, 0)),
    seeded_case("eta=0", 13, list(fx_x5, 0.1, 0.9, 0, 30L, 5L, 0.5)),
    seeded_case("eta large", 14, list(fx_x5, 0.1, 0.9, 100, 30L, 5L, 0.5)),
    seeded_case("eta small", 15, list(fx_x5, 0.1, 0.9, 0.01, 30L, 5L, 1)),
    seeded_case("tau 0 and 1", 16, list(fx_x5, 0, 1, 1, 30L, 5L, 2)),
    seeded_case("equal levels", 17, list(fx_x5, 0.5, 0.5, 1, 30L, 5L, 0.5)),
    seeded_case("huge proposal_sd (overflowing gaps)", 18, list(fx_x5, 0.1, 0.9, 1, 20L, 5L, 500)),
    seeded_case("empty x", 19, list(numeric(0), 0.1, 0.9, 1, 5L, 2L, 0.5)),
    seeded_case("NA in x", 20, list(c(1, NA, 3), 0.1, 0.9, 1, 5L, 2L, 0.5)),
    seeded_case("integer x", 21, list(1:6, 0.25, 0.75, 1, 20L, 5L, 0.5)),
    seeded_case("n_samples=1", 22, list(fx_x5, 0.1, 0.9, 1, 1L, 0L, 0.5)),
    seeded_case("summation order matters", 23, list(fx_huge, 0.3, 0.7, 1, 40L, 5L, 1))
  )
)

test_that("both joint samplers reproduce the reference chain exactly", {
  for (family in names(joint_pkg)) {
    compare_cases(joint_cases, joint_pkg[[family]], ref_sample_joint,
                  prefix = paste0(family, ": "))
  }
})

test_that("joint draws have the documented shape and ordering", {
  for (family in names(joint_pkg)) {
    for (cs in joint_cases) {
      set.seed(cs$seed)
      d <- do.call(joint_pkg[[family]], cs$args)
      info <- paste(family, cs$label)
      expect_identical(dim(d), c(as.integer(cs$args[[5]]), 2L), info = info)
      ok <- !is.na(d[, 1]) & !is.na(d[, 2])
      expect_true(all(d[ok, 2] >= d[ok, 1]), info = info)
    }
  }
  set.seed(12)
  d <- joint_pkg$quantile(fx_x5, 0.1, 0.9, 1, 4L, 3L, 0)
  expect_identical(d, matrix(c(1.7, exp(0.1) + 1.7), 4, 2, byrow = TRUE))
  set.seed(20)
  expect_true(all(is.na(joint_pkg$content(c(1, NA, 3), 0.1, 0.9, 1, 5L, 2L, 0.5))))
})

test_that("the joint samplers consume exactly the documented draws", {
  for (family in names(joint_pkg)) {
    f <- joint_pkg[[family]]
    # Nothing to run: no draw at all.
    expect_identical(run_seeded(10, f, list(fx_x5, 0.1, 0.9, 1, 0L, 0L, 0.5))$seed,
                     seed_after(10), info = family)
    # A missing start: the normal around the missing lower quantile returns
    # NaN without drawing, the one around the gap draws, and a NaN difference
    # draws no uniform.
    expect_identical(run_seeded(20, f, list(c(1, NA, 3), 0.1, 0.9, 1, 5L, 2L, 0.5))$seed,
                     seed_after(20, function() rnorm(7)), info = family)
    # proposal_sd = 0: the normals return their mean without drawing and every
    # difference is 0, so each iteration draws one uniform.
    expect_identical(run_seeded(12, f, list(fx_x5, 0.1, 0.9, 1, 10L, 3L, 0))$seed,
                     seed_after(12, function() runif(13)), info = family)
    # Burn-in only: the chain still runs and draws.
    expect_false(identical(run_seeded(9, f, list(fx_x5, 0.1, 0.9, 1, 0L, 5L, 0.5))$seed,
                           seed_after(9)), info = family)
  }
})

# Arguments: tau_lower, tau_upper, alpha, B, eta, boot_mat, x_ref, n_samples,
# burn_in, proposal_sd.
content_coverage_cases <- c(
  lapply(1:2, function(s) {
    seeded_case("B=3 of 4 columns", s, list(0.1, 0.9, 0.1, 3L, 1, fx_boot5, fx_x5, 30L, 10L, 0.5))
  }),
  list(
    seeded_case("B=0", 3, list(0.1, 0.9, 0.1, 0L, 1, fx_boot5, fx_x5, 30L, 10L, 0.5)),
    seeded_case("all columns", 4, list(0.2, 0.8, 0.2, 4L, 2, fx_boot5, fx_x5, 20L, 5L, 0.5)),
    seeded_case("empty x_ref", 5, list(0.1, 0.9, 0.1, 3L, 1, fx_boot5, numeric(0), 20L, 5L, 0.5)),
    seeded_case("burn_in=0", 6, list(0.1, 0.9, 0.1, 3L, 1, fx_boot5, fx_x5, 20L, 0L, 0.5)),
    seeded_case("n_samples=1", 7, list(0.1, 0.9, 0.1, 3L, 1, fx_boot5, fx_x5, 1L, 3L, 0.5)),
    seeded_case("content 0", 8, list(0.5, 0.5, 0.1, 3L, 1, fx_boot5, fx_x5, 20L, 5L, 0.5)),
    seeded_case("n=1 columns", 9, list(0.1, 0.9, 0.1, 3L, 1, fx_boot1, fx_x1, 20L, 5L, 0.5)),
    seeded_case("tied columns, other x_ref", 10,
                list(0.25, 0.75, 0.2, 3L, 3, fx_boot_ties, fx_x30, 20L, 5L, 0.3)),
    seeded_case("eta large", 11, list(0.1, 0.9, 0.1, 3L, 50, fx_boot5, fx_x5, 20L, 5L, 0.5))
  )
)

test_that("bootstrap_coverage_content_cpp reproduces the reference exactly", {
  compare_cases(content_coverage_cases, coverage_content_pkg, ref_coverage_content)
  r <- run_case(case_by_label(content_coverage_cases, "B=0"), coverage_content_pkg)
  expect_identical(r$value, NaN)
  expect_identical(r$seed, seed_after(3))
  r <- run_case(case_by_label(content_coverage_cases, "empty x_ref"), coverage_content_pkg)
  expect_identical(r$value, 0)
  r <- run_case(case_by_label(content_coverage_cases, "content 0"), coverage_content_pkg)
  expect_identical(r$value, 1)
})

# Arguments: tau_lower, tau_upper, alpha, B, eta, theta_hat, boot_mat,
# n_samples, burn_in, proposal_sd.
quantile_coverage_cases <- c(
  lapply(1:2, function(s) {
    seeded_case("B=3 of 4 columns", s,
                list(0.1, 0.9, 0.1, 3L, 1, c(0.3, 2.5), fx_boot5, 30L, 10L, 0.5))
  }),
  list(
    seeded_case("B=0", 3, list(0.1, 0.9, 0.1, 0L, 1, c(0.3, 2.5), fx_boot5, 30L, 10L, 0.5)),
    seeded_case("all columns", 4, list(0.2, 0.8, 0.2, 4L, 2, c(0.5, 2), fx_boot5, 20L, 5L, 0.5)),
    seeded_case("burn_in=0", 5, list(0.1, 0.9, 0.1, 3L, 1, c(0.3, 2.5), fx_boot5, 20L, 0L, 0.5)),
    seeded_case("n_samples=1", 6, list(0.1, 0.9, 0.1, 3L, 1, c(0.3, 2.5), fx_boot5, 1L, 3L, 0.5)),
    seeded_case("theta_hat NaN", 7, list(0.1, 0.9, 0.1, 3L, 1, c(NaN, 2.5), fx_boot5, 20L, 5L, 0.5)),
    seeded_case("theta_hat longer than 2", 8,
                list(0.1, 0.9, 0.1, 3L, 1, c(0.3, 2.5, -100), fx_boot5, 20L, 5L, 0.5)),
    seeded_case("n=2 columns", 9, list(0.25, 0.75, 0.1, 3L, 1, c(-1, 0.5), fx_boot2, 20L, 5L, 0.5)),
    seeded_case("tied columns", 10, list(0.25, 0.75, 0.2, 3L, 3, c(1, 2), fx_boot_ties, 20L, 5L, 0.3)),
    seeded_case("eta small", 11, list(0.1, 0.9, 0.1, 3L, 0.05, c(0.3, 2.5), fx_boot5, 20L, 5L, 1))
  )
)

test_that("bootstrap_coverage_quantile_cpp reproduces the reference exactly", {
  compare_cases(quantile_coverage_cases, coverage_quantile_pkg, ref_coverage_quantile)
  r <- run_case(case_by_label(quantile_coverage_cases, "B=0"), coverage_quantile_pkg)
  expect_identical(r$value, NaN)
  expect_identical(r$seed, seed_after(3))
  r <- run_case(case_by_label(quantile_coverage_cases, "theta_hat NaN"), coverage_quantile_pkg)
  expect_identical(r$value, 0)
})

test_that("the interval result is read by name, whatever its shape", {
  content_args <- list(0.1, 0.9, 0.1, 3L, 1, fx_boot5, fx_x5, 20L, 5L, 0.5)
  quantile_args <- list(0.1, 0.9, 0.1, 3L, 1, c(0.3, 2.5), fx_boot5, 20L, 5L, 0.5)
  for (shape in names(interval_shapes)) {
    with_interval_fun(interval_shapes[[shape]], {
      expect_same_run(41, coverage_content_pkg, ref_coverage_content, content_args,
                      paste("content,", shape))
      expect_same_run(42, coverage_quantile_pkg, ref_coverage_quantile, quantile_args,
                      paste("quantile,", shape))
    })
  }
})

test_that("the interval function is called positionally by the content family and by name by the quantile family", {
  calls <- new.env()
  recorder <- function(q_lower, q_upper, conf_level) {
    calls$log[[length(calls$log) + 1L]] <- as.list(sys.call())[-1]
    list(lower = min(q_lower), upper = max(q_upper))
  }
  record <- function(seed, fn, args) {
    calls$log <- list()
    with_interval_fun(recorder, run_seeded(seed, fn, args))
    calls$log
  }
  content_args <- list(0.1, 0.9, 0.1, 2L, 1, fx_boot5, fx_x5, 10L, 3L, 0.5)
  pkg <- record(43, coverage_content_pkg, content_args)
  ref <- record(43, ref_coverage_content, content_args)
  expect_identical(pkg, ref)
  expect_length(pkg, 2)
  expect_null(names(pkg[[1]]))
  expect_identical(pkg[[1]][[3]], 0.9)
  expect_length(pkg[[1]][[1]], 10)

  quantile_args <- list(0.1, 0.9, 0.1, 2L, 1, c(0.3, 2.5), fx_boot5, 10L, 3L, 0.5)
  pkg <- record(44, coverage_quantile_pkg, quantile_args)
  ref <- record(44, ref_coverage_quantile, quantile_args)
  expect_identical(pkg, ref)
  expect_named(pkg[[1]], c("q_lower", "q_upper", "conf_level"))
})

test_that("coverage counts boundary intervals as documented", {
  fixed <- function(lower, upper) {
    force(lower)
    force(upper)
    function(q_lower, q_upper, conf_level) list(lower = lower, upper = upper)
  }
  # Content: x_ref = 1..10 and content 0.5; [3, 7] holds exactly half.
  content_args <- function(tl, tu) list(tl, tu, 0.1, 2L, 1, fx_boot5, 1:10, 5L, 2L, 0.5)
  cases <- list(
    list(fixed(3, 7), 0.25, 0.75, 1, "share equal to content"),
    list(fixed(3, 6.5), 0.25, 0.75, 0, "share below content"),
    list(fixed(7, 3), 0.5, 0.5, 1, "reversed interval, content 0"),
    list(fixed(7, 3), 0.25, 0.75, 0, "reversed interval holds nothing")
  )
  for (cs in cases) {
    with_interval_fun(cs[[1]], {
      r <- expect_same_run(45, coverage_content_pkg, ref_coverage_content,
                           content_args(cs[[2]], cs[[3]]), cs[[5]])
      expect_identical(r$value, cs[[4]], info = cs[[5]])
    })
  }
  # Quantile: reference pair (0.3, 2.5).
  quantile_args <- list(0.1, 0.9, 0.1, 2L, 1, c(0.3, 2.5), fx_boot5, 5L, 2L, 0.5)
  cases <- list(
    list(fixed(0.3, 2.5), 1, "limits equal to the reference pair"),
    list(fixed(0.3, 2.4), 0, "upper limit short"),
    list(fixed(0.31, 2.5), 0, "lower limit short"),
    list(fixed(NaN, 3), 0, "NaN limit")
  )
  for (cs in cases) {
    with_interval_fun(cs[[1]], {
      r <- expect_same_run(46, coverage_quantile_pkg, ref_coverage_quantile,
                           quantile_args, cs[[3]])
      expect_identical(r$value, cs[[2]], info = cs[[3]])
    })
  }
})

# Arguments: x, tau_lower, tau_upper, alpha, eta_init, B, max_iter, tol, gain,
# decay, proposal_sd, n_samples, burn_in, verbose.
joint_calibrate_cases <- c(
  lapply(1:2, function(s) {
    seeded_case("runs to max_iter, verbose", s,
                list(fx_x5, 0.1, 0.9, 0.1, 1, 3L, 3L, 1e-8, 1, 0.6, 0.5, 20L, 5L, TRUE))
  }),
  list(
    seeded_case("converges at iteration 1", 3,
                list(fx_x5, 0.1, 0.9, 0.1, 1, 3L, 3L, 10, 1, 0.6, 0.5, 20L, 5L, TRUE)),
    seeded_case("max_iter=0", 4,
                list(fx_x5, 0.1, 0.9, 0.1, 0.7, 3L, 0L, 1e-8, 1, 0.6, 0.5, 20L, 5L, TRUE)),
    seeded_case("tol=0", 5,
                list(fx_x5, 0.1, 0.9, 0.1, 1, 2L, 3L, 0, 1, 0.6, 0.5, 15L, 5L, TRUE)),
    seeded_case("tol negative", 6,
                list(fx_x5, 0.2, 0.8, 0.1, 1, 2L, 2L, -1, 1, 0.6, 0.5, 15L, 5L, FALSE)),
    seeded_case("B=0 NaN", 7,
                list(fx_x5, 0.1, 0.9, 0.1, 1, 0L, 3L, 1e-8, 1, 0.6, 0.5, 20L, 5L, TRUE)),
    seeded_case("decay=0", 8,
                list(fx_x5, 0.1, 0.9, 0.1, 1, 2L, 3L, 1e-8, 0.5, 0, 0.5, 15L, 5L, FALSE)),
    seeded_case("n=1", 9,
                list(fx_x1, 0.2, 0.8, 0.1, 1, 2L, 2L, 1e-8, 1, 0.6, 0.5, 15L, 5L, TRUE)),
    seeded_case("even n with ties", 10,
                list(fx_ties, 0.25, 0.75, 0.2, 2, 3L, 2L, 1e-8, 1, 0.6, 0.3, 15L, 5L, TRUE)),
    seeded_case("burn_in=0", 11,
                list(fx_x4, 0.1, 0.9, 0.1, 1, 2L, 2L, 1e-8, 1, 0.6, 0.5, 15L, 0L, TRUE)),
    seeded_case("eta_init large, big steps", 12,
                list(fx_x5, 0.1, 0.9, 0.1, 20, 2L, 3L, 1e-8, 30, 0.5, 0.5, 15L, 5L, TRUE))
  )
)

test_that("the content calibration reproduces the reference exactly", {
  compare_cases(joint_calibrate_cases, calibrate_content_pkg, ref_calibrate_content)
})

test_that("the joint quantile calibration reproduces the reference exactly", {
  compare_cases(joint_calibrate_cases, calibrate_quantile_pkg, ref_calibrate_joint_quantile)
})

test_that("joint calibration cases reach the situations they are named after", {
  run <- function(fn, label) run_case(case_by_label(joint_calibrate_cases, label), fn)
  # Content family: two elements, no history.
  r <- run(calibrate_content_pkg, "converges at iteration 1")
  expect_named(r$value, c("final_eta", "final_coverage"))
  expect_identical(r$output[[2]], "Converged early at iteration 1")
  r <- run(calibrate_content_pkg, "max_iter=0")
  expect_identical(r$value, list(final_eta = 0.7, final_coverage = 0))
  expect_identical(r$output, character(0))
  expect_identical(r$seed, seed_after(4, function() runif(length(fx_x5) * 3)))
  r <- run(calibrate_content_pkg, "B=0 NaN")
  expect_true(is.nan(r$value$final_eta) && is.nan(r$value$final_coverage))
  expect_length(r$output, 3)
  expect_match(r$output, "nan", fixed = TRUE)

  # Quantile family: history and reference pair.
  for (cs in joint_calibrate_cases) {
    r <- run_seeded(cs$seed, calibrate_quantile_pkg, cs$args)
    expect_named(r$value, c("final_eta", "final_coverage", "eta_history", "theta_hat_vec"))
    h <- r$value$eta_history
    expect_identical(r$value$final_eta, h[[length(h)]], info = cs$label)
    expect_length(r$value$theta_hat_vec, 2)
  }
  r <- run(calibrate_quantile_pkg, "runs to max_iter, verbose")
  expect_length(r$value$eta_history, 4)
  r <- run(calibrate_quantile_pkg, "converges at iteration 1")
  expect_length(r$value$eta_history, 2)
  r <- run(calibrate_quantile_pkg, "tol=0")
  expect_length(r$value$eta_history, 4)
  r <- run(calibrate_quantile_pkg, "B=0 NaN")
  expect_true(all(is.nan(r$value$eta_history[-1])))
  expect_length(r$value$eta_history, 4)
  r <- run(calibrate_quantile_pkg, "max_iter=0")
  expect_identical(r$value$eta_history, 0.7)
  expect_identical(r$value$final_coverage, 0)
  expected <- seed_after(4, function() {
    ref_sample_joint(fx_x5, 0.1, 0.9, 1, 2000L, 500L, 0.5)
    runif(length(fx_x5) * 3)
  })
  expect_identical(r$seed, expected)
})

test_that("calibration steps follow the worked examples, including the floor", {
  # An interval function whose coverage is decided by a call counter: the
  # first call covers, the second does not, and so on.
  alternating <- function() {
    k <- 0L
    function(q_lower, q_upper, conf_level) {
      k <<- k + 1L
      if (k %% 2L == 1L) list(lower = -Inf, upper = Inf) else list(lower = NaN, upper = NaN)
    }
  }
  never <- function(q_lower, q_upper, conf_level) list(lower = NaN, upper = NaN)
  always <- function(q_lower, q_upper, conf_level) list(lower = -Inf, upper = Inf)
  args <- function(eta_init, B, alpha = 0.05, tol = 1e-12, max_iter = 1L) {
    list(fx_x5, 0.1, 0.9, alpha, eta_init, B, max_iter, tol, 1, 1, 0.5, 5L, 2L, TRUE)
  }
  cases <- list(
    list(alternating, args(0.5, 2L), 0.275, "coverage 0.5 from eta 0.5"),
    list(function() never, args(0.5, 2L), 0.025, "coverage 0 from eta 0.5"),
    list(function() never, args(0.1, 2L), 1e-4, "floor from eta 0.1"),
    list(function() always, args(0.6, 2L, alpha = 0, max_iter = 3L), 0.6, "coverage on target")
  )
  for (cs in cases) {
    for (fam in c("content", "quantile")) {
      pkg_fn <- if (fam == "content") calibrate_content_pkg else calibrate_quantile_pkg
      ref_fn <- if (fam == "content") ref_calibrate_content else ref_calibrate_joint_quantile
      label <- paste(fam, cs[[4]])
      r_pkg <- with_interval_fun(cs[[1]](), run_seeded(47, pkg_fn, cs[[2]]))
      r_ref <- with_interval_fun(cs[[1]](), run_seeded(47, ref_fn, cs[[2]]))
      expect_identical(r_pkg, r_ref, info = label)
      expect_equal(r_pkg$value$final_eta, cs[[3]], tolerance = 1e-15, info = label)
    }
  }
  # On target the loop stops in iteration 1 and says so.
  r <- with_interval_fun(always, run_seeded(47, calibrate_quantile_pkg,
                                            args(0.6, 2L, alpha = 0, max_iter = 3L)))
  expect_identical(r$value$eta_history, c(0.6, 0.6))
  expect_identical(r$output, c("Iteration 1: eta = 0.6000 | coverage = 1.0000",
                               "Converged early at iteration 1"))
})
