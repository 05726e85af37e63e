# A second, independent set of data sets for the cell where the design
# study measured a shortfall (0.9-quantile of exponential data, n = 200,
# conf 0.9): 400 fresh data sets, the uncorrected and the default corrected
# exact calibration on each (same resamples), and the classical interval.
#   R_LIBS=... Rscript bench/correction-exp-check.R [reps]
suppressPackageStartupMessages(library(pelmark))
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args)) as.integer(args[1]) else 400L
q <- qexp(0.9)
res <- data.frame()
for (r in seq_len(reps)) {
  set.seed(900000 + r)
  x <- rexp(200)
  cl <- classical_quantile(x, tau = 0.9, conf = 0.9)
  set.seed(r)
  f0 <- calibrate_quantile(x, tau = 0.9, conf = 0.9,
                           control = exact_control(correct = FALSE,
                                                   n_draws = 10))
  set.seed(r)
  fa <- calibrate_quantile(x, tau = 0.9, conf = 0.9,
                           control = exact_control(n_draws = 10))
  covers <- function(iv) iv[1] <= q && q <= iv[2]
  res <- rbind(res, data.frame(
    rep = r, classical = covers(cl), none = covers(f0$interval),
    A = covers(fa$interval), len_classical = diff(unname(cl)),
    len_none = diff(f0$interval), len_A = diff(fa$interval),
    conf_work = fa$conf_work))
}
for (v in c("classical", "none", "A")) {
  p <- mean(res[[v]])
  cat(sprintf("%-9s coverage %.3f ± %.3f, median length %.3f\n", v, p,
              sqrt(p * (1 - p) / reps), median(res[[paste0("len_", v)]])))
}
cat(sprintf("mean conf' %.4f; %d data sets\n", mean(res$conf_work), reps))
