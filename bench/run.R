# Benchmark of the three calibrations and the three samplers.
#
# Run from the repository root:   Rscript bench/run.R
# Options: --sizes=200,2000,20000  --reps=5  --slow-reps=3  --lib=<library>
#
# Installs the working tree into a temporary library (unless --lib names a
# library holding the package), compiles bench/yardstick.cpp, and for every
# workload (n = 200, 2000, 20000; normal and skewed data):
#   1. runs the plain path (options(pelmark.plain = TRUE)), the fast path and
#      the yardstick after the same set.seed and stops unless all three give
#      identical values and random-number states;
#   2. times the fast path (median of --reps runs), the plain path and the
#      yardstick (median of --slow-reps runs; one run at n = 20000);
#   3. times the random-number floor: a loop making the same numbers of
#      exponential, uniform, normal and resampling draws and the same R calls
#      of quantile / compute_two_sided_interval, counted by the yardstick.
# and prints one table row per workload.
args <- commandArgs(trailingOnly = TRUE)
opt <- function(name, default) {
  hit <- grep(paste0("^--", name, "="), args, value = TRUE)
  if (length(hit)) sub(paste0("^--", name, "="), "", hit[1]) else default
}
sizes <- as.integer(strsplit(opt("sizes", "200,2000,20000"), ",")[[1]])
reps <- as.integer(opt("reps", "5"))
slow_reps <- as.integer(opt("slow-reps", "3"))
lib <- opt("lib", "")

if (!nzchar(lib)) {
  lib <- tempfile("pelmark-bench-lib")
  dir.create(lib)
  log <- tempfile("install", fileext = ".log")
  status <- system2(file.path(R.home("bin"), "R"),
                    c("CMD", "INSTALL", "--no-test-load", "-l", shQuote(lib), "."),
                    stdout = log, stderr = log)
  if (status != 0) {
    cat(readLines(log), sep = "\n")
    stop("installing the package failed")
  }
}
.libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages(library(pelmark))
ns <- asNamespace("pelmark")
cat("compiling the yardstick ...\n")
Sys.setenv(PKG_CXXFLAGS = "-ffp-contract=off")
ys <- new.env()
Rcpp::sourceCpp(file.path("bench", "yardstick.cpp"), env = ys)

B <- 20L; max_iter <- 3L; n_samples <- 1000L; burn_in <- 500L
workloads <- list(
  calibrate_quantile = list(
    fast = function(x) ns$calibrate_eta_cpp(x, 0.5, 0.05, 1, B, max_iter, 0, 10, 0.51,
                                            n_samples, burn_in, 1, 10L, FALSE),
    yard = function(x) ys$ys_calibrate_eta(x, 0.5, 0.05, 1, B, max_iter, 0, 10, 0.51,
                                           n_samples, burn_in, 1, 10L),
    call = list(kind = 1L, named = FALSE)),
  calibrate_content = list(
    fast = function(x) ns$calibrate_eta_joint_content_cpp(x, 0.05, 0.95, 0.05, 1, B, max_iter,
                                                          0, 10, 0.51, 0.1, n_samples,
                                                          burn_in, FALSE),
    yard = function(x) ys$ys_calibrate_joint_content(x, 0.05, 0.95, 0.05, 1, B, max_iter, 0,
                                                     10, 0.51, 0.1, n_samples, burn_in),
    call = list(kind = 2L, named = FALSE)),
  calibrate_pair = list(
    fast = function(x) ns$calibrate_eta_joint_quantile_cpp(x, 0.05, 0.95, 0.05, 1, B,
                                                           max_iter, 0, 10, 0.51, 0.1,
                                                           n_samples, burn_in, FALSE),
    yard = function(x) ys$ys_calibrate_joint_quantile(x, 0.05, 0.95, 0.05, 1, B, max_iter, 0,
                                                      10, 0.51, 0.1, n_samples, burn_in),
    call = list(kind = 2L, named = TRUE)),
  slice_sampler = list(
    fast = function(x) ns$slice_sample_1d_cpp(q0, x, 0.5, 1, 1, 10L,
                                              n_samples + burn_in, -Inf, Inf),
    yard = function(x) ys$ys_slice_sample(q0, x, 0.5, 1, 1, 10L,
                                          n_samples + burn_in, -Inf, Inf),
    call = NULL),
  joint_sampler = list(
    fast = function(x) ns$sample_joint_cpp(x, 0.05, 0.95, 1, n_samples, burn_in, 0.1),
    yard = function(x) ys$ys_sample_joint(x, 0.05, 0.95, 1, n_samples, burn_in, 0.1),
    call = NULL),
  pair_sampler = list(
    fast = function(x) ns$sample_joint_quantile_cpp(x, 0.05, 0.95, 1, n_samples, burn_in, 0.1),
    yard = function(x) ys$ys_sample_joint(x, 0.05, 0.95, 1, n_samples, burn_in, 0.1),
    call = NULL)
)

seed <- 20240607L
# CPU seconds (user + system) of this process: CPU time rather than elapsed
# time, since the machine may be shared.
cpu <- function() { t <- proc.time(); t[["user.self"]] + t[["sys.self"]] }
# One run after set.seed(seed): its value, the random-number state after it,
# and its CPU seconds.
run <- function(f, x, plain = FALSE) {
  old <- options(pelmark.plain = plain)
  on.exit(options(old))
  set.seed(seed)
  start <- cpu()
  value <- f(x)
  secs <- cpu() - start
  list(value = value, seed = .Random.seed, secs = secs)
}
# CPU seconds per run of f(x) over k runs, each after set.seed(seed).
time_runs <- function(f, x, k, plain = FALSE) {
  old <- options(pelmark.plain = plain)
  on.exit(options(old))
  start <- cpu()
  for (i in seq_len(k)) { set.seed(seed); f(x) }
  (cpu() - start) / k
}
# Runs per timing so that one timing lasts about 0.2 s, from a first run.
repeats_for <- function(first) {
  if (first >= 0.2) 1L else as.integer(min(2000, ceiling(0.2 / max(first, 1e-4))))
}

data_sets <- function(n) {
  set.seed(n)
  list(normal = rnorm(n), skewed = rexp(n))
}

# Warm-up: the first calls of a session (byte compilation of quantile and of
# compute_two_sided_interval, page faults) are not timed.
local({
  x <- data_sets(200)$normal
  q0 <<- median(x)
  for (w in workloads) { run(w$fast, x); run(w$yard, x) }
})

rows <- list()
for (n in sizes) {
  slow <- if (n >= 20000) 1L else slow_reps
  for (dname in c("normal", "skewed")) {
    x <- data_sets(n)[[dname]]
    q0 <- median(x)  # the slice sampler's start, outside the timings
    for (wname in names(workloads)) {
      w <- workloads[[wname]]
      cat(sprintf("%-18s n = %5d %-6s ", wname, n, dname))
      fast <- run(w$fast, x)
      plain <- run(w$fast, x, plain = TRUE)
      ys$ys_reset()
      yard <- run(w$yard, x)
      cnt <- ys$ys_counts()
      result <- function(r) r[c("value", "seed")]
      same <- identical(result(fast), result(plain)) && identical(result(fast), result(yard))
      if (!same) stop(sprintf("%s, n = %d, %s: results differ between paths", wname, n, dname))
      calls <- if (is.null(w$call)) 0L else as.integer(cnt[["quantile"]] + cnt[["interval"]])
      floor_args <- list(cnt[["rexp"]], cnt[["runif"]], cnt[["rnorm"]], cnt[["unif"]], calls,
                         if (is.null(w$call)) 1L else w$call$kind,
                         if (is.null(w$call)) FALSE else w$call$named, n_samples)
      floor_f <- function(x) do.call(ys$floor_loop, floor_args)
      # the fast path and the floor are timed alternately, the slow ones less often
      k_fast <- repeats_for(fast$secs)
      k_floor <- repeats_for(time_runs(floor_f, x, 1L))
      k_plain <- repeats_for(plain$secs)
      k_yard <- repeats_for(yard$secs)
      # a long first run already counts as a timing
      t <- list(fast = numeric(0), floor = numeric(0),
                plain = if (k_plain == 1L) plain$secs, yard = if (k_yard == 1L) yard$secs)
      for (r in seq_len(reps)) {
        t$fast <- c(t$fast, time_runs(w$fast, x, k_fast))
        t$floor <- c(t$floor, time_runs(floor_f, x, k_floor))
        if (length(t$plain) < slow)
          t$plain <- c(t$plain, time_runs(w$fast, x, k_plain, plain = TRUE))
        if (length(t$yard) < slow)
          t$yard <- c(t$yard, time_runs(w$yard, x, k_yard))
      }
      t_fast <- median(t$fast); t_floor <- median(t$floor)
      t_plain <- median(t$plain); t_yard <- median(t$yard)
      row <- data.frame(workload = wname, n = n, data = dname, steps = cnt[["steps"]],
                        fast_s = t_fast, us_per_step = 1e6 * t_fast / cnt[["steps"]],
                        plain_s = t_plain, plain_x = t_plain / t_fast,
                        yardstick_s = t_yard, yardstick_x = t_yard / t_fast,
                        floor_s = t_floor, floor_ratio = t_fast / t_floor,
                        identical = same)
      rows[[length(rows) + 1]] <- row
      cat(sprintf("fast %.4fs  plain x%.1f  yardstick x%.1f  floor ratio %.2f\n",
                  t_fast, row$plain_x, row$yardstick_x, row$floor_ratio))
    }
  }
}
table <- do.call(rbind, rows)
cat("\nColumns (CPU seconds): fast_s = median seconds of the fast path; us_per_step = microseconds\n",
    "per sampler update (all chains of the run); plain_x, yardstick_x = how many times\n",
    "slower the plain path and the yardstick are; floor_ratio = fast time / floor time.\n\n",
    sep = "")
print(format(table, digits = 3), row.names = FALSE)

# The targets.
check <- function(label, ok) cat(sprintf("%-62s %s\n", label, if (all(ok)) "met" else "NOT met"))
cal <- grepl("^calibrate", table$workload)
metro <- table$workload %in% c("calibrate_content", "calibrate_pair", "joint_sampler",
                               "pair_sampler")
cat("\nTargets\n")
check("identical results on every workload", table$identical)
if (any(table$n == 2000)) {
  check("n = 2000: every calibration >= 50x faster than the yardstick",
        table$yardstick_x[cal & table$n == 2000] >= 50)
  check("n = 2000: Metropolis families <= 2x the floor",
        table$floor_ratio[metro & table$n == 2000] <= 2)
}
if (any(table$n == 200))
  check("n = 200: every calibration >= 10x faster than the yardstick",
        table$yardstick_x[cal & table$n == 200] >= 10)
if (all(c(200, 20000) %in% table$n)) {
  key <- paste(table$workload, table$data)
  small <- table[table$n == 200, ]
  large <- table[table$n == 20000, ]
  growth <- large$us_per_step / small$us_per_step[match(paste(large$workload, large$data),
                                                        paste(small$workload, small$data))]
  cat(sprintf("  growth of us_per_step from n = 200 to 20000: %s\n",
              paste(sprintf("%.2f", growth), collapse = " ")))
  check("seconds per sampler step rise < 3x from n = 200 to 20000", growth < 3)
}
