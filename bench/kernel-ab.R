# CPU time of the exact threshold routine (B = 1000) and of the level
# correction (100 x 200) for two builds, in alternating child processes so
# that both see the same machine load: the smallest user CPU time of several
# runs, on standardized normal data at n = 2000 (quantile tau 0.5, tolerance
# content 0.9, pair tau (0.25, 0.75), conf 0.95).
#   Rscript bench/kernel-ab.R <library A> <library B> [label A] [label B]
# Writes bench/kernel-ab.md.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1 && args[1] == "--child") {
  .libPaths(c(args[2], .libPaths()))
  ns <- asNamespace("pelmark")
  n <- 2000
  set.seed(n)
  z <- rnorm(n)
  z <- (z - mean(z)) / sd(z)
  for (m in c("quantile", "tolerance", "pair")) {
    lv <- switch(m, quantile = 0.5, tolerance = c(0.05, 0.95),
                 pair = c(0.25, 0.75))
    tg <- ns$exact_score_target(z, m, lv, "two.sided", c(-Inf, Inf))
    t <- min(vapply(1:9, function(i) {
      set.seed(i)
      system.time(ns$exact_thresholds(z, m, lv, 0.95, 1000, tg, FALSE,
                                      "two.sided", c(-Inf, Inf)))[[1]]
    }, 0))
    tc <- min(vapply(1:5, function(i) {
      set.seed(1)
      system.time(ns$correct_level(z, m, lv, 0.95, tg, FALSE, 100,
                                   200))[[1]]
    }, 0))
    cat(sprintf("%s,%.4f,%.4f\n", m, t, tc))
  }
  quit(save = "no")
}
libs <- args[1:2]
labels <- if (length(args) >= 4) args[3:4] else libs
rscript <- file.path(R.home("bin"), "Rscript")
runs <- list()
for (round in 1:2) for (k in 1:2) {
  out <- system2(rscript, c("bench/kernel-ab.R", "--child", libs[k]),
                 stdout = TRUE)
  d <- utils::read.csv(text = out, header = FALSE,
                       col.names = c("model", "thresholds", "correction"))
  d$build <- labels[k]
  runs[[length(runs) + 1]] <- d
}
d <- do.call(rbind, runs)
agg <- stats::aggregate(cbind(thresholds, correction) ~ model + build, d, min)
rows <- vapply(c("quantile", "tolerance", "pair"), function(m) {
  a <- agg[agg$model == m & agg$build == labels[1], ]
  b <- agg[agg$model == m & agg$build == labels[2], ]
  sprintf("| %s | %.3f | %.3f | %.2f | %.3f | %.3f | %.2f |", m,
          a$thresholds, b$thresholds, b$thresholds / a$thresholds,
          a$correction, b$correction, b$correction / a$correction)
}, "")
writeLines(c(
  "# Two builds of the exact kernels, side by side", "",
  sprintf(paste("Produced by `Rscript bench/kernel-ab.R` on %s, load average",
                "at the start %s. Smallest user CPU seconds of several runs",
                "(n = 2000, standardized normal data), two alternating rounds",
                "of a child process per build. A: %s; B: %s."),
          format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"),
          paste(readLines("/proc/loadavg", warn = FALSE), collapse = " "),
          labels[1], labels[2]), "",
  "| model | thresholds A | thresholds B | B / A | correction A | correction B | B / A |",
  "|---|---:|---:|---:|---:|---:|---:|", rows), "bench/kernel-ab.md")
