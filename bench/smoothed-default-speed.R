# Cost of the tolerance intervals' default bootstrap: calibrate_tolerance()
# at its defaults (smoothed bootstrap up to n = 2000), with bootstrap =
# "plain", and with method = "mcmc" at its defaults and at its former ones
# (eta_init = NULL, gain = 20), in one run on the same data.
#   Rscript bench/smoothed-default-speed.R [out md]
# Normal data (rnorm(n) after set.seed(n)), content 0.9, conf 0.95; each
# call after set.seed(1); elapsed seconds, the median of 3 calls (one call
# for mcmc).
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args) >= 1) args[1] else "bench/smoothed-default-speed.md"
suppressPackageStartupMessages(library(pelmark))
time_of <- function(f, k) {
  stats::median(vapply(seq_len(k), function(i) {
    set.seed(1)
    system.time(suppressWarnings(f()))[["elapsed"]]
  }, 0))
}
rows <- list()
for (n in c(50L, 200L, 2000L)) {
  set.seed(n)
  x <- rnorm(n)
  t_default <- time_of(function() calibrate_tolerance(x, 0.9, 0.95), 3)
  t_plain <- time_of(function() calibrate_tolerance(x, 0.9, 0.95,
                                                    bootstrap = "plain"), 3)
  t_mcmc <- time_of(function() calibrate_tolerance(x, 0.9, 0.95,
                                                   method = "mcmc"), 1)
  t_old <- time_of(function() calibrate_tolerance(x, 0.9, 0.95, method = "mcmc",
                                                  control = recursion_control(
                                                    eta_init = NULL, gain = 20)), 1)
  rows[[length(rows) + 1L]] <- data.frame(
    n = n, default = t_default, plain = t_plain, mcmc = t_mcmc,
    mcmc_old = t_old)
  cat(sprintf("n = %d done\n", n))
}
d <- do.call(rbind, rows)
lines <- c(
  "# Cost of the tolerance intervals' default bootstrap", "",
  paste("From `Rscript bench/smoothed-default-speed.R` (one run): normal",
        "data, content 0.9, conf 0.95, elapsed seconds (median of 3 calls;",
        "one call for mcmc). default: calibrate_tolerance() at its defaults",
        "(exact, level corrected, smoothed bootstrap); plain: the same with",
        "bootstrap = \"plain\" (the default before); mcmc: method = \"mcmc\"",
        "at its defaults; mcmc old: also eta_init = NULL, gain = 20."), "",
  "| n | default s | plain s | mcmc s | mcmc old s | default / plain | mcmc / default | mcmc old / default |",
  "|---:|---:|---:|---:|---:|---:|---:|---:|",
  sprintf("| %d | %.3f | %.3f | %.3f | %.3f | %.2f | %.2f | %.2f |", d$n,
          d$default, d$plain, d$mcmc, d$mcmc_old, d$default / d$plain,
          d$mcmc / d$default, d$mcmc_old / d$default))
writeLines(lines, out)
cat(lines, sep = "\n")
