# Off-median reliability of the exact calibration: tau in {0.05, 0.1, 0.25,
# 0.75, 0.9, 0.95} x {normal, exponential, lognormal} x n in {30, 200},
# conf 0.9, corrected (the default) and uncorrected on the same data sets
# (same seed), with the classical order-statistic interval.
#   Rscript bench/levels-study.R [reps] [workers]
# Writes bench/levels-study.csv, one row per cell and method, appended as
# each cell finishes (a cell already in the file is skipped, so an
# interrupted run can be continued).
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 200L
workers <- if (length(args) >= 2) as.integer(args[2]) else 2L
suppressPackageStartupMessages(library(pelmark))
future::plan(future::multisession, workers = workers)
out <- "bench/levels-study.csv"
done <- if (file.exists(out)) utils::read.csv(out) else NULL
cells <- expand.grid(tau = c(0.05, 0.1, 0.25, 0.75, 0.9, 0.95),
                     distribution = c("normal", "exponential", "lognormal"),
                     n = c(30L, 200L), stringsAsFactors = FALSE)
for (i in seq_len(nrow(cells))) {
  cell <- cells[i, ]
  key <- sprintf("%s n=%d tau=%s", cell$distribution, cell$n, cell$tau)
  if (!is.null(done) && key %in% done$cell) next
  rows <- list()
  for (correct in c(TRUE, FALSE)) {
    t0 <- Sys.time()
    st <- tryCatch(
      coverage_study(n = cell$n, model = "quantile", tau = cell$tau,
                     distribution = cell$distribution, conf = 0.9,
                     reps = reps, seed = 20261217 + i, method = "exact",
                     control = exact_control(correct = correct)),
      error = function(e) e)
    if (inherits(st, "error")) {
      rows[[length(rows) + 1]] <- data.frame(
        cell = key, distribution = cell$distribution, n = cell$n,
        tau = cell$tau, method = if (correct) "corrected" else "uncorrected",
        reps = reps, failed = NA, coverage = NA, se = NA, median_length = NA,
        classical_coverage = NA, classical_exact = NA,
        classical_median_length = NA, at_floor = NA, seconds = NA,
        error = conditionMessage(st))
      next
    }
    s <- st$summary
    cal <- s[s$method == "calibrated", ]
    cla <- s[s$method == "classical", ]
    rows[[length(rows) + 1]] <- data.frame(
      cell = key, distribution = cell$distribution, n = cell$n,
      tau = cell$tau, method = if (correct) "corrected" else "uncorrected",
      reps = reps, failed = cal$failed, coverage = cal$coverage, se = cal$se,
      median_length = cal$median_length,
      classical_coverage = cla$coverage, classical_exact = cla$exact,
      classical_median_length = cla$median_length, at_floor = cal$at_floor,
      seconds = as.numeric(difftime(Sys.time(), t0, units = "secs")),
      error = NA_character_)
  }
  res <- do.call(rbind, rows)
  utils::write.table(res, out, sep = ",", row.names = FALSE,
                     col.names = !file.exists(out), append = file.exists(out))
  cat(format(Sys.time()), key, "done\n")
}
