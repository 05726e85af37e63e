# A user interrupt (SIGINT) stops a long calibration of each model within two
# seconds, whether it lands in the compiled chains or in the R callback, and
# the session survives it: the interrupt reaches R's own handling, the draws
# made so far are saved in .Random.seed, and later calls work and reproduce.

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
    stopped <- as.numeric(Sys.time())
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

test_that("an interrupt stops each long calibration within two seconds and keeps the session", {
  skip_without_children()
  expected_after <- after_run()
  for (name in names(long_runs)) {
    jobs <- list(
      compiled = start_child(interrupted_child(long_runs[[name]], FALSE)),
      callback = start_child(interrupted_child(long_runs[[name]], TRUE)))
    Sys.sleep(1)
    signalled <- vapply(jobs, function(job) {
      tools::pskill(job$pid, tools::SIGINT)
      as.numeric(Sys.time())
    }, numeric(1))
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
      if (nzchar(Sys.getenv("PELMARK_SHOW_LATENCY")))
        cat(sprintf("\n%s: stopped %.3f s after the signal", label, r$stopped - signalled[[where]]))
      expect_lt(r$stopped - signalled[[where]], 2, label = paste(label, ": seconds to stop"))
      expect_true(r$moved, label = paste(label, ": draws saved"))
      if (where == "callback") {
        # stopped inside the first callback: exactly the draws before it
        expect_true(r$at_first_call, label = paste(label, ": state at the first callback"))
      }
      expect_identical(r$after, expected_after, label = paste(label, ": a later run"))
    }
  }
})
