# A user interrupt (SIGINT) stops a long calibration of each model promptly
# (within a second of the run's own CPU time, see interrupt_margin), whether
# it lands in the compiled chains or in the R callback, and
# the session survives it: the interrupt reaches R's own handling, the draws
# made so far are saved in .Random.seed, and later calls work and reproduce.
# The same holds for the samplers, on the plain path, at n = 10^6, and for a
# calibration without resamples, whose loop does no other work.

x50 <- fixed_sample(50, seed = 3)
B_long <- 20L

# Each model: a calibration that would run for hours (tol = 0, 1e5
# iterations), its callback, and the draws it makes up to its first call of
# that callback (pilot run, resamples and the first chain).
long_runs <- list(
  quantile = list(
    callback = "quantile",
    run = function() calibrate_eta_cpp(x50, 0.5, 0.1, 1, B_long, 100000L, 0, 1, 0.6, 500L, 100L, 1, 5L, FALSE),
    first_call = function() {
      slice_sample_1d_cpp(median(x50), x50, 0.5, 1, 1, 5L, 4000L, -Inf, Inf)
      boot <- resample_matrix(x50, B_long)
      bootstrap_coverage_cpp(0.5, 0.1, 1L, 1, 0, boot[, 1, drop = FALSE], 500L, 100L, 1, 5L)
    }),
  content = list(
    callback = "interval",
    run = function() calibrate_eta_joint_content_cpp(x50, 0.1, 0.9, 0.1, 1, B_long, 100000L, 0, 1, 0.6, 0.5, 500L, 100L, FALSE),
    first_call = function() {
      boot <- resample_matrix(x50, B_long)
      bootstrap_coverage_content_cpp(0.1, 0.9, 0.1, 1L, 1, boot[, 1, drop = FALSE], x50, 500L, 100L, 0.5)
    }),
  pair = list(
    callback = "interval",
    run = function() calibrate_eta_joint_quantile_cpp(x50, 0.1, 0.9, 0.1, 1, B_long, 100000L, 0, 1, 0.6, 0.5, 500L, 100L, FALSE),
    first_call = function() {
      sample_joint_quantile_cpp(x50, 0.1, 0.9, 1, 2000L, 500L, 0.5)
      boot <- resample_matrix(x50, B_long)
      bootstrap_coverage_quantile_cpp(0.1, 0.9, 0.1, 1L, 1, c(0, 0), boot[, 1, drop = FALSE], 500L, 100L, 0.5)
    })
)

# A short calibration run after the interrupt, compared with the same run in
# an untouched session.
after_run <- function() {
  set.seed(8)
  calibrate_eta_joint_quantile_cpp(x50[1:10], 0.1, 0.9, 0.1, 1, 2L, 2L, 0, 1, 0.6, 0.5, 20L, 5L, FALSE)
}

# The child's side: run the long calibration from a known seed until the
# interrupt arrives, then report when it stopped, the random-number state and
# a later run. With `in_callback`, the callback sleeps, so the interrupt
# lands in R code called from the compiled loop.
interrupted_child <- function(model, in_callback) {
  function() {
    restore <- function() NULL
    if (in_callback) {
      slow <- function(real) function(...) { Sys.sleep(60); real(...) }
      restore <- if (model$callback == "quantile") swap_global_quantile(slow(stats::quantile))
                 else swap_interval_fun(slow(compute_two_sided_interval))
    }
    set.seed(1)
    start_state <- .Random.seed
    outcome <- tryCatch({ model$run(); "finished" }, interrupt = function(e) "interrupted")
    stopped <- stop_stamp()
    state <- .Random.seed
    restore()
    set.seed(1)
    model$first_call()
    list(outcome = outcome, stopped = stopped,
         moved = !identical(state, start_state),
         at_first_call = identical(state, .Random.seed),
         after = tryCatch(after_run(), error = conditionMessage))
  }
}

test_that("an interrupt stops each long calibration promptly and keeps the session", {
  skip_without_children()
  expected_after <- after_run()
  for (name in names(long_runs)) {
    jobs <- list(
      compiled = start_child(interrupted_child(long_runs[[name]], FALSE)),
      callback = start_child(interrupted_child(long_runs[[name]], TRUE)))
    Sys.sleep(1)
    signalled <- lapply(jobs, interrupt_child)
    for (where in names(jobs)) {
      label <- paste(name, "calibration, interrupt in the", where, "code")
      report <- parallel::mccollect(jobs[[where]], wait = FALSE, timeout = 10)
      if (is.null(report)) {
        tools::pskill(jobs[[where]]$pid, tools::SIGKILL)
        suppressWarnings(parallel::mccollect(jobs[[where]]))
        fail(paste(label, ": no answer 10 s after the interrupt"))
        next
      }
      r <- report[[1]]$value
      expect_identical(report[[1]]$outcome, "returned", label = label)
      expect_identical(r$outcome, "interrupted", label = label)
      expect_prompt_stop(signalled[[where]], r$stopped, label)
      expect_true(r$moved, label = paste(label, ": draws saved"))
      if (where == "callback") {
        # stopped inside the first callback: exactly the draws before it
        expect_true(r$at_first_call, label = paste(label, ": state at the first callback"))
      }
      expect_identical(r$after, expected_after, label = paste(label, ": a later run"))
    }
  }
})

# Starts every run of `runs` in its own child (`workers` at a time), sends
# each SIGINT `after` seconds into its run, and returns per run: how the run
# ended ("interrupted", "finished" or the error message), when the signal
# was sent and when the run stopped (interrupt_child(), stop_stamp()), and
# a later call in the same session (compared with after_run()).
interrupt_runs <- function(runs, after = 1.5, workers = 2L) {
  results <- list()
  for (batch in split(names(runs), ceiling(seq_along(runs) / workers))) {
    jobs <- lapply(runs[batch], function(run) start_child(function() {
      if (isTRUE(run$plain)) options(pelmark.plain = TRUE)
      set.seed(1)
      outcome <- tryCatch({ run$call(); "finished" },
                          interrupt = function(e) "interrupted",
                          error = function(e) conditionMessage(e))
      stopped <- stop_stamp()
      list(outcome = outcome, stopped = stopped,
           after = tryCatch(after_run(), error = conditionMessage))
    }))
    Sys.sleep(after)
    signalled <- lapply(jobs, interrupt_child)
    for (name in batch) {
      report <- parallel::mccollect(jobs[[name]], wait = FALSE, timeout = 10)
      if (is.null(report)) {
        tools::pskill(jobs[[name]]$pid, tools::SIGKILL)
        suppressWarnings(parallel::mccollect(jobs[[name]]))
        results[[name]] <- list(outcome = "no answer 10 s after the interrupt",
                                signalled = signalled[[name]],
                                stopped = list(wall = Inf, cpu = Inf),
                                after = NULL)
        next
      }
      r <- report[[1]]$value
      r$signalled <- signalled[[name]]
      results[[name]] <- r
    }
  }
  results
}

test_that("an interrupt during a calibration without resamples stays an interrupt", {
  # With B = 0 every coverage is NaN and the recursion never converges: the
  # loop does nothing but look up the callback (once) and measure nothing,
  # so the interrupt lands between iterations.
  skip_without_children()
  forever <- .Machine$integer.max
  runs <- list(
    quantile = list(call = function() calibrate_eta_cpp(x50, 0.5, 0.1, 1, 0L, forever, 0, 1, 0.6, 500L, 100L, 1, 5L, FALSE)),
    content = list(call = function() calibrate_eta_joint_content_cpp(x50, 0.1, 0.9, 0.1, 1, 0L, forever, 0, 1, 0.6, 0.5, 500L, 100L, FALSE)),
    pair = list(call = function() calibrate_eta_joint_quantile_cpp(x50, 0.1, 0.9, 0.1, 1, 0L, forever, 0, 1, 0.6, 0.5, 500L, 100L, FALSE))
  )
  expected_after <- after_run()
  results <- interrupt_runs(runs)
  for (name in names(runs)) {
    r <- results[[name]]
    expect_identical(r$outcome, "interrupted", info = name)
    expect_prompt_stop(r$signalled, r$stopped, name)
    expect_identical(r$after, expected_after, info = name)
  }
})

test_that("an interrupt stops each sampler and calibration promptly at any n, on either path", {
  # A step of a chain costs one log posterior, which reads every data value
  # on the plain path: at n = 10^6 the look for an interrupt has to come
  # after a few steps, not after a fixed number of them.
  skip_without_children()
  skip_on_cran()
  x_big <- fixed_sample(1e6, seed = 4)
  # runs of many seconds: 3e7 slice draws (a 240 MB result), a Metropolis
  # chain whose 2e9 steps are almost all burn-in
  routines <- list(
    slice_sampler = function(x) slice_sample_1d_cpp(median(x), x, 0.5, 1, 1, 5L, 30000000L, -Inf, Inf),
    joint_sampler = function(x) sample_joint_cpp(x, 0.1, 0.9, 1, 10L, 2000000000L, 0.5),
    quantile_calibration = function(x) calibrate_eta_cpp(x, 0.5, 0.1, 1, B_long, 100000L, 0, 1, 0.6, 500L, 100L, 1, 5L, FALSE),
    content_calibration = function(x) calibrate_eta_joint_content_cpp(x, 0.1, 0.9, 0.1, 1, B_long, 100000L, 0, 1, 0.6, 0.5, 500L, 100L, FALSE),
    pair_calibration = function(x) calibrate_eta_joint_quantile_cpp(x, 0.1, 0.9, 0.1, 1, B_long, 100000L, 0, 1, 0.6, 0.5, 500L, 100L, FALSE)
  )
  runs <- list()
  for (name in names(routines)) {
    for (plain in c(FALSE, TRUE)) {
      for (n in c("50", "1e6")) {
        x <- if (n == "50") x50 else x_big
        runs[[sprintf("%s, %s path, n = %s", name, if (plain) "plain" else "fast", n)]] <-
          local({
            routine <- routines[[name]]
            data <- x
            list(plain = plain, call = function() routine(data))
          })
      }
    }
  }
  expected_after <- after_run()
  results <- interrupt_runs(runs)
  for (label in names(runs)) {
    r <- results[[label]]
    expect_identical(r$outcome, "interrupted", info = label)
    expect_prompt_stop(r$signalled, r$stopped, label)
    # Whether draws were made before the signal is not asserted here: at
    # n = 10^6 a run spends its first tenths of a second sorting the data or
    # filling the resample matrix before it draws, and on a loaded machine
    # the signal can land there. The test of the long calibrations above
    # checks that the draws made before an interrupt are saved.
    expect_identical(r$after, expected_after, info = label)
  }
})

test_that("an interrupt stops the exact threshold and correction routines promptly, with resamples by element or on demand", {
  # The exact routines look for an interrupt after every resample (every
  # inner resample in the correction) once 5 ms have passed; a resample
  # costs well under a second even at n = 10^6, where its counts are drawn
  # on demand.
  skip_without_children()
  skip_on_cran()
  x_mid <- fixed_sample(5000, seed = 5)
  x_big <- fixed_sample(1e6, seed = 4)
  g <- c(1e-4, 1e5)
  q_mid <- unname(stats::quantile(x_mid, c(0.5, 0.97)))
  q_big <- unname(stats::quantile(x_big, c(0.25, 0.75)))
  runs <- list(
    "quantile thresholds, n = 5000" = list(call = function()
      exact_thresholds_quantile_cpp(x_mid, 0.5, 0.9, 1000000L, q_mid[1], g, 4,
                                    numeric(), FALSE)),
    "pair thresholds on demand, n = 10^6" = list(call = function()
      exact_thresholds_pair_cpp(x_big, 0.25, 0.75, 0.9, 100000L, q_big, g, 4,
                                numeric(), FALSE)),
    "tolerance correction, n = 5000" = list(call = function()
      exact_correction_content_cpp(x_mid, 0.1, 0.9, 0.9, g, 4, FALSE,
                                   100000L, 200L)),
    "quantile correction with scanned sets, n = 5000" = list(call = function()
      exact_correction_quantile_cpp(x_mid, 0.97, 0.9, q_mid[2], g, 2, TRUE,
                                    100000L, 200L))
  )
  expected_after <- after_run()
  results <- interrupt_runs(runs)
  for (label in names(runs)) {
    r <- results[[label]]
    expect_identical(r$outcome, "interrupted", info = label)
    expect_prompt_stop(r$signalled, r$stopped, label)
    expect_identical(r$after, expected_after, info = label)
  }
})
