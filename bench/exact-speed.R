# Speed of the exact calibration against the mcmc calibration, and its
# scaling in n. Run from the repository root with the package installed:
#   taskset -c 0 Rscript bench/exact-speed.R [--base=<library with an earlier build>]
# Pinned to one core, every timing runs on the same core: on the shared
# machine the two cores have run the same calibration at speeds 1.45 times
# apart, so that a process's core, not its method, could decide a ratio.
# Writes bench/exact-speed.md. Part 1 times, in one run, the compiled mcmc
# calibrations with the R functions' default settings and the exact
# threshold calibration on the same standardized data and the same B.
# Part 2 times the calibrate_*() functions at all their defaults (exact,
# level corrected) against method = "mcmc" at its defaults and at the
# earlier ones (eta_init = NULL, gain = 20), and, with --base, the corrected
# default of an earlier build (a child process with that library first).
# Part 3 runs the exact calibration with B = 1000 at n = 10^3 .. 10^6, each
# in a fresh R process so that its peak resident memory (VmHWM) is its own.
# Part 4 times the two ways of drawing a resample (uniforms per element, or
# counts on demand) on the same data, which sets the size from which the
# threshold routines draw on demand.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) == 4 && args[1] == "--defaults") .libPaths(c(args[2], .libPaths()))
suppressPackageStartupMessages(library(pelmark))
base_lib <- sub("^--base=", "", grep("^--base=", args, value = TRUE))
ns <- asNamespace("pelmark")

peak_mb <- function() {
  st <- readLines("/proc/self/status")
  as.numeric(sub("^VmHWM:\\s+([0-9]+) kB$", "\\1", grep("^VmHWM", st, value = TRUE))) / 1024
}

# The uncorrected exact calibration's thresholds, as the calibrate_*()
# functions search them: only the smallest exactly (keep = all = FALSE
# finds every threshold, as builds before that change did).
exact_run <- function(model, z, B, all = FALSE) {
  g <- ns$exact_grid_defaults
  keep <- if (all) 0L else ns$smallest_needed(0.95, B)
  switch(model,
    quantile = {
      th <- ns$exact_quantile_target(z, 0.5, "posterior_median")
      ns$exact_thresholds_quantile_cpp(z, 0.5, 0.95, B, th, g$eta_range, g$bracket_step, numeric(), FALSE,
                                       0L, NULL, keep)
    },
    tolerance = {
      tau <- ns$content_levels(0.9)
      ns$exact_thresholds_content_cpp(z, tau[1], tau[2], 0.95, B, g$eta_range, g$bracket_step, numeric(), FALSE,
                                      NULL, keep)
    },
    pair = {
      tau <- c(0.25, 0.75)
      th <- ns$exact_pair_target(z, tau)
      ns$exact_thresholds_pair_cpp(z, tau[1], tau[2], 0.95, B, th, g$eta_range, g$bracket_step, numeric(), FALSE,
                                   NULL, keep)
    })
}

# Child mode: one scaling run, printed as a CSV line.
if (length(args) == 3 && args[1] == "--scale") {
  model <- args[2]; n <- as.integer(args[3])
  set.seed(20261216)
  x <- rnorm(n)
  z <- ns$standardize(x)$z
  base <- peak_mb()
  t <- system.time(fit <- exact_run(model, z, 1000L))[["elapsed"]]
  cat(sprintf("%s,%d,%.3f,%.1f,%.1f,%.6g\n", model, n, t, base, peak_mb(), fit$eta))
  quit(save = "no")
}

default_calls <- list(
  quantile = function(x, ...) calibrate_quantile(x, ...),
  tolerance = function(x, ...) calibrate_tolerance(x, ...),
  pair = function(x, ...) calibrate_pair(x, ...)
)
default_ns <- c(50L, 200L, 2000L)

# Elapsed seconds of fun(x, ...) after set.seed(1), warnings muffled.
time_call <- function(fun, x, ...) {
  set.seed(1)
  system.time(suppressWarnings(fun(x, ...)))[["elapsed"]]
}

# Child mode: the corrected default of one model at one n with the build in
# `lib`, printed in seconds: the second call, as the mcmc calls it is
# compared with run in a process that has made such calls before (a first
# call also loads the package's functions).
if (length(args) == 4 && args[1] == "--defaults") {
  n <- as.integer(args[4])
  set.seed(n)
  x <- rnorm(n)
  time_call(default_calls[[args[3]]], x)
  cat(sprintf("%.3f\n", time_call(default_calls[[args[3]]], x)))
  quit(save = "no")
}

mcmc_run <- function(model, z) {
  switch(model,
    quantile = ns$calibrate_eta_cpp(z, 0.5, 0.05, 1, 100L, 100L, 0.01, 20, 0.51,
                                    500L, 100L, 1, 10L, FALSE),
    tolerance = {
      tau <- ns$content_levels(0.9)
      sd <- ns$default_proposal_sd(z, tau)
      ns$calibrate_eta_joint_content_cpp(z, tau[1], tau[2], 0.05, 4, 100L, 100L,
                                         0.01, 20, 0.51, sd, 1000L, 300L, FALSE)
    },
    pair = {
      tau <- c(0.25, 0.75)
      sd <- ns$default_proposal_sd(z, tau)
      ns$calibrate_eta_joint_quantile_cpp(z, tau[1], tau[2], 0.05, 1, 100L, 100L,
                                          0.01, 20, 0.51, sd, 1000L, 300L, FALSE)
    })
}

out <- c("# Exact calibration: speed", "",
         sprintf("Run on %s, R %s, %s.", format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"),
                 getRversion(), Sys.info()[["nodename"]]), "",
         paste0("Produced by `taskset -c 0 Rscript bench/exact-speed.R",
                if (length(base_lib)) " --base=<library>" else "", "`."), "",
         paste0("Load average at the start (2 cores, shared with other jobs): ",
                paste(readLines("/proc/loadavg", warn = FALSE), collapse = " "), ". ",
                "Cores this process (and its children) ran on: ",
                sub("^Cpus_allowed_list:\\s+", "",
                    grep("^Cpus_allowed_list", readLines("/proc/self/status"), value = TRUE)),
                "."), "",
         "## Exact against mcmc, same data and B (one run)", "",
         paste("Standardized normal data; B = 100 (the R functions' default) for both;",
               "mcmc: the compiled recursion at the R functions' former default settings",
               "(eta from 1, gain 20: what method = \"mcmc\", eta_init = NULL, gain = 20",
               "runs; quantile tau 0.5,",
               "tolerance content 0.9, pair tau (0.25, 0.75), conf 0.95);",
               "exact by bracketing (every covering set taken as (0, eta_b], which",
               "bench/exact-monotonicity.md supports for these levels), grid eta",
               "1e-4 .. 1e5, bracket step factor 4, searching only the thresholds the",
               "calibration reads, as the calibrate_*() functions do; `exact all` searches",
               "every threshold (as builds before that change did). Elapsed seconds, timed",
               "in turns: the mcmc time is the median of 3 runs, an exact time the median",
               "of 5 runs of 20 calls each after a warm-up call, divided by 20."), "",
         paste("| model | n | mcmc s | mcmc iterations | exact s | ratio | exact all s |",
               "ratio all | eta mcmc (std) | eta exact (std) |"),
         "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
for (n in c(200L, 2000L)) {
  set.seed(n)
  z <- ns$standardize(rnorm(n))$z
  for (model in c("quantile", "tolerance", "pair")) {
    # The machine's speed drifts by up to a factor 2 over seconds (shared
    # cores), so the two methods are timed in turns: five rounds, each a
    # run of the mcmc calibration (the first three rounds) and 20 calls of
    # each exact calibration on the same resamples (same seed), after a
    # warm-up call. Each time is the median over its rounds, per call.
    set.seed(1)
    fm <- mcmc_run(model, z)
    iters <- if (is.null(fm$eta_history)) NA else length(fm$eta_history) - 1L
    set.seed(1)
    fe <- exact_run(model, z, 100L)
    exact_run(model, z, 100L, TRUE)
    rounds <- lapply(1:5, function(i) {
      tm <- if (i <= 3) {
        set.seed(1)
        system.time(mcmc_run(model, z))[["elapsed"]]
      } else NA
      ex <- vapply(c(FALSE, TRUE), function(all) {
        set.seed(1)
        system.time(for (r in 1:20) exact_run(model, z, 100L, all))[["elapsed"]] / 20
      }, 0)
      c(tm, ex)
    })
    rounds <- do.call(rbind, rounds)
    tm <- median(rounds[, 1], na.rm = TRUE)
    te <- median(rounds[, 2])
    ta <- median(rounds[, 3])
    line <- sprintf("| %s | %d | %.2f | %s | %.5f | %.0f | %.5f | %.0f | %.4g | %.4g |", model, n,
                    tm, format(iters), te, tm / te, ta, tm / ta, fm$final_eta, fe$eta)
    message(line)
    out <- c(out, line)
  }
}

rscript <- file.path(R.home("bin"), "Rscript")
self <- "bench/exact-speed.R"
default_time <- function(lib, model, n) {
  as.numeric(tail(system2(rscript, c(self, "--defaults", lib, model, n), stdout = TRUE), 1))
}
new_lib <- dirname(system.file(package = "pelmark"))
out <- c(out, "", "## The calibrate_*() functions at their defaults (one run)", "",
         paste("Normal data (rnorm(n) after set.seed(n)); each call after set.seed(1);",
               "elapsed seconds (the exact default: the second of two such calls in its",
               "process). exact: all defaults (exact, correct = TRUE, B = 1000,",
               "n_outer = 100, n_inner = 200; quantile tau 0.5, tolerance content 0.9,",
               "pair tau (0.25, 0.75), conf 0.95). mcmc: method = \"mcmc\" at its defaults",
               "(eta_init = \"exact\"). mcmc old: method = \"mcmc\", eta_init = NULL, gain = 20.",
               "Ratios are mcmc time / exact time (above 1: the exact default is faster).",
               "The exact default runs in a child process with this build's library first,",
               if (length(base_lib)) paste("right after the same call in a child process with the",
                                           "earlier build in", base_lib, "first (exact before)."),
               "The mcmc calls follow in this process."),
         "",
         paste0("| model | n | exact s | mcmc s | mcmc old s | mcmc / exact | mcmc old / exact |",
                if (length(base_lib)) " exact before s | before / now |" else ""),
         paste0("|---|---:|---:|---:|---:|---:|---:|", if (length(base_lib)) "---:|---:|" else ""))
for (n in default_ns) {
  set.seed(n)
  x <- rnorm(n)
  for (model in names(default_calls)) {
    if (length(base_lib)) tb <- default_time(base_lib, model, n)
    te <- default_time(new_lib, model, n)
    tm <- time_call(default_calls[[model]], x, method = "mcmc")
    to <- time_call(default_calls[[model]], x, method = "mcmc",
                    control = recursion_control(eta_init = NULL, gain = 20))
    line <- sprintf("| %s | %d | %.3f | %.3f | %.3f | %.2f | %.2f |", model, n, te, tm,
                    to, tm / te, to / te)
    if (length(base_lib)) {
      line <- paste0(line, sprintf(" %.3f | %.2f |", tb, tb / te))
    }
    message(line)
    out <- c(out, line)
  }
}

out <- c(out, "", "## Scaling of the exact calibration (B = 1000, fresh process per run)", "",
         paste("Normal data, standardized; quantile tau 0.5, tolerance content 0.9,",
               "pair tau (0.25, 0.75); conf 0.95. Peak memory is the process's VmHWM",
               "(R itself and the data included); `base` is the VmHWM before the",
               "calibration (data generated)."), "",
         "| model | n | seconds | s / (n log n) x 1e9 | base MB | peak MB | eta |",
         "|---|---:|---:|---:|---:|---:|---:|")
for (model in c("quantile", "tolerance", "pair")) {
  for (n in c(1e3, 1e4, 1e5, 1e6)) {
    res <- system2(rscript, c(self, "--scale", model, format(n, scientific = FALSE)),
                   stdout = TRUE)
    f <- strsplit(tail(res, 1), ",")[[1]]
    secs <- as.numeric(f[3])
    line <- sprintf("| %s | %s | %.2f | %.2f | %s | %s | %s |", model, format(n, big.mark = ","),
                    secs, secs / (n * log(n)) * 1e9, f[4], f[5], f[6])
    message(line)
    out <- c(out, line)
  }
}
out <- c(out, "", "## Resamples by element or on demand (same data, same B)", "",
         paste("The threshold of the uncorrected calibration (bracketing) on each of B",
               "resamples, drawn by element (n uniforms) or on demand (binomial splits,",
               "only the counts the search reads), through the kernels compiled from",
               "bench/resample-draws.cpp; microseconds per resample, one run. The",
               "threshold routines draw on demand from n = 20,000 on. The last column",
               "counts the evaluations of the score per threshold, coarse builds and full",
               "ones alike (by element;",
               "the counts drawn on demand give other resamples). This harness draws its",
               "uniforms from R's generator; the package draws them from its own faster",
               "stream, so its by-element draws cost less than shown here."), "",
         "| model | n | B | by element us | on demand us | by element / on demand | evaluations per threshold |",
         "|---|---:|---:|---:|---:|---:|---:|")
Sys.setenv(PKG_CPPFLAGS = paste0("-I", normalizePath("inst/include")),
           PKG_CXXFLAGS = "-ffp-contract=off")
Rcpp::sourceCpp("bench/resample-draws.cpp")
for (n in c(2000, 10000, 20000, 1e5, 1e6)) {
  set.seed(n)
  z <- ns$standardize(rnorm(n))$z
  th <- ns$exact_quantile_target(z, 0.5, "posterior_median")
  tp <- ns$exact_pair_target(z, c(0.25, 0.75))
  B <- if (n >= 1e6) 20L else if (n >= 5e4) 50L else 300L
  for (m in 0:2) {
    t1 <- if (m == 1) tp[1] else th
    set.seed(1)
    a <- resample_draw_time(z, m, B, t1, tp[2], FALSE)
    set.seed(1)
    b <- resample_draw_time(z, m, B, t1, tp[2], TRUE)
    line <- sprintf("| %s | %s | %d | %.0f | %.0f | %.2f | %.2f |", c("quantile", "pair", "tolerance")[m + 1],
                    format(n, big.mark = ",", scientific = FALSE), B, a[1], b[1], a[1] / b[1], a[2])
    message(line)
    out <- c(out, line)
  }
}
writeLines(out, "bench/exact-speed.md")
