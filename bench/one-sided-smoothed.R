# One-sided upper tolerance limits (content 0.95, confidence 0.95) with the
# smoothed bootstrap at the corrected level (bootstrap = "smoothed",
# correct = TRUE), on the data sets of bench/one-sided-study.R (same cells,
# same seeds), beside the plain bootstrap's run of that study
# (bench/one-sided-study-plain.csv, the default when this ran) and the
# classical limit on the same data sets. This comparison moved the default
# of one-sided tolerance limits to the smoothed bootstrap.
#   Rscript bench/one-sided-smoothed.R [reps]
# Writes bench/one-sided-smoothed.csv (one row per cell and method) and
# bench/one-sided-smoothed.md, the table beside the plain bootstrap's and
# the classical coverage from bench/one-sided-study-plain.csv.
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 200L
suppressPackageStartupMessages(library(pelmark))
future::plan(future::sequential)
out <- "bench/one-sided-smoothed.csv"
# the cells of bench/one-sided-study.R in its order; n = 30 is refused by
# every method
source("bench/one-sided-cells.R")
done <- if (file.exists(out)) utils::read.csv(out) else NULL
for (i in seq_len(nrow(cells))) {
  cell <- cells[i, ]
  if (cell$n < 59L) next
  key <- sprintf("%s n=%d", cell$distribution, cell$n)
  if (!is.null(done) && key %in% done$cell) next
  t0 <- Sys.time()
  st <- coverage_study(n = cell$n, model = "tolerance", content = content,
                       conf = conf, side = "upper",
                       distribution = populations[[cell$distribution]],
                       reps = reps, seed = 20261217 + i, methods = character(),
                       candidates = list(smoothed_corr = list(
                         bootstrap = "smoothed",
                         control = exact_control(correct = TRUE))))
  s <- st$summary
  res <- data.frame(cell = key, distribution = cell$distribution, n = cell$n,
                    method = s$method, reps = s$reps, failed = s$failed,
                    coverage = s$coverage, se = s$se,
                    median_length = s$median_length,
                    warned = sum(!is.na(st$replicates$warning)),
                    seconds = as.numeric(difftime(Sys.time(), t0,
                                                  units = "secs")))
  utils::write.table(res, out, sep = ",", row.names = FALSE,
                     col.names = !file.exists(out), append = file.exists(out))
  cat(format(Sys.time()), key, "done\n")
}

d <- utils::read.csv(out, stringsAsFactors = FALSE)
base <- utils::read.csv("bench/one-sided-study-plain.csv",
                        stringsAsFactors = FALSE)
fmt <- function(cov, se, reps) {
  z <- (cov - conf) / sqrt(conf * (1 - conf) / reps)
  sprintf("%.3f ± %.3f%s", cov, se,
          ifelse(z < -2, " (low)", ifelse(z > 2, " (high)", "")))
}
rows <- vapply(seq_len(nrow(d)), function(j) {
  r <- d[j, ]
  b <- base[base$cell == r$cell, ]
  cal <- b[b$method == "calibrated", ]
  cla <- b[b$method == "classical", ]
  sprintf("| %s | %d | %s | %s | %s | %.3g / %.3g / %.3g |", r$distribution,
          r$n, fmt(r$coverage, r$se, r$reps),
          fmt(cal$coverage, cal$se, cal$reps),
          fmt(cla$coverage, cla$se, cla$reps), r$median_length,
          cal$median_length, cla$median_length)
}, "")
writeLines(c(
  "# One-sided limits with the smoothed bootstrap at the corrected level", "",
  paste("Upper tolerance limits, content 0.95, confidence 0.95;", reps,
        "replications per cell, the data sets of `bench/one-sided-study.R`",
        "(same seeds). Produced by `Rscript bench/one-sided-smoothed.R`.",
        "\"(low)\": more than two SE below 0.95. Distance: median of the limit",
        "minus the true 0.95-quantile."), "",
  "| data | n | smoothed, corrected | plain, corrected | classical | median distance smoothed / plain / classical |",
  "|---|---|---|---|---|---|", rows), "bench/one-sided-smoothed.md")
