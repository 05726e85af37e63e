# One default calibration on chi-squared(1) data (set.seed(n)), for a
# profiler: under perf, or with --rprof=<file> under R's own profiler.
#
#   perf record -e cpu-clock -F 499 -g -o <out> \
#     taskset -c 1 Rscript bench/profile-cell.R <model> <level> <n> [n_outer]
#   taskset -c 1 Rscript bench/profile-cell.R <model> <level> <n> [n_outer] --rprof=<file>
#
# model: quantile (level = tau) or tolerance (level = content). n_outer
# (default 100) can be cut for the slowest cells: every outer resample of
# the level correction does the same work. The package's functions are
# loaded by a call on 50 values first (median or content 0.9). Prints the elapsed seconds of the
# calibration and the process's peak resident memory.
args <- commandArgs(trailingOnly = TRUE)
rprof <- sub("^--rprof=", "", grep("^--rprof=", args, value = TRUE))
args <- grep("^--", args, value = TRUE, invert = TRUE)
model <- args[1]; level <- as.numeric(args[2]); n <- as.integer(args[3])
n_outer <- if (length(args) >= 4) as.integer(args[4]) else 100L
suppressPackageStartupMessages(library(pelmark))
f <- switch(model,
            quantile = function(x, ...) calibrate_quantile(x, tau = level, ...),
            tolerance = function(x, ...) calibrate_tolerance(x, content = level, ...))
set.seed(1)
warm <- switch(model, quantile = calibrate_quantile, tolerance = calibrate_tolerance)
invisible(suppressWarnings(warm(rchisq(50, 1),
                                control = exact_control(B = 50, n_outer = 5,
                                                        n_inner = 50))))
set.seed(n)
x <- rchisq(n, 1)
if (length(rprof)) utils::Rprof(rprof, interval = 0.01)
set.seed(1)
t <- system.time(fit <- suppressWarnings(
  f(x, control = exact_control(n_outer = n_outer))))[["elapsed"]]
if (length(rprof)) utils::Rprof(NULL)
st <- readLines("/proc/self/status")
cat(sprintf("%s %s n=%d n_outer=%d: %.2f s, peak %s, eta_std %.6g\n", model, format(level), n,
            n_outer, t, sub("^VmHWM:\\s+", "", grep("^VmHWM", st, value = TRUE)), fit$eta_std))
