# One-sided tolerance limits on tied data: the default's limit as it is,
# and moved outward to the nearest observed value when the data have ties.
# On a discrete population the content of a limit U between two support
# points a < U < b is that of a, so a limit that falls just short of the
# true quantile misses it by a whole step; the observed values stand in for
# the support points, and the smallest observed value at or above U (the
# largest at or below a lower limit) has at least U's content.
#
# Upper limits, confidence 0.95, on rounded normal data (step 0.5), at
# (n, content) = (60, 0.95), (200, 0.95) and (400, 0.99): the cells and
# seeds of bench/one-sided-rule.R (both of its runs), through
# coverage_study(). Methods: the default (fallback "auto"), the classical
# limit, and a competitor that calibrates the default again on the same
# data set (its own resamples) and moves its limit to the next observed
# value unless the default's rule replaced it.
#   Rscript bench/one-sided-ties.R [reps]
# bench/one-sided-ties.md was run with the build just before the default
# moved such limits itself (commit 3697144); with later builds the
# default's column is the moved one.
# Writes bench/one-sided-ties.csv and bench/one-sided-ties.md.
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 400L
suppressPackageStartupMessages(library(pelmark))
future::plan(future::sequential)
conf <- 0.95
out <- "bench/one-sided-ties.csv"
# rounded data are population 4 of 6 in bench/one-sided-rule.R's cells, whose
# settings 1..3 follow the populations: cell indices 4, 10 and 16
cells <- data.frame(n = c(60L, 200L, 400L), content = c(0.95, 0.95, 0.99),
                    index = c(4L, 10L, 16L))
runs <- c(study = 20271400L, check = 20271500L)

snapped_upper <- function(content) {
  function(x) {
    fit <- suppressWarnings(calibrate_tolerance(x, content, conf,
                                                side = "upper"))
    u <- unname(fit$interval)[2]
    if (identical(fit$fallback, "none") && anyDuplicated(x)) {
      above <- x[x >= u]
      if (length(above)) u <- min(above)
    }
    c(-Inf, u)
  }
}

done <- if (file.exists(out)) unique(utils::read.csv(out)$cell) else character()
for (run in names(runs)) {
  for (i in seq_len(nrow(cells))) {
    cell <- cells[i, ]
    key <- sprintf("%s: rounded n=%d content=%g", run, cell$n, cell$content)
    if (key %in% done) next
    st <- coverage_study(n = cell$n, model = "tolerance", content = cell$content,
                         conf = conf, side = "upper", distribution = "rounded",
                         reps = reps, seed = runs[[run]] + cell$index,
                         competitors = list(snapped = snapped_upper(cell$content)))
    s <- st$summary
    res <- data.frame(cell = key, run = run, n = cell$n, content = cell$content,
                      method = s$method, reps = s$reps, failed = s$failed,
                      coverage = s$coverage, se = s$se,
                      median_length = s$median_length)
    utils::write.table(res, out, sep = ",", row.names = FALSE,
                       col.names = !file.exists(out), append = file.exists(out))
    message(key, " done")
  }
}

d <- utils::read.csv(out)
fmt <- function(r) {
  sprintf("%.3f ± %.3f%s, %.3g", r$coverage, r$se,
          ifelse(r$coverage < conf - 2 * r$se, " (low)", ""), r$median_length)
}
rows <- vapply(unique(d$cell), function(key) {
  a <- d[d$cell == key, ]
  sprintf("| %s | %d | %g | %s | %s | %s |", a$run[1], a$n[1], a$content[1],
          fmt(a[a$method == "calibrated", ]), fmt(a[a$method == "snapped", ]),
          fmt(a[a$method == "classical", ]))
}, "")
writeLines(c(
  "# One-sided tolerance limits on tied data", "",
  paste0("Upper limits, confidence 0.95, rounded normal data (mean 10, sd 2,",
         " step 0.5); ", reps, " replications per cell, the data sets of",
         " bench/one-sided-rule.R's two runs. Produced by",
         " `Rscript bench/one-sided-ties.R`. Each entry: coverage ± SE and the",
         " median distance of the limit above the true quantile. \"(low)\":",
         " more than 2 SE below 0.95. moved: the default calibrated again on",
         " the same data set (its own resamples), its limit moved up to the",
         " nearest observed value unless the default's rule replaced it."), "",
  "| run | n | content | default | moved to an observed value | classical |",
  "|---|---:|---:|---|---|---|",
  rows), "bench/one-sided-ties.md")
