# The default quantile calibrations whose covering sets are scanned (levels
# whose share 1 - tau lies outside [(1 - conf)/2, 1 - (1 - conf)/2], and
# lower bounds of high quantiles), on the same data sets with two builds:
# a change to how the scanned sets' ends are searched should leave every
# interval, and so every covering decision, as it was. One process per
# build, run from the repository root:
#
#   Rscript bench/scan-ends.R --lib=<library> --out=<file.csv> \
#     [--reps=400] [--cores=6] [--seed=20270104] [--cells=small|large|larger]
#
# then `Rscript bench/scan-ends.R --compare=<old.csv>,<new.csv>` prints the
# paired table (`--summary=<file.csv>`: one build's coverage alone). Each
# row of a file: the cell, the replicate, the final and the calibrated
# interval, eta (standardized), and whether each holds the population
# quantile. The coverage columns are of the final intervals; the
# last column is the paired difference of the calibrated intervals'
# coverage, with its standard error.
source("bench/bench-utils.R")
small_cells <- data.frame(
  id = 1:6,
  pop = c("normal", "chisq1", "chisq1", "t3", "chisq1", "normal"),
  n = c(400L, 400L, 3000L, 400L, 400L, 1000L),
  tau = c(0.99, 0.99, 0.99, 0.01, 0.99, 0.02),
  conf = c(0.95, 0.95, 0.95, 0.95, 0.95, 0.9),
  side = c("two.sided", "two.sided", "two.sided", "two.sided", "lower",
           "two.sided"),
  stringsAsFactors = FALSE)
# From 20,000 values on, resamples are drawn on demand (new random numbers
# when the reads change): --cells=large.
large_cells <- data.frame(
  id = 11:13, pop = c("chisq1", "t3", "normal"), n = 20000L,
  tau = c(0.99, 0.01, 0.02), conf = c(0.95, 0.95, 0.9),
  side = "two.sided", stringsAsFactors = FALSE)
# Beyond 131,072 distinct values the kept inner resamples need slots whose
# pages go back to the system (one build only: --cells=larger).
larger_cells <- transform(large_cells, id = 21:23, n = 150000L)
cells <- switch(bench_opt("cells", "small"), small = small_cells,
                large = large_cells, larger = larger_cells)
draw <- function(pop, n) switch(pop, normal = rnorm(n), chisq1 = rchisq(n, 1),
                                t3 = rt(n, 3))
truth <- function(pop, tau) switch(pop, normal = qnorm(tau),
                                   chisq1 = qchisq(tau, 1), t3 = qt(tau, 3))
holds <- function(iv, q) iv[1] <= q && q <= iv[2]

# One build's rows alone: `--summary=<file.csv>`.
summary_file <- bench_opt("summary")
if (!is.null(summary_file)) {
  a <- read.csv(summary_file)
  cells <- rbind(small_cells, large_cells, larger_cells)
  cat("| cell | n | data sets | coverage | calibrated coverage | median eta |\n")
  cat("|---|---:|---:|---|---|---:|\n")
  for (i in intersect(cells$id, a$id)) {
    x <- a[a$id == i, ]; cl <- cells[cells$id == i, ]
    cat(sprintf("| %s tau %s conf %s %s | %d | %d | %s | %s | %.3g |\n",
                cl$pop, cl$tau, cl$conf, cl$side, cl$n, nrow(x),
                bench_coverage(mean(x$holds), nrow(x), cl$conf),
                bench_coverage(mean(x$holds_cal), nrow(x), cl$conf),
                stats::median(x$eta_std)))
  }
  quit(save = "no")
}

compare <- bench_opt("compare")
if (!is.null(compare)) {
  files <- strsplit(compare, ",")[[1]]
  a <- read.csv(files[1]); b <- read.csv(files[2])
  stopifnot(identical(a[c("id", "r")], b[c("id", "r")]))
  reps <- max(a$r)
  cat("| cell | n | data sets | coverage before | coverage after | decisions changed | largest relative change of a limit | of eta | calibrated coverage, after - before |\n")
  cat("|---|---:|---:|---|---|---:|---:|---:|---:|\n")
  cells <- rbind(small_cells, large_cells, larger_cells)
  for (i in intersect(cells$id, a$id)) {
    x <- a[a$id == i, ]; y <- b[b$id == i, ]; cl <- cells[cells$id == i, ]
    lim <- max(abs(c(x$lower - y$lower, x$upper - y$upper)) /
                 pmax(abs(c(x$lower, x$upper)), 1e-300), na.rm = TRUE)
    d <- y$holds_cal - x$holds_cal
    cat(sprintf("| %s tau %s conf %s %s | %d | %d | %s | %s | %d final, %d calibrated | %.2g | %.2g | %+.3f ± %.3f |\n",
                cl$pop, cl$tau, cl$conf, cl$side, cl$n, nrow(x),
                bench_coverage(mean(x$holds), nrow(x), cl$conf),
                bench_coverage(mean(y$holds), nrow(y), cl$conf),
                sum(x$holds != y$holds), sum(x$holds_cal != y$holds_cal),
                lim, max(abs(x$eta_std - y$eta_std) / x$eta_std),
                mean(d), sd(d) / sqrt(length(d))))
  }
  quit(save = "no")
}

.libPaths(c(bench_opt("lib"), .libPaths()))
suppressPackageStartupMessages(library(pelmark))
reps <- as.integer(bench_opt("reps", 400))
seed0 <- as.integer(bench_opt("seed", 20270104))
one <- function(j) {
  job <- bench_job(j, cells, reps, seed0)
  cl <- job$cell
  set.seed(job$seed)
  x <- draw(cl$pop, cl$n)
  fit <- calibrate_quantile(x, tau = cl$tau, conf = cl$conf, side = cl$side)
  q <- truth(cl$pop, cl$tau)
  cal <- if (is.null(fit$calibrated_interval)) fit$interval else
    fit$calibrated_interval
  data.frame(id = cl$id, r = job$r, lower = fit$interval[1],
             upper = fit$interval[2], cal_lower = cal[1], cal_upper = cal[2],
             eta_std = fit$eta_std, holds = holds(fit$interval, q),
             holds_cal = holds(cal, q), scan = isTRUE(fit$scan))
}
t0 <- Sys.time()
rows <- bench_run(nrow(cells) * reps, one,
                  as.integer(bench_opt("cores", 6)))
stopifnot(all(rows$scan))
write.csv(rows, bench_opt("out"), row.names = FALSE)
cat(sprintf("%d calls in %.0f s\n", nrow(rows),
            as.numeric(difftime(Sys.time(), t0, units = "secs"))))
