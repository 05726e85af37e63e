# Calls of the nine routines used by the memory checks (tools/memcheck.sh):
# every routine on a tiny valid input, and the error paths of the package
# (refusals, conversion errors, misbehaving R callbacks, warnings turned into
# exits, failed allocations, user interrupts).  Each scenario is a function
# that returns a value or the message of the error it ends with.

# The tests' six-value data set and their swaps of the R callbacks
# (with_interval_fun(), with_global_quantile()).
source("tests/testthat/helper-data.R")
source("tests/testthat/helper-mocks.R")

ns <- asNamespace("pelmark")
# the scenarios' data (gctorture.R shortens it)
sx <- x6
sbm <- cbind(sx, rev(sx), deparse.level = 0)

catch <- function(expr) tryCatch(expr, error = conditionMessage)

slice <- function(q0 = 0, m = 5L, n_samples = 20L) {
  ns$slice_sample_1d_cpp(q0, sx, 0.5, 1, 1, m, n_samples, -Inf, Inf)
}
cov_q <- function(B = 2L) ns$bootstrap_coverage_cpp(0.5, 0.1, B, 1, 0, sbm, 20L, 5L, 1, 5L)
cal_q <- function(B = 2L, max_iter = 2L) {
  ns$calibrate_eta_cpp(sx, 0.5, 0.1, 1, B, max_iter, 0.01, 1, 0.6, 20L, 5L, 1, 5L, FALSE)
}
joint_c <- function(n_samples = 20L) ns$sample_joint_cpp(sx, 0.1, 0.9, 1, n_samples, 5L, 0.5)
cov_c <- function(B = 2L) ns$bootstrap_coverage_content_cpp(0.1, 0.9, 0.1, B, 1, sbm, sx, 20L, 5L, 0.5)
cal_c <- function(B = 2L) {
  ns$calibrate_eta_joint_content_cpp(sx, 0.1, 0.9, 0.1, 1, B, 2L, 0.01, 1, 0.6, 0.5, 20L, 5L, FALSE)
}
joint_p <- function(n_samples = 20L) ns$sample_joint_quantile_cpp(sx, 0.1, 0.9, 1, n_samples, 5L, 0.5)
cov_p <- function(B = 2L) ns$bootstrap_coverage_quantile_cpp(0.1, 0.9, 0.1, B, 1, c(-1, 1), sbm, 20L, 5L, 0.5)
cal_p <- function(B = 2L, max_iter = 2L) {
  ns$calibrate_eta_joint_quantile_cpp(sx, 0.1, 0.9, 0.1, 1, B, max_iter, 0.01, 1, 0.6, 0.5, 20L, 5L, FALSE)
}

# A failed allocation under a vector-heap limit 100 MB above current use.
with_memory_limit <- function(expr) {
  mem.maxVSize(ceiling(sum(gc()[, "(Mb)"]) + 100))
  on.exit(mem.maxVSize(Inf))
  expr
}

value_scenarios <- list(
  slice_sample_1d_cpp = function() slice(),
  bootstrap_coverage_cpp = function() cov_q(),
  calibrate_eta_cpp = function() cal_q(),
  sample_joint_cpp = function() joint_c(),
  bootstrap_coverage_content_cpp = function() cov_c(),
  calibrate_eta_joint_content_cpp = function() cal_c(),
  sample_joint_quantile_cpp = function() joint_p(),
  bootstrap_coverage_quantile_cpp = function() cov_p(),
  calibrate_eta_joint_quantile_cpp = function() cal_p()
)

# The same calls on the samplers' plain path (the reference implementation
# that options(pelmark.plain = TRUE) selects instead of the fast one).
plain_scenarios <- lapply(value_scenarios, function(fun) function() {
  old <- options(pelmark.plain = TRUE)
  on.exit(options(old))
  fun()
})
names(plain_scenarios) <- paste(names(value_scenarios), "(plain)")

error_scenarios <- list(
  refused_count = function() catch(slice(n_samples = -1L)),
  conversion_error = function() catch(slice(q0 = "a")),
  not_a_matrix = function() catch(ns$bootstrap_coverage_cpp(0.5, 0.1, 1L, 1, 0, sx, 5L, 0L, 1, 5L)),
  column_out_of_bounds = function() catch(cov_q(B = 3L)),
  history_range_error = function() catch(cal_q(max_iter = -1L)),
  negative_length = function() catch(cal_p(max_iter = -2L)),
  quantile_raises = function() with_global_quantile(function(...) stop("failure in quantile"), catch(cov_q())),
  quantile_returns_null = function() with_global_quantile(function(...) NULL, catch(cal_q())),
  interval_raises = function() with_interval_fun(function(...) stop("failure in the interval"), catch(cal_p())),
  interval_without_names = function() with_interval_fun(function(...) list(1, 2), catch(cov_c())),
  interval_na_limits = function() with_interval_fun(function(...) list(lower = NA, upper = NA), cov_p()),
  warning_exit = function() tryCatch(slice(q0 = 1 + 2i), warning = function(w) conditionMessage(w)),
  warning_as_error = function() {
    old <- options(warn = 2)
    on.exit(options(old))
    catch(slice(m = 1e10))
  },
  allocation_failure = function() {
    with_memory_limit(c(catch(cal_q(B = 100000000L)), catch(joint_c(n_samples = 1000000000L))))
  }
)

# A calibration that runs until SIGINT arrives from a background shell after
# `after` seconds; with `in_callback`, the signal lands in a sleeping callback.
interrupted_calibration <- function(after = 1, in_callback = FALSE) {
  run <- function() {
    ns$calibrate_eta_joint_quantile_cpp(sx, 0.1, 0.9, 0.1, 1, 20L, 1000000L, 0, 1, 0.6, 0.5, 200L, 50L, FALSE)
  }
  system(sprintf("sleep %g && kill -INT %d", after, Sys.getpid()), wait = FALSE)
  body <- function() tryCatch({ run(); "finished" }, interrupt = function(e) "interrupted")
  if (in_callback) {
    real <- get("compute_two_sided_interval", envir = ns)
    with_interval_fun(function(...) { Sys.sleep(60); real(...) }, body())
  } else {
    body()
  }
}
