# One-sided upper tolerance limits on heavy-tailed data (t3, t2), which the
# one-sided studies (bench/one-sided-study.R, bench/one-sided-smoothed.R:
# normal, exponential, lognormal and rounded data) did not cover: the
# default (exact, smoothed bootstrap, level corrected) beside the classical
# limit, on the same data sets, confidence 0.95. Content 0.95 at n = 60 and
# 200; content 0.99 at n = 400 (the classical limit needs n >= 299 there).
#   Rscript bench/one-sided-tails.R [reps]
# Writes bench/one-sided-tails.csv (one row per cell and method, appended
# as each cell finishes; a cell already there is skipped) and
# bench/one-sided-tails.md. Cell i's data sets come from seed 20271300 + i.
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 400L
suppressPackageStartupMessages(library(pelmark))
future::plan(future::sequential)
conf <- 0.95
out <- "bench/one-sided-tails.csv"
cells <- rbind(
  expand.grid(n = c(60L, 200L), content = 0.95, distribution = c("t3", "t2"),
              stringsAsFactors = FALSE),
  expand.grid(n = 400L, content = 0.99, distribution = c("t3", "t2"),
              stringsAsFactors = FALSE))
done <- if (file.exists(out)) utils::read.csv(out) else NULL
for (i in seq_len(nrow(cells))) {
  cell <- cells[i, ]
  key <- sprintf("%s n=%d content=%g", cell$distribution, cell$n, cell$content)
  if (!is.null(done) && key %in% done$cell) next
  t0 <- Sys.time()
  st <- coverage_study(n = cell$n, model = "tolerance", content = cell$content,
                       conf = conf, side = "upper",
                       distribution = cell$distribution, reps = reps,
                       seed = 20271300 + i)
  s <- st$summary
  res <- data.frame(cell = key, distribution = cell$distribution, n = cell$n,
                    content = cell$content, method = s$method, reps = s$reps,
                    failed = s$failed, coverage = s$coverage, se = s$se,
                    median_length = s$median_length,
                    warned = vapply(s$method, function(m) {
                      sum(!is.na(st$replicates$warning[st$replicates$method == m]))
                    }, 0),
                    seconds = as.numeric(difftime(Sys.time(), t0,
                                                  units = "secs")))
  utils::write.table(res, out, sep = ",", row.names = FALSE,
                     col.names = !file.exists(out), append = file.exists(out))
  message(key, " done")
}

d <- utils::read.csv(out)
fmt <- function(r) {
  low <- r$coverage < conf - 2 * r$se
  sprintf("%.3f ± %.3f%s", r$coverage, r$se, if (low) " (low)" else "")
}
rows <- character()
for (key in unique(d$cell)) {
  a <- d[d$cell == key & d$method == "calibrated", ]
  b <- d[d$cell == key & d$method == "classical", ]
  rows <- c(rows, sprintf("| %s | %d | %g | %s | %s | %.3g / %.3g | %d / %d |",
                          a$distribution, a$n, a$content, fmt(a), fmt(b),
                          a$median_length, b$median_length, a$failed,
                          b$failed))
}
writeLines(c(
  "# One-sided tolerance limits on heavy-tailed data", "",
  paste0("Upper tolerance limits, confidence 0.95; ", reps, " replications per",
         " cell, the same data sets for both methods. Produced by",
         " `Rscript bench/one-sided-tails.R`. \"(low)\": more than two SE",
         " below 0.95. Distance: median of the limit minus the true quantile",
         " at the content."), "",
  "| data | n | content | default | classical | median distance default / classical | failed |",
  "|---|---:|---:|---|---|---|---|",
  rows), "bench/one-sided-tails.md")
