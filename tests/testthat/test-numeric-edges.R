# Numerical edges: data near the largest double, a huge offset with small
# noise, subnormal spreads, one and two observations, tau exactly 0 and 1,
# eta tiny and huge.  Every routine answers within seconds with a value that
# keeps its contract (and, where the outcome is defined, that outcome) or
# with an error that says what is wrong.

edge_data <- list(
  near_max = c(1.6e308, 1.7e308, 1.75e308, 1.79e308, 1.65e308),
  even_near_max = c(1.7e308, 1.79e308, 1.75e308, 1.6e308),
  offset = 1e15 + x6,
  subnormal = 1e-310 * c(3, 1, 6, 2, 5, 4),
  n1 = 2.5,
  n2 = c(1, 3)
)
edge_params <- list(
  base = list(tau = 0.5, tau_lower = 0.1, tau_upper = 0.9, eta = 1),
  tau_0 = list(tau = 0, tau_lower = 0, tau_upper = 0.9, eta = 1),
  tau_1 = list(tau = 1, tau_lower = 0.1, tau_upper = 1, eta = 1),
  eta_tiny = list(tau = 0.5, tau_lower = 0.1, tau_upper = 0.9, eta = 1e-300),
  eta_huge = list(tau = 0.5, tau_lower = 0.1, tau_upper = 0.9, eta = 1e300)
)

# The nine routines on data x with parameters p, as fuzzer cases (routine and
# .Call arguments), small enough to answer at once. The chains start at R's
# median of x; the resamples are the data and the data reversed.
edge_cases <- function(x, p) {
  bm <- cbind(x, rev(x), deparse.level = 0)
  q0 <- stats::median(x)
  args <- list(
    slice_sample_1d_cpp = list(q0, x, p$tau, p$eta, 1, 5L, 20L, -Inf, Inf),
    bootstrap_coverage_cpp = list(p$tau, 0.1, 2L, p$eta, q0, bm, 20L, 5L, 1, 5L),
    calibrate_eta_cpp = list(x, p$tau, 0.1, p$eta, 2L, 2L, 0.01, 1, 0.6, 20L, 5L, 1, 5L, FALSE),
    sample_joint_cpp = list(x, p$tau_lower, p$tau_upper, p$eta, 20L, 5L, 0.5),
    bootstrap_coverage_content_cpp = list(p$tau_lower, p$tau_upper, 0.1, 2L, p$eta, bm, x, 20L, 5L, 0.5),
    calibrate_eta_joint_content_cpp = list(x, p$tau_lower, p$tau_upper, 0.1, p$eta, 2L, 2L, 0.01, 1, 0.6, 0.5, 20L, 5L, FALSE),
    sample_joint_quantile_cpp = list(x, p$tau_lower, p$tau_upper, p$eta, 20L, 5L, 0.5),
    bootstrap_coverage_quantile_cpp = list(p$tau_lower, p$tau_upper, 0.1, 2L, p$eta, c(q0, q0), bm, 20L, 5L, 0.5),
    calibrate_eta_joint_quantile_cpp = list(x, p$tau_lower, p$tau_upper, 0.1, p$eta, 2L, 2L, 0.01, 1, 0.6, 0.5, 20L, 5L, FALSE)
  )
  lapply(names(args), function(r) list(routine = r, args = args[[r]]))
}

slice_family <- c("slice_sample_1d_cpp", "bootstrap_coverage_cpp", "calibrate_eta_cpp")
joint_samplers <- c("sample_joint_cpp", "sample_joint_quantile_cpp")
overflow <- "the check-loss sum overflows; rescale the data or use a smaller `eta`"
median_overflow <- "its middle values are too close to the largest double to be averaged; rescale the data"

# The expected outcome: an error message (matched literally) or, for a value,
# NULL or a predicate that the value must satisfy on top of its contract.
edge_expectation <- function(data, params, routine) {
  x <- edge_data[[data]]
  if (routine %in% slice_family) {
    # a huge eta makes the log posterior overflow at the start
    if (data %in% c("near_max", "even_near_max") && params == "eta_huge") {
      if (data == "near_max" || routine == "slice_sample_1d_cpp") return(overflow)
    }
    # the coverage and calibration start their chains at Rcpp::median, whose
    # two middle values overflow here (the sampler is given R's median)
    if (data == "even_near_max" && routine != "slice_sample_1d_cpp") return(median_overflow)
  }
  if (routine %in% joint_samplers && data %in% c("near_max", "even_near_max")) {
    # at this magnitude a step of the chain is lost in rounding, and an
    # infinite start never moves: every row equals the first
    return(function(v) all(v[, 1] == v[1, 1]) && all(v[, 2] == v[1, 2]))
  }
  if (routine == "slice_sample_1d_cpp") {
    if (data == "n1" && params == "eta_huge") {
      # only the single observation itself lies on every slice
      return(function(v) all(v == x))
    }
    if (data == "offset") return(function(v) all(abs(v - 1e15) < 1e3))
  }
  NULL
}

test_that("each routine answers numerical edges at once, with a value or a clear error", {
  skip_without_children()
  # every data set with the base parameters; the parameter edges on the data
  # sets whose posterior stays finite, and on the overflowing one
  grid <- rbind(
    expand.grid(data = names(edge_data), params = "base", stringsAsFactors = FALSE),
    expand.grid(data = c("near_max", "offset", "subnormal", "n1", "n2"),
                params = setdiff(names(edge_params), "base"), stringsAsFactors = FALSE))
  cases <- do.call(c, lapply(seq_len(nrow(grid)), function(i) {
    lapply(edge_cases(edge_data[[grid$data[i]]], edge_params[[grid$params[i]]]),
           function(case) c(case, data = grid$data[i], params = grid$params[i]))
  }))
  # one child per data set (forks are the slow part); each call is timed
  # inside its child
  batches <- split(cases, vapply(cases, `[[`, "", "data"))
  reports <- run_children(lapply(batches, function(batch) function() {
    lapply(batch, function(case) {
      set.seed(1)
      started <- proc.time()[["elapsed"]]
      out <- tryCatch(
        list(value = do.call(.Call, c(list(paste0("_pelmark_", case$routine)), case$args,
                                      list(PACKAGE = "pelmark")))),
        error = function(e) list(error = conditionMessage(e)))
      out$seconds <- proc.time()[["elapsed"]] - started
      out
    })
  }), deadline = 120, address_limit = child_address_limit)

  for (b in seq_along(batches)) {
    expect_identical(reports[[b]]$status, "returned", info = names(batches)[b])
    if (reports[[b]]$status != "returned") next
    for (k in seq_along(batches[[b]])) {
      case <- batches[[b]][[k]]
      out <- reports[[b]]$value[[k]]
      label <- paste(case$data, case$params, case$routine)
      expected <- edge_expectation(case$data, case$params, case$routine)
      expect_lt(out$seconds, 10, label = paste(label, ": seconds"))
      if (is.character(expected)) {
        expect_true(!is.null(out$error) && grepl(expected, out$error, fixed = TRUE),
                    label = paste(label, ": error", sQuote(expected), "but got",
                                  if (is.null(out$error)) "a value" else sQuote(out$error)))
      } else {
        expect_null(out$error, label = paste(label, ": error"))
        if (!is.null(out$error)) next
        expect_identical(fuzz_check_value(case, out$value), character(), label = label)
        if (is.function(expected)) expect_true(expected(out$value), label = label)
      }
    }
  }
})

test_that("a chain started at an overflowing median names the median, not the start", {
  # the even sample's two middle values sum beyond the largest double
  x <- edge_data$even_near_max
  expect_error(calibrate_eta_cpp(x, 0.5, 0.1, 1, 2L, 2L, 0, 1, 1, 5L, 2L, 1, 5L, FALSE),
               "the median of `x` is Inf", fixed = TRUE)
  bm <- cbind(c(1, 2, 3, 4), x, deparse.level = 0)
  set.seed(1)
  before <- .Random.seed
  expect_error(bootstrap_coverage_cpp(0.5, 0.1, 2L, 1, 0, bm, 5L, 2L, 1, 5L),
               "the median of column 2 is Inf", fixed = TRUE)
  expect_identical(.Random.seed, before)
  # with an empty chain the start is never used, and nothing is refused
  expect_identical(bootstrap_coverage_cpp(0.5, 0.1, 2L, 1, 0, bm, 0L, 0L, 1, 5L), 0)
})
