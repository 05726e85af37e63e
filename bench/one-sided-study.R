# Coverage of one-sided upper tolerance limits (content 0.95, confidence
# 0.95) with the exact calibration at its defaults (level corrected), next
# to the classical one-sided order-statistic limit, on normal, exponential,
# lognormal and rounded data, n in {30, 60, 200}.
#   Rscript bench/one-sided-study.R [reps] [workers]
# Writes bench/one-sided-study.csv, one row per cell and method, appended as
# each cell finishes (a cell already in the file is skipped, so an
# interrupted run can be continued), and bench/one-sided-study.md, the
# table of every cell in the file.
#
# A limit covers when its true content is at least 0.95, i.e. when it lies
# at or above the population's 0.95-quantile. "length" is the limit's
# distance above that quantile (negative when it falls short). Cells below
# the smallest n at which a one-sided limit at this content and confidence
# exists (59: the largest of n values is one with probability 1 - 0.95^n)
# are refused by both methods; the refusal is recorded as the cell's error.
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 200L
workers <- if (length(args) >= 2) as.integer(args[2]) else 2L
suppressPackageStartupMessages(library(pelmark))
if (workers > 1L) {
  future::plan(future::multisession, workers = workers)
} else {
  future::plan(future::sequential)
}
out <- Sys.getenv("PELMARK_ONE_SIDED_OUT", "bench/one-sided-study.csv")
source("bench/one-sided-cells.R")

done <- if (file.exists(out)) utils::read.csv(out) else NULL
for (i in seq_len(nrow(cells))) {
  cell <- cells[i, ]
  key <- sprintf("%s n=%d", cell$distribution, cell$n)
  if (!is.null(done) && key %in% done$cell) next
  t0 <- Sys.time()
  st <- tryCatch(
    coverage_study(n = cell$n, model = "tolerance", content = content,
                   conf = conf, side = "upper",
                   distribution = populations[[cell$distribution]],
                   reps = reps, seed = 20261217 + i, method = "exact"),
    error = function(e) e)
  seconds <- as.numeric(difftime(Sys.time(), t0, units = "secs"))
  if (inherits(st, "error")) {
    res <- data.frame(
      cell = key, distribution = cell$distribution, n = cell$n,
      method = c("calibrated", "classical"), reps = reps, failed = NA,
      coverage = NA, se = NA, median_length = NA, mean_content = NA,
      exact = NA, seconds = seconds, error = conditionMessage(st))
  } else {
    s <- st$summary
    res <- data.frame(
      cell = key, distribution = cell$distribution, n = cell$n,
      method = s$method, reps = s$reps, failed = s$failed,
      coverage = s$coverage, se = s$se, median_length = s$median_length,
      mean_content = s$mean_content, exact = s$exact, seconds = seconds,
      error = s$first_error)
  }
  utils::write.table(res, out, sep = ",", row.names = FALSE,
                     col.names = !file.exists(out), append = file.exists(out))
  cat(format(Sys.time()), key, "done\n")
}

# The table of every cell in the file: coverage +- SE, "(low)"/"(high)" when
# more than two standard errors (binomial, at the nominal 0.95, as
# coverage_study()'s verdict) from 0.95, median distance above the
# 0.95-quantile, and the ratio calibrated / classical of those distances.
d <- utils::read.csv(out, stringsAsFactors = FALSE)
fmt_cov <- function(cov, se, reps) {
  z <- (cov - conf) / sqrt(conf * (1 - conf) / reps)
  ifelse(is.na(cov), "-", sprintf("%.3f ± %.3f%s", cov, se,
    ifelse(z < -2, " (low)", ifelse(z > 2, " (high)", ""))))
}
rows <- character()
for (key in unique(d$cell)) {
  cal <- d[d$cell == key & d$method == "calibrated", ]
  cla <- d[d$cell == key & d$method == "classical", ]
  if (!is.na(cal$error) && is.na(cal$coverage)) {
    rows <- c(rows, sprintf("| %s | %d | not run: %s | | | | | |",
                            cal$distribution, cal$n, cal$error))
    next
  }
  rows <- c(rows, sprintf(
    "| %s | %d | %d | %s | %s (%s) | %.3g / %.3g | %.2f | %.0f |",
    cal$distribution, cal$n, cal$reps,
    fmt_cov(cal$coverage, cal$se, cal$reps),
    fmt_cov(cla$coverage, cla$se, cla$reps), format(cla$exact, digits = 3),
    cal$median_length, cla$median_length,
    cal$median_length / cla$median_length, cal$seconds))
}
md <- c(
  "# One-sided upper tolerance limits: coverage",
  "",
  sprintf(paste0("Produced by `bench/one-sided-study.R` (exact method, ",
                 "defaults: level corrected, smoothed bootstrap for one-sided ",
                 "limits; content %s, confidence %s). The plain bootstrap on ",
                 "the same data sets: `bench/one-sided-study-plain.md`."),
          content, conf),
  paste0("Coverage ± one binomial standard error; \"(low)\"/\"(high)\": more ",
         "than two nominal standard errors below/above 0.95; the classical limit's ",
         "exact confidence in brackets. Distance: median of (limit - true ",
         "0.95-quantile), calibrated / classical, and their ratio. Time: ",
         "seconds per cell, both methods."),
  "",
  "| data | n | reps | calibrated coverage | classical coverage (exact) | median distance cal / cla | ratio | time (s) |",
  "|---|---|---|---|---|---|---|---|",
  rows)
writeLines(md, sub("\\.csv$", ".md", out))
cat(md, sep = "\n")
