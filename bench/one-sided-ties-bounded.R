# One-sided tolerance limits on tied data with a bounded support, where the
# default bootstrap is the plain one: the default (the limit moved to the
# nearest observed value on tied data) beside the calibrated limit left as
# it is (fallback = "none", on the same data sets) and the classical limit.
# Upper limits, confidence 0.95, the studies' rounded data (standard normal
# rounded to halves) with lower = -10 (the data lie far above it), (n,
# content) = (60, 0.95) and (400, 0.99).
#   Rscript bench/one-sided-ties-bounded.R [reps]
# Writes bench/one-sided-ties-bounded.md.
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 400L
suppressPackageStartupMessages(library(pelmark))
conf <- 0.95
cells <- data.frame(n = c(60L, 400L), content = c(0.95, 0.99))
# coverage_study() takes no bounded support, so the replications run here:
# replication r of cell i draws its data after set.seed(20271900 + 1000 i
# + r); both calibrations then start from the same seed (the same
# resamples), so they differ only by the move.
dist <- asNamespace("pelmark")$study_distributions()$rounded
rows <- character()
for (i in seq_len(nrow(cells))) {
  cell <- cells[i, ]
  q <- dist$q(cell$content)
  res <- t(vapply(seq_len(reps), function(r) {
    set.seed(20271900 + 1000 * i + r)
    x <- dist$r(cell$n)
    after <- .Random.seed
    moved <- suppressWarnings(calibrate_tolerance(
      x, cell$content, conf, side = "upper", lower = -10))$interval[[2]]
    assign(".Random.seed", after, envir = globalenv())
    kept <- suppressWarnings(calibrate_tolerance(
      x, cell$content, conf, side = "upper", lower = -10,
      fallback = "none"))$interval[[2]]
    classical <- classical_tolerance(x, cell$content, conf,
                                     side = "upper")[["upper"]]
    c(moved, kept, classical)
  }, numeric(3)))
  fmt <- function(u) {
    p <- mean(dist$p(u) >= cell$content)
    se <- sqrt(p * (1 - p) / length(u))
    sprintf("%.3f ± %.3f%s, %.3g", p, se,
            ifelse(p < conf - 2 * se, " (low)", ""), stats::median(u - q))
  }
  rows <- c(rows, sprintf("| %d | %g | %s | %s | %s |", cell$n, cell$content,
                          fmt(res[, 1]), fmt(res[, 2]), fmt(res[, 3])))
  message(sprintf("n = %d done", cell$n))
}
writeLines(c(
  "# One-sided limits on tied data with a bounded support", "",
  paste0("Upper tolerance limits, confidence 0.95, standard normal data",
         " rounded to halves, lower = -10 (so the default bootstrap is the",
         " plain one); ", reps, " replications per cell, the same data sets",
         " for every method. Produced by `Rscript",
         " bench/one-sided-ties-bounded.R`. Each entry: coverage ± SE and the",
         " median distance above the true quantile. \"(low)\": more",
         " than 2 SE below 0.95."), "",
  "| n | content | default (moved on tied data) | calibrated, not moved | classical |",
  "|---:|---:|---|---|---|",
  rows), "bench/one-sided-ties-bounded.md")
