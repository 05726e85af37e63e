# Speed of the exact calibration against the mcmc calibration, and its
# scaling in n. Run from the repository root with the package installed:
#   Rscript bench/exact-speed.R
# Writes bench/exact-speed.md. Part 1 times, in one run, the compiled mcmc
# calibrations with the R functions' default settings and the exact
# threshold calibration on the same standardized data and the same B.
# Part 2 runs the exact calibration with B = 1000 at n = 10^3 .. 10^6, each
# in a fresh R process so that its peak resident memory (VmHWM) is its own.
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(pelmark))
ns <- asNamespace("pelmark")

peak_mb <- function() {
  st <- readLines("/proc/self/status")
  as.numeric(sub("^VmHWM:\\s+([0-9]+) kB$", "\\1", grep("^VmHWM", st, value = TRUE))) / 1024
}

exact_run <- function(model, z, B) {
  g <- ns$exact_grid_defaults
  switch(model,
    quantile = {
      th <- ns$exact_quantile_target(z, 0.5, "posterior_median")
      ns$exact_thresholds_quantile_cpp(z, 0.5, 0.95, B, th, g$eta_range, g$bracket_step, numeric(), FALSE)
    },
    tolerance = {
      tau <- ns$content_levels(0.9)
      ns$exact_thresholds_content_cpp(z, tau[1], tau[2], 0.95, B, g$eta_range, g$bracket_step, numeric(), FALSE)
    },
    pair = {
      tau <- c(0.25, 0.75)
      th <- ns$exact_pair_target(z, tau)
      ns$exact_thresholds_pair_cpp(z, tau[1], tau[2], 0.95, B, th, g$eta_range, g$bracket_step, numeric(), FALSE)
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
         "Produced by `Rscript bench/exact-speed.R`.", "",
         paste0("Load average at the start (2 cores, shared with other jobs): ",
                paste(readLines("/proc/loadavg", warn = FALSE), collapse = " "), "."), "",
         "## Exact against mcmc, same data and B (one run)", "",
         paste("Standardized normal data; B = 100 (the R functions' default) for both;",
               "mcmc with the R functions' default settings (quantile tau 0.5,",
               "tolerance content 0.9, pair tau (0.25, 0.75), conf 0.95);",
               "exact by bracketing (every covering set taken as (0, eta_b], which",
               "bench/exact-monotonicity.md supports for these levels), grid eta",
               "1e-4 .. 1e5, bracket step factor 4. Elapsed seconds; the mcmc time is",
               "one run, the exact time the median of 5 runs after a warm-up run",
               "(system.time's resolution is 1 ms)."), "",
         "| model | n | mcmc s | mcmc iterations | exact s | ratio | eta mcmc (std) | eta exact (std) |",
         "|---|---:|---:|---:|---:|---:|---:|---:|")
for (n in c(200L, 2000L)) {
  set.seed(n)
  z <- ns$standardize(rnorm(n))$z
  for (model in c("quantile", "tolerance", "pair")) {
    set.seed(1)
    tm <- system.time(fm <- mcmc_run(model, z))[["elapsed"]]
    iters <- if (is.null(fm$eta_history)) NA else length(fm$eta_history) - 1L
    # The exact calibration takes milliseconds: after a warm-up call, its
    # time is the median of 5 runs on the same resamples (same seed).
    set.seed(1)
    fe <- exact_run(model, z, 100L)
    te <- median(vapply(1:5, function(i) {
      set.seed(1)
      system.time(exact_run(model, z, 100L))[["elapsed"]]
    }, 0))
    line <- sprintf("| %s | %d | %.2f | %s | %.4f | %.0f | %.4g | %.4g |", model, n, tm,
                    format(iters), te, tm / te, fm$final_eta, fe$eta)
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
rscript <- file.path(R.home("bin"), "Rscript")
self <- "bench/exact-speed.R"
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
writeLines(out, "bench/exact-speed.md")
