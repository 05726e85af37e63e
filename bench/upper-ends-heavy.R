# How close the lower ends of the covering sets come to the calibrated eta
# on very heavy tails at extreme levels, near the smallest n the level
# allows, and whether the default's check (the resamples drawn again and
# scored at the calibrated eta) sent the calibration to the scan. For each
# data set: the default calibration, then, from the same seed, the scan of
# the same B resamples' sets (no correction); the ratio of the calibrated
# eta to the largest lower end among the sets that reach it (below 1, the
# search of upper ends alone would count resamples that do not cover).
#
#   R_LIBS=<library> Rscript bench/upper-ends-heavy.R [--datasets=25] \
#     [--cores=2]
source("bench/bench-utils.R")
opt <- bench_opt
datasets <- as.integer(opt("datasets", "25"))
cores <- as.integer(opt("cores", "2"))
suppressPackageStartupMessages(library(pelmark))
ns <- asNamespace("pelmark")
laws <- list(cauchy = function(n) rcauchy(n),
             t1.5 = function(n) rt(n, 1.5),
             pareto0.5 = function(n) runif(n)^(-2))
levels <- list(list(n = 300L, tau = 0.99), list(n = 600L, tau = 0.995),
               list(n = 1500L, tau = 0.998), list(n = 1000L, tau = 0.01))
cells <- expand.grid(law = names(laws), level = seq_along(levels),
                     stringsAsFactors = FALSE)

one <- function(i) {
  cl <- cells[i, ]
  lv <- levels[[cl$level]]
  rows <- lapply(seq_len(datasets), function(r) {
    set.seed(100000L * i + r)
    x <- laws[[cl$law]](lv$n)
    set.seed(r)
    fit <- tryCatch(suppressWarnings(calibrate_quantile(x, tau = lv$tau)),
                    error = function(e) NULL)
    if (is.null(fit)) return(NULL)
    z <- ns$standardize(x)$z
    target <- ns$exact_score_target(sort(z), "quantile", lv$tau)
    set.seed(r)
    scan <- ns$exact_thresholds(z, "quantile", lv$tau, 0.95, 1000L, target,
                                TRUE)
    sets <- scan$sets
    reach <- sets$upper >= fit$eta_std
    # the thresholds the default searched against the scan's upper ends of
    # the same resamples: those that differ, and among them the sets the
    # scan's grid missed (narrower than its step) that the bracketing found
    searched <- !fit$threshold_bound
    a <- fit$thresholds_std[searched]
    b <- scan$eta_b[searched]
    differ <- !(a == b | abs(a - b) <= 1e-8 * pmax(a, b))
    only_default <- sum(differ & a > 0 & b == 0)
    data.frame(law = cl$law, n = lv$n, tau = lv$tau,
               ratio = fit$eta_std / max(sets$lower[reach]),
               scanned = fit$scan, searched = sum(searched),
               differ = sum(differ), only_default = only_default)
  })
  do.call(rbind, rows)
}

res <- bench_run(nrow(cells), one, cores)
cat("| law | n | tau | data sets | smallest ratio | median ratio | data sets below 2 | sent to the scan | thresholds searched | differ from the scan's | of which the scan found no set |\n")
cat("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n")
for (d in split(res, list(res$law, res$n, res$tau), drop = TRUE)) {
  cat(sprintf("| %s | %d | %s | %d | %.3g | %.3g | %d | %d | %d | %d | %d |\n",
              d$law[1], d$n[1], d$tau[1], nrow(d), min(d$ratio),
              stats::median(d$ratio), sum(d$ratio < 2), sum(d$scanned),
              sum(d$searched), sum(d$differ), sum(d$only_default)))
}
