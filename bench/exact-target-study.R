# A first, small study of the quantile model's target under the exact
# (uncorrected) calibration: resamples scored against the exact posterior
# median at eta = 1 or against the sample's quantile. Coverage of the TRUE
# quantile by the calibrated interval, with its binomial standard error.
# Run from the repository root with the package installed:
#   Rscript bench/exact-target-study.R
# Writes bench/exact-target-study.md.
suppressPackageStartupMessages(library(pelmark))
ns <- asNamespace("pelmark")

reps <- 200L
B <- 1000L
cells <- list(
  list(dist = "exponential", n = 200L, tau = 0.9, conf = 0.9,
       r = function(n) rexp(n), q = function(p) qexp(p)),
  list(dist = "normal", n = 30L, tau = 0.5, conf = 0.95,
       r = function(n) rnorm(n), q = function(p) qnorm(p)),
  list(dist = "lognormal", n = 30L, tau = 0.1, conf = 0.9,
       r = function(n) rlnorm(n), q = function(p) qlnorm(p)),
  list(dist = "normal", n = 200L, tau = 0.95, conf = 0.9,
       r = function(n) rnorm(n), q = function(p) qnorm(p))
)

rows <- list()
t0 <- Sys.time()
for (ci in seq_along(cells)) {
  cl <- cells[[ci]]
  truth <- cl$q(cl$tau)
  for (target in c("posterior_median", "sample_quantile")) {
    cover <- len <- eta <- numeric(reps)
    for (r in seq_len(reps)) {
      set.seed(100000L * ci + r)
      x <- cl$r(cl$n)
      set.seed(200000L * ci + r)
      fit <- ns$exact_calibrate(x, "quantile", tau = cl$tau, conf = cl$conf,
                                B = B, target = target)
      cover[r] <- fit$interval[1] <= truth && truth <= fit$interval[2]
      len[r] <- diff(fit$interval)
      eta[r] <- fit$eta_std
    }
    p <- mean(cover, na.rm = TRUE)
    rows[[length(rows) + 1L]] <- data.frame(
      dist = cl$dist, n = cl$n, tau = cl$tau, conf = cl$conf, target = target,
      coverage = p, se = sqrt(p * (1 - p) / sum(!is.na(cover))),
      failed = sum(is.na(cover)), median_length = median(len, na.rm = TRUE),
      median_eta_std = median(eta, na.rm = TRUE))
    message(paste(unlist(rows[[length(rows)]]), collapse = " "))
  }
}
res <- do.call(rbind, rows)
elapsed <- as.numeric(difftime(Sys.time(), t0, units = "mins"))
fmt_row <- function(r) sprintf("| %s | %d | %.2f | %.2f | %s | %.3f ± %.3f%s | %d | %.3f | %.3g |",
  r$dist, r$n, r$tau, r$conf, r$target, r$coverage, r$se,
  if (r$coverage < r$conf - 2 * r$se) " (low)" else if (r$coverage > r$conf + 2 * r$se) " (high)" else "",
  r$failed, r$median_length, r$median_eta_std)
out <- c("# Exact calibration (uncorrected): which target for the quantile model?", "",
  sprintf("Run %s, %.1f minutes; `Rscript bench/exact-target-study.R`. %d replications per cell, B = %d,",
          format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), elapsed, reps, B),
  "default grid, bracketing or scan chosen as `exact_calibrate()` does. Coverage of the true",
  "quantile ± one binomial SE; \"(low)\"/\"(high)\": more than 2 SE from conf.", "",
  "| distribution | n | tau | conf | target | coverage | failed | median length | median eta (std) |",
  "|---|---:|---:|---:|---|---|---:|---:|---:|",
  vapply(seq_len(nrow(res)), function(i) fmt_row(res[i, ]), ""))
writeLines(out, "bench/exact-target-study.md")
