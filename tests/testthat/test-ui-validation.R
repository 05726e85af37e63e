# Every refused input gives one message "`arg` must be ..., not ..." before
# any random number is drawn.

x_ok <- ui_data(60)

# The user functions with the smallest arguments they need besides `x`.
ui_funs <- list(
  gibbs_quantile = list(fun = gibbs_quantile, args = list(eta = 1)),
  gibbs_quantile_pair = list(fun = gibbs_quantile_pair, args = list(eta = 1)),
  coverage_quantile = list(fun = coverage_quantile, args = list(eta = 1)),
  coverage_tolerance = list(fun = coverage_tolerance, args = list(eta = 1)),
  coverage_pair = list(fun = coverage_pair, args = list(eta = 1)),
  calibrate_quantile = list(fun = calibrate_quantile, args = list()),
  calibrate_tolerance = list(fun = calibrate_tolerance, args = list()),
  calibrate_pair = list(fun = calibrate_pair, args = list()),
  classical_quantile = list(fun = classical_quantile, args = list()),
  classical_tolerance = list(fun = classical_tolerance, args = list()),
  classical_pair = list(fun = classical_pair, args = list())
)

expect_refused <- function(fun, args, message, label) {
  set.seed(42)
  before <- rng_state()
  expect_error(do.call(fun, args), message, fixed = TRUE, info = label)
  expect_identical(rng_state(), before, info = paste(label, "(random state)"))
}

test_that("bad data are refused by every user function with the same message", {
  bad_x <- list(
    list(x = letters, msg = "`x` must be a numeric vector, not a character vector of length 26."),
    list(x = NULL, msg = "`x` must be a numeric vector, not NULL."),
    list(x = factor(1:10), msg = "`x` must be a numeric vector, not a factor."),
    list(x = data.frame(a = 1:10), msg = "`x` must be a numeric vector, not a data frame."),
    list(x = matrix(1:20, 10), msg = "`x` must be a numeric vector, not a 10 x 2 matrix."),
    list(x = c(TRUE, FALSE, TRUE), msg = "`x` must be a numeric vector, not c(TRUE, FALSE, TRUE)."),
    # classed vectors stored as doubles are named by their class
    list(x = as.Date("2024-03-01") + 0:30, msg = "`x` must be a numeric vector, not a Date vector of length 31."),
    list(x = as.difftime(c(3, 5), units = "mins"), msg = "`x` must be a numeric vector, not a difftime vector of length 2."),
    list(x = as.Date("2024-03-01"), msg = "`x` must be a numeric vector, not a Date (2024-03-01)."),
    list(x = numeric(0), msg = "`x` must be a numeric vector with at least 2 values, not an empty vector."),
    list(x = 3, msg = "`x` must be a numeric vector with at least 2 values, not one of length 1."),
    # (the remedy that ends this message is checked below)
    list(x = c(1, 2, NA, 4, NA), msg = "`x` must be a numeric vector of finite values (no NA, NaN or Inf), not one with 2 NA (first at position 3)"),
    list(x = c(1, 2, Inf, 4), msg = "`x` must be a numeric vector of finite values (no NA, NaN or Inf), not one with 1 Inf (first at position 3)."),
    list(x = c(1, NaN, 3, Inf, -Inf), msg = "not one with 1 NaN, 1 Inf, 1 -Inf (first at position 2)"),
    list(x = rep(2.5, 30), msg = "`x` must be a numeric vector with at least two distinct values, not 30 copies of 2.5.")
  )
  for (f in names(ui_funs)) for (case in bad_x) {
    expect_refused(ui_funs[[f]]$fun, c(list(case["x"][[1]]), ui_funs[[f]]$args),
                   case$msg, paste(f, "/", case$msg))
  }
  # a missing value's refusal ends with the remedy: `na.rm = TRUE` where
  # the function takes it, dropping the values beforehand where it does not
  # (the coverage functions)
  for (f in names(ui_funs)) {
    remedy <- if (startsWith(f, "coverage_")) {
      "; drop missing values first (`x[!is.na(x)]`)."
    } else {
      "; `na.rm = TRUE` drops missing values."
    }
    expect_refused(ui_funs[[f]]$fun,
                   c(list(c(x_ok[1:10], NaN, x_ok[11:60])), ui_funs[[f]]$args),
                   paste0("not one with 1 NaN (first at position 11)", remedy),
                   paste(f, "/ remedy"))
  }
})

test_that("levels, content, confidence, counts and tuning values are checked", {
  cases <- list(
    # levels
    list(f = "calibrate_quantile", a = list(tau = 1.5), m = "`tau` must be a single number in (0, 1), not 1.5."),
    list(f = "gibbs_quantile", a = list(tau = 0), m = "`tau` must be a single number in (0, 1), not 0."),
    list(f = "coverage_quantile", a = list(tau = NA), m = "`tau` must be a single number in (0, 1), not NA."),
    # several levels are for calibrate_quantile() only (one calibration each)
    list(f = "gibbs_quantile", a = list(tau = c(0.1, 0.2)), m = "`tau` must be a single number in (0, 1), not c(0.1, 0.2)."),
    list(f = "calibrate_quantile", a = list(tau = c(0.1, 0.1)), m = "`tau` must be distinct numbers in (0, 1), not c(0.1, 0.1)."),
    list(f = "calibrate_quantile", a = list(tau = "0.5"), m = "`tau` must be a single number in (0, 1), not \"0.5\"."),
    list(f = "calibrate_pair", a = list(tau = c(0.9, 0.1)), m = "`tau` must be two increasing numbers in (0, 1), not c(0.9, 0.1)."),
    list(f = "gibbs_quantile_pair", a = list(tau = c(0.5, 0.5)), m = "`tau` must be two increasing numbers in (0, 1), not c(0.5, 0.5)."),
    list(f = "coverage_pair", a = list(tau = c(0, 0.5)), m = "`tau` must be two increasing numbers in (0, 1), not c(0, 0.5)."),
    list(f = "calibrate_pair", a = list(tau = 0.5), m = "`tau` must be two increasing numbers in (0, 1), not 0.5."),
    # content and confidence
    list(f = "calibrate_tolerance", a = list(content = 1), m = "`content` must be a single number in (0, 1), not 1."),
    list(f = "coverage_tolerance", a = list(content = -0.2), m = "`content` must be a single number in (0, 1), not -0.2."),
    list(f = "calibrate_tolerance", a = list(conf = 95), m = "`conf` must be a single number in (0, 1), not 95."),
    list(f = "calibrate_quantile", a = list(conf = 0), m = "`conf` must be a single number in (0, 1), not 0."),
    list(f = "gibbs_quantile", a = list(conf = 1), m = "`conf` must be a single number in (0, 1), not 1."),
    # counts
    list(f = "coverage_pair", a = list(B = -10), m = "`B` must be a single positive whole number, not -10."),
    list(f = "gibbs_quantile", a = list(n_samples = 0), m = "`n_samples` must be a single positive whole number, not 0."),
    list(f = "gibbs_quantile", a = list(m = 0), m = "`m` must be a single positive whole number, not 0."),
    list(f = "coverage_quantile", a = list(B = "100"), m = "`B` must be a single positive whole number, not \"100\"."),
    # tuning values
    list(f = "gibbs_quantile", a = list(eta = -1), m = "`eta` must be a single positive finite number, not -1."),
    list(f = "coverage_tolerance", a = list(eta = NaN), m = "`eta` must be a single positive finite number, not NaN."),
    list(f = "gibbs_quantile", a = list(w = 0), m = "`w` must be a single positive finite number, not 0."),
    list(f = "gibbs_quantile_pair", a = list(proposal_sd = -1), m = "`proposal_sd` must be NULL or a single positive finite number, not -1."),
    # references, bounds and start values
    list(f = "coverage_quantile", a = list(reference = c(1, 2)), m = "`reference` must be NULL or a single finite number, not c(1, 2)."),
    list(f = "coverage_pair", a = list(reference = c(3, 1)), m = "`reference` must be NULL or two increasing finite numbers, not c(3, 1)."),
    list(f = "gibbs_quantile", a = list(lower_bound = 2, upper_bound = 1), m = "`upper_bound` must be a single number above `lower_bound` (2), not 1."),
    list(f = "gibbs_quantile", a = list(start = 100, upper_bound = 10), m = "`start` must be a single finite number in [-Inf, 10], not 100."),
    list(f = "gibbs_quantile", a = list(lower_bound = 50, method = "mcmc"), m = "`start` must be a number in [50, Inf] (the sample median")
  )
  for (case in cases) {
    spec <- ui_funs[[case$f]]
    args <- c(list(x_ok), utils::modifyList(spec$args, case$a))
    expect_refused(spec$fun, args, case$m, paste(case$f, "/", case$m))
  }
  # `eta` has no default where it is needed
  for (f in c("gibbs_quantile", "gibbs_quantile_pair", "coverage_quantile",
              "coverage_tolerance", "coverage_pair")) {
    expect_refused(ui_funs[[f]]$fun, list(x_ok),
                   "`eta` must be a single positive finite number, not missing.", f)
  }
})

test_that("too little data for the requested content and confidence is refused, naming the size needed", {
  cases <- list(
    list(f = calibrate_tolerance, a = list(ui_data(45), content = 0.9, conf = 0.95),
         m = "`x` must be a sample of at least 46 values for a tolerance interval with content 0.9 and confidence 0.95 (the distribution-free interval needs 1 - n*p^(n-1) + (n-1)*p^n >= conf), not one of 45."),
    list(f = coverage_tolerance, a = list(ui_data(100), content = 0.99, eta = 1),
         m = "`x` must be a sample of at least 473 values for a tolerance interval with content 0.99 and confidence 0.95"),
    list(f = calibrate_quantile, a = list(ui_data(58), tau = 0.05),
         m = "`x` must be a sample of at least 59 values for a 95% interval for the 0.05-quantile"),
    list(f = coverage_quantile, a = list(ui_data(5), eta = 1),
         m = "`x` must be a sample of at least 6 values for a 95% interval for the 0.5-quantile"),
    list(f = calibrate_pair, a = list(ui_data(71), tau = c(0.05, 0.95)),
         m = "`x` must be a sample of at least 72 values for a 95% interval for the 0.05- and 0.95-quantiles"),
    list(f = coverage_pair, a = list(ui_data(28), tau = c(0.1, 0.9), conf = 0.9, eta = 1),
         m = "not one of 28.")
  )
  for (case in cases) expect_refused(case$f, case$a, case$m, case$m)
})

test_that("the smallest sizes are the first n reaching the confidence", {
  # classical two-sided distribution-free tolerance sizes
  known <- data.frame(p = c(0.9, 0.95, 0.99, 0.9, 0.75),
                      conf = c(0.95, 0.95, 0.95, 0.99, 0.9),
                      n = c(46, 93, 473, 64, 15))
  for (i in seq_len(nrow(known))) {
    expect_equal(pelmark:::min_n_tolerance(known$p[i], known$conf[i]),
                 known$n[i], info = paste(known$p[i], known$conf[i]))
  }
  cover_q <- function(n, tau) 1 - tau^n - (1 - tau)^n
  cover_p <- function(n, t1, t2) 1 - (1 - t1)^n - t2^n + (t2 - t1)^n
  for (tau in c(0.01, 0.1, 0.5, 0.8)) for (conf in c(0.8, 0.95, 0.999)) {
    n <- pelmark:::min_n_quantile(tau, conf)
    expect_true(cover_q(n, tau) >= conf && cover_q(n - 1, tau) < conf,
                info = paste(tau, conf))
    n <- pelmark:::min_n_pair(c(tau / 2, 1 - tau / 2), conf)
    expect_true(cover_p(n, tau / 2, 1 - tau / 2) >= conf &&
                  cover_p(n - 1, tau / 2, 1 - tau / 2) < conf,
                info = paste("pair", tau, conf))
  }
})
