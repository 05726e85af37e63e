# Monte Carlo error of the README's rivers examples: the spread of each
# limit over seeds against the calibration's own estimate (fit$mc_sd).
# Usage: Rscript bench/mc-error.R [seeds] [out.csv] [B n_outer n_inner]
args <- commandArgs(TRUE)
library(pelmark)
seeds <- if (length(args) >= 1) as.integer(args[1]) else 30L
out <- if (length(args) >= 2) args[2] else "bench/mc-error.csv"
run <- if (length(args) >= 5) as.integer(args[3:5]) else NULL
x <- datasets::rivers
examples <- list(
  median = function() calibrate_quantile(x, tau = 0.5, conf = 0.95),
  q90 = function() calibrate_quantile(x, tau = 0.9, conf = 0.9),
  tolerance = function() calibrate_tolerance(x, content = 0.9, conf = 0.95)
)
if (!is.null(run)) {
  examples <- list(
    median = function() calibrate_quantile(x, tau = 0.5, conf = 0.95, control = exact_control(B = run[1], n_outer = run[2], n_inner = run[3])),
    q90 = function() calibrate_quantile(x, tau = 0.9, conf = 0.9, control = exact_control(B = run[1], n_outer = run[2], n_inner = run[3])),
    tolerance = function() calibrate_tolerance(x, content = 0.9, conf = 0.95, control = exact_control(B = run[1], n_outer = run[2], n_inner = run[3])))
}
rows <- list()
for (nm in names(examples)) for (s in seq_len(seeds)) {
  set.seed(s)
  t0 <- proc.time()[[3]]
  f <- examples[[nm]]()
  el <- proc.time()[[3]] - t0
  rows[[length(rows) + 1]] <- data.frame(example = nm, seed = s,
    lower = f$interval[1], upper = f$interval[2],
    sd_lower = f$mc_sd[1], sd_upper = f$mc_sd[2], seconds = el)
}
d <- do.call(rbind, rows)
write.csv(d, out, row.names = FALSE)
for (nm in names(examples)) {
  e <- d[d$example == nm, ]
  len <- mean(e$upper - e$lower)
  cat(sprintf("%-9s len %7.1f | spread lo %6.2f up %6.2f (%4.1f%%, %4.1f%% of len) | estimate mean lo %6.2f up %6.2f | %.3f s/call\n",
    nm, len, sd(e$lower), sd(e$upper), 100*sd(e$lower)/len, 100*sd(e$upper)/len,
    mean(e$sd_lower), mean(e$sd_upper), mean(e$seconds)))
}
