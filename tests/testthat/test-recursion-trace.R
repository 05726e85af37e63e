# The trace routines run exactly the calibration of their registered routine
# (same values, same draws, same printed lines) and return its whole course,
# which must agree with the recursion it reports: each eta follows from the
# one before and the coverage measured there.

x12 <- fixed_sample(12, seed = 21)

# Each model: its registered calibration and its trace routine, called with
# the same arguments (alpha 0.2, eta_init, B, max_iter, tol 0.01, gain 2,
# decay 0.6, short chains; verbose last).
trace_families <- list(
  quantile = list(
    registered = function(eta_init, B, max_iter, verbose = FALSE) {
      calibrate_eta_cpp(x12, 0.5, 0.2, eta_init, B, max_iter, 0.01, 2, 0.6, 40L, 10L, 1, 5L, verbose)
    },
    trace = function(eta_init, B, max_iter, verbose = FALSE) {
      calibrate_quantile_trace_cpp(x12, 0.5, 0.2, eta_init, B, max_iter, 0.01, 2, 0.6, 40L, 10L, 1, 5L, verbose)
    }),
  content = list(
    registered = function(eta_init, B, max_iter, verbose = FALSE) {
      calibrate_eta_joint_content_cpp(x12, 0.2, 0.8, 0.2, eta_init, B, max_iter, 0.01, 2, 0.6, 0.5, 40L, 10L, verbose)
    },
    trace = function(eta_init, B, max_iter, verbose = FALSE) {
      calibrate_content_trace_cpp(x12, 0.2, 0.8, 0.2, eta_init, B, max_iter, 0.01, 2, 0.6, 0.5, 40L, 10L, verbose)
    }),
  pair = list(
    registered = function(eta_init, B, max_iter, verbose = FALSE) {
      calibrate_eta_joint_quantile_cpp(x12, 0.2, 0.8, 0.2, eta_init, B, max_iter, 0.01, 2, 0.6, 0.5, 40L, 10L, verbose)
    },
    trace = function(eta_init, B, max_iter, verbose = FALSE) {
      calibrate_pair_trace_cpp(x12, 0.2, 0.8, 0.2, eta_init, B, max_iter, 0.01, 2, 0.6, 0.5, 40L, 10L, verbose)
    })
)

# Runs fun() after set.seed(seed): its value (or error), its printed lines
# and the random-number state afterwards.
seeded_outcome <- function(seed, fun) {
  set.seed(seed)
  out <- capture.output(value <- tryCatch(fun(), error = identity))
  if (inherits(value, "error")) value <- conditionMessage(value)
  list(value = value, printed = out, seed = .Random.seed)
}

test_that("a trace routine makes the same draws, values and lines as its registered routine", {
  # settings: the recursion converges, runs into max_iter, or runs no
  # iteration at all; a floor at 0.0001 (eta_init tiny); a negative max_iter
  # (an error for the quantile and pair models, no iteration for content)
  settings <- list(
    list(label = "converging", eta_init = 1, B = 5L, max_iter = 30L),
    list(label = "stopped at max_iter", eta_init = 1, B = 5L, max_iter = 2L),
    list(label = "no iteration", eta_init = 1, B = 3L, max_iter = 0L),
    list(label = "floor", eta_init = 1e-6, B = 4L, max_iter = 3L),
    list(label = "max_iter -1", eta_init = 1, B = 3L, max_iter = -1L)
  )
  for (name in names(trace_families)) {
    family <- trace_families[[name]]
    for (st in settings) {
      for (verbose in c(FALSE, TRUE)) {
        label <- sprintf("%s, %s, verbose %s", name, st$label, verbose)
        reg <- seeded_outcome(5, function() family$registered(st$eta_init, st$B, st$max_iter, verbose))
        tr <- seeded_outcome(5, function() family$trace(st$eta_init, st$B, st$max_iter, verbose))
        expect_identical(tr$seed, reg$seed, info = label)
        expect_identical(tr$printed, reg$printed, info = label)
        if (is.character(reg$value)) {
          expect_identical(tr$value, reg$value, info = label)
          next
        }
        # the registered routine's elements first, in its order
        expect_identical(tr$value[names(reg$value)], reg$value, info = label)
        expect_identical(names(tr$value)[seq_along(reg$value)], names(reg$value), info = label)
        # the progress lines are the printed ones, printed or not
        expect_identical(tr$value$progress, if (verbose) reg$printed else
          seeded_outcome(5, function() family$trace(st$eta_init, st$B, st$max_iter, TRUE))$printed,
          info = label)
      }
    }
  }
})

test_that("the trace is the course of the recursion it reports", {
  alpha <- 0.2
  for (name in names(trace_families)) {
    for (st in list(list(eta_init = 1, max_iter = 30L), list(eta_init = 1, max_iter = 3L),
                    list(eta_init = 1e-6, max_iter = 3L))) {
      label <- sprintf("%s, eta_init %s, max_iter %d", name, st$eta_init, st$max_iter)
      set.seed(9)
      tr <- trace_families[[name]]$trace(st$eta_init, 5L, st$max_iter)
      k <- length(tr$coverage_history)
      expect_gte(k, 1L)
      expect_lte(k, st$max_iter)
      expect_length(tr$eta_history, k + 1L)
      expect_identical(tr$eta_history[1], st$eta_init, info = label)
      expect_identical(tr$eta_history[k + 1], tr$final_eta, info = label)
      expect_identical(tr$coverage_history[k], tr$final_coverage, info = label)
      # coverages are exact counts of the 5 resamples
      expect_identical(tr$coverage_history, round(tr$coverage_history * 5) / 5, info = label)
      # each step of the recursion, recomputed in R
      for (j in seq_len(k)) {
        step <- 2 / (j + 1)^0.6
        e <- step * (tr$coverage_history[j] - (1 - alpha)) + tr$eta_history[j]
        if (e <= 0) e <- 1e-4
        expect_identical(tr$eta_history[j + 1], e, info = paste(label, "iteration", j))
      }
      moves <- abs(diff(tr$eta_history))
      expect_identical(tr$converged, moves[k] < 0.01, info = label)
      expect_true(all(moves[-k] >= 0.01), info = label)
      expect_identical(k == st$max_iter || tr$converged, TRUE, info = label)
      expect_identical(tr$progress[seq_len(k)],
                       sprintf("Iteration %d: eta = %.4f | coverage = %.4f", seq_len(k),
                               tr$eta_history[seq_len(k)], tr$coverage_history),
                       info = label)
      expect_identical(tr$progress[-seq_len(k)],
                       if (tr$converged) sprintf("Converged early at iteration %d", k) else character(),
                       info = label)
    }
  }
})
