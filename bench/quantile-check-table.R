# The quantile cells of the tails study on new data sets: the default
# (exact, plain bootstrap, level corrected, with its rule for tied data)
# and the classical interval, cell by cell, from runs of
#   Rscript bench/tails-study.R 400 quantile default <out> k/2 "" \
#     normal,exponential,lognormal,gamma2,t3,t2,uniform 20271217
# (the rounded cells were checked on new data sets in
# bench/quantile-ties-rule.md).
#   Rscript bench/quantile-check-table.R <csv,...> [out md]
args <- commandArgs(trailingOnly = TRUE)
files <- strsplit(args[1], ",")[[1]]
out <- if (length(args) >= 2) args[2] else "bench/tails-study-qcheck2.md"
source("bench/study-data.R")
conf <- 0.9
d <- read_all(files)
a <- d[d$method == "calibrated", ]
b <- d[d$method == "classical", ]
m <- merge(a, b, by = c("cell", "distribution", "n", "level"),
           suffixes = c("", "_classical"))
m <- m[order(m$distribution, m$level, m$n), ]
low <- m$coverage < conf - 2 * m$se
fmt <- function(p, se, flag) {
  sprintf("%.3f ± %.3f%s", p, se, ifelse(flag, " (low)", ""))
}
ratio <- m$median_length / m$median_length_classical
writeLines(c(
  "# Quantile intervals of the default on new data sets", "",
  paste0("Two-sided intervals, conf 0.9, ", max(m$reps), " replications per cell",
         " (seed base 20271217; the tails study ran with 20261217). Produced by",
         " `bench/tails-study.R` (candidates \"default\") and",
         " `Rscript bench/quantile-check-table.R`. \"(low)\": more than 2 SE below",
         " 0.9."), "",
  sprintf(paste0("Cells: %d; low: %d; failed calls: %d; searches ended at a",
                 " limit of the eta range: %d. Median length against the",
                 " classical interval's: %.2f to %.2f (mean %.2f)."),
          nrow(m), sum(low), sum(m$failed), sum(m$at_limit), min(ratio),
          max(ratio), mean(ratio)), "",
  "| data | tau | n | default | classical | median length default / classical |",
  "|---|---:|---:|---|---|---|",
  sprintf("| %s | %g | %d | %s | %s | %.3g / %.3g |", m$distribution, m$level, m$n,
          fmt(m$coverage, m$se, low),
          fmt(m$coverage_classical, m$se_classical, FALSE),
          m$median_length, m$median_length_classical)), out)
