# Time of a calibration at the default settings of the exact method, with
# and without the level correction (B = 1000; 100 outer x 200 inner
# resamples), for each model at n = 50, 200, 2000; one run per entry, same
# data and seed for both. Normal data; quantile tau = 0.9, tolerance
# content 0.9, pair (0.25, 0.75); conf 0.9.
#
#   R_LIBS=... Rscript bench/exact-calibration-speed.R [out.csv]
suppressPackageStartupMessages(library(pelmark))
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args) >= 1) args[1] else "bench/exact-calibration-speed.csv"
calls <- list(
  quantile = function(x, ...) calibrate_quantile(x, tau = 0.9, conf = 0.9, ...),
  tolerance = function(x, ...) calibrate_tolerance(x, content = 0.9, conf = 0.9, ...),
  pair = function(x, ...) calibrate_pair(x, tau = c(0.25, 0.75), conf = 0.9, ...)
)
rows <- list()
for (n in c(50, 200, 2000)) {
  set.seed(n)
  x <- rnorm(n)
  for (model in names(calls)) {
    for (correct in c(FALSE, TRUE)) {
      set.seed(1)
      t <- system.time(fit <- suppressWarnings(calls[[model]](
        x, control = exact_control(correct = correct))))
      rows[[length(rows) + 1]] <- data.frame(
        model = model, n = n, correct = correct,
        elapsed = unname(t[["elapsed"]]), eta_std = fit$eta_std,
        conf_work = fit$conf_work)
      cat(sprintf("%-9s n = %4d correct = %-5s %6.2f s\n", model, n, correct,
                  t[["elapsed"]]))
    }
  }
}
utils::write.csv(do.call(rbind, rows), out, row.names = FALSE)
