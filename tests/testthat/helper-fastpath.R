# Data and drivers for the comparisons of the fast and the plain evaluation
# paths (option pelmark.plain).

# Data sets that stress the rounding bound and the fallbacks: ties, values
# far from zero, a huge spread, tiny and huge scales, and lengths around the
# shortest vector the fast path takes (32).
adversarial_data <- function() {
  list(
    normal = fixed_sample(101, 1),
    skewed = fixed_sample(64, 2, stats::rexp),
    ties = round(fixed_sample(80, 3), 1),
    few_values = fixed_sample(90, 4, function(n) sample(1:5, n, TRUE)),
    offset = 1e8 + fixed_sample(50, 5),
    outliers = c(fixed_sample(60, 6), 1e12, -1e12, 3e12),
    # log posteriors near 1e15, whose rounding errors reach about 0.01: many
    # comparisons fall inside the bound and go to the index-order sums
    extreme_outliers = c(fixed_sample(60, 12), 1e15, -2e15, 5e15),
    huge_scale = 1e140 * fixed_sample(40, 7),
    beyond_scale = 1e160 * fixed_sample(40, 8),
    tiny_scale = 1e-310 * fixed_sample(40, 9),
    n1 = 0.5,
    n31 = fixed_sample(31, 10),
    n32 = fixed_sample(32, 11)
  )
}

# Runs make() after set.seed(seed) with the plain path forced or not; returns
# the value (or the error message) and the random-number state after it.
run_path <- function(make, seed, plain) {
  old <- options(pelmark.plain = plain)
  on.exit(options(old))
  set.seed(seed)
  value <- tryCatch(make(), error = function(e) paste("error:", conditionMessage(e)))
  list(value = value, seed = .Random.seed)
}

# The nine routines on one data set with one set of levels and learning rate;
# each element is a function of no arguments.
nine_routine_calls <- function(x, tau, tl, tu, eta, scale, sd = scale,
                               q0 = stats::median(x)) {
  boot <- fixed_sample(3, 99, function(n) resample_matrix(x, n))
  ref <- unname(stats::quantile(x, pmin(pmax(c(tl, tu), 0), 1)))
  list(
    slice = function() slice_sample_1d_cpp(q0, x, tau, eta, scale, 5L, 80L, -Inf, Inf),
    slice_far = function() slice_sample_1d_cpp(max(x) + 100 * scale, x, tau, eta, scale, 5L,
                                               40L, min(x), max(x) + 200 * scale),
    coverage = function() bootstrap_coverage_cpp(tau, 0.1, 3L, eta, q0, boot, 60L, 20L, scale, 5L),
    calibrate = function() calibrate_eta_cpp(x, tau, 0.1, eta, 3L, 2L, 0, 10, 0.51, 60L, 20L,
                                             scale, 5L, FALSE),
    joint = function() sample_joint_cpp(x, tl, tu, eta, 80L, 20L, sd),
    content_coverage = function() bootstrap_coverage_content_cpp(tl, tu, 0.1, 3L, eta, boot, x,
                                                                 60L, 20L, sd),
    content_calibrate = function() calibrate_eta_joint_content_cpp(x, tl, tu, 0.1, eta, 3L, 2L, 0,
                                                                   10, 0.51, sd, 60L, 20L, FALSE),
    joint_quantile = function() sample_joint_quantile_cpp(x, tl, tu, eta, 80L, 20L, sd),
    pair_coverage = function() bootstrap_coverage_quantile_cpp(tl, tu, 0.1, 3L, eta, ref, boot,
                                                               60L, 20L, sd),
    pair_calibrate = function() calibrate_eta_joint_quantile_cpp(x, tl, tu, 0.1, eta, 3L, 2L, 0,
                                                                 10, 0.51, sd, 60L, 20L, FALSE)
  )
}

# The decision-level harness, compiled once per test run against the
# installed headers; NULL when it cannot be built.
harness_env <- local({
  env <- NULL
  function() {
    if (is.null(env)) {
      file <- testthat::test_path("harness", "fast-decisions.cpp")
      old <- Sys.getenv("PKG_CXXFLAGS", unset = NA)
      Sys.setenv(PKG_CXXFLAGS = "-ffp-contract=off")
      on.exit(if (is.na(old)) Sys.unsetenv("PKG_CXXFLAGS") else Sys.setenv(PKG_CXXFLAGS = old))
      e <- new.env()
      ok <- tryCatch({
        Rcpp::sourceCpp(file, env = e, cacheDir = tempfile("harness"))
        TRUE
      }, error = function(err) FALSE)
      env <<- if (ok) e else FALSE
    }
    if (isFALSE(env)) NULL else env
  }
})

# The harness for a test that needs it; the test is skipped on CRAN (the
# harness is compiled) and where it cannot be built.
harness_or_skip <- function() {
  testthat::skip_on_cran()
  h <- harness_env()
  testthat::skip_if(is.null(h), "the decision harness could not be compiled")
  h
}

# Evaluation points around x: every data value, doubles one or two units in the last place away from it,
# midpoints, random points and far points inside and outside the range the
# fast evaluation covers.
probe_points <- function(x, extra = 200) {
  s <- sort(x)
  spread <- max(diff(range(x)), 1)
  c(x, nextafter_up(x), nextafter_down(x),
    if (length(s) > 1) (s[-1] + s[-length(s)]) / 2,
    fixed_sample(extra, 123, function(n) stats::median(x) + spread * stats::rnorm(n)),
    max(x) + 1e6 * spread, min(x) - 1e6 * spread, 1e149, -1e149, 1e151, -1e151)
}

nextafter_up <- function(x) x + abs(x) * 2^-52 + (x == 0) * 2^-1074
nextafter_down <- function(x) x - abs(x) * 2^-52 - (x == 0) * 2^-1074

# One unit in the last place of each value (of the smallest normal double for
# zero and subnormal values).
ulp <- function(v) 2^(pmax(floor(log2(abs(v))), -1022) - 52)
