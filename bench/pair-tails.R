# Intervals for a pair of quantiles (the lower and upper quartile) where
# the single quantiles and tolerance intervals needed the default's rules:
# heavy tails (t2), skew (lognormal) and tied data (rounded normal, step
# 0.5), beside normal data; n = 30, 100 and 400, conf 0.9. The default
# (exact, plain bootstrap, level corrected; pairs have no rule) against the
# classical pair interval, on the same data sets, through coverage_study().
#   Rscript bench/pair-tails.R [reps]
# Writes bench/pair-tails.csv (one row per cell and method, appended as
# each cell finishes; a cell already there is skipped) and
# bench/pair-tails.md. Cell i's data sets come from seed 20271800 + i.
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 400L
suppressPackageStartupMessages(library(pelmark))
future::plan(future::sequential)
conf <- 0.9
out <- "bench/pair-tails.csv"
cells <- expand.grid(n = c(30L, 100L, 400L),
                     distribution = c("normal", "lognormal", "t2", "rounded"),
                     stringsAsFactors = FALSE)
done <- if (file.exists(out)) unique(utils::read.csv(out)$cell) else character()
for (i in seq_len(nrow(cells))) {
  cell <- cells[i, ]
  key <- sprintf("%s n=%d", cell$distribution, cell$n)
  if (key %in% done) next
  st <- coverage_study(n = cell$n, model = "pair", tau = c(0.25, 0.75),
                       conf = conf, distribution = cell$distribution,
                       reps = reps, seed = 20271800 + i)
  s <- st$summary
  res <- data.frame(cell = key, distribution = cell$distribution, n = cell$n,
                    method = s$method, reps = s$reps, failed = s$failed,
                    coverage = s$coverage, se = s$se,
                    median_length = s$median_length)
  utils::write.table(res, out, sep = ",", row.names = FALSE,
                     col.names = !file.exists(out), append = file.exists(out))
  message(key, " done")
}

d <- utils::read.csv(out, stringsAsFactors = FALSE)
fmt <- function(r) {
  sprintf("%.3f ± %.3f%s", r$coverage, r$se,
          ifelse(r$coverage < conf - 2 * r$se, " (low)", ""))
}
rows <- vapply(unique(d$cell), function(key) {
  a <- d[d$cell == key & d$method == "calibrated", ]
  b <- d[d$cell == key & d$method == "classical", ]
  sprintf("| %s | %d | %s | %s | %.3g / %.3g | %d |", a$distribution, a$n,
          fmt(a), fmt(b), a$median_length, b$median_length, a$failed)
}, "")
writeLines(c(
  "# Intervals for the quartile pair on heavy-tailed, skewed and tied data", "",
  paste0("Simultaneous intervals for (q_0.25, q_0.75), conf 0.9; ", reps,
         " replications per cell, the same data sets for both methods.",
         " Produced by `Rscript bench/pair-tails.R`. \"(low)\": more than 2",
         " SE below 0.9. Length: median of the study's length (upper end",
         " minus lower end)."), "",
  "| data | n | default | classical | median length default / classical | failed |",
  "|---|---:|---|---|---|---:|",
  rows), "bench/pair-tails.md")
