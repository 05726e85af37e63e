# A rule for quantile intervals on tied data: the classical interval when
# at least `ties_min` observations equal the sample quantile (the order
# statistic x_(ceiling(n tau))). On data with many ties the bootstrap
# world is a handful of values, and in the tails study the calibrated
# interval on rounded data was at once longer than the classical one and
# short of its level at the 0.9-quantile.
#
# Applied replication by replication to runs of bench/tails-study.R that
# hold the default (`calibrated`) and the classical interval on the same
# data sets (drawn again from the cells' seeds, bench/study-data.R). Only
# the cells of rounded data are read: on the other populations, continuous
# laws, no two observations are equal and the rule never fires.
# 1. The "study" runs choose ties_min from a grid: the rules with no cell
#    more than 2 SE (at conf) below conf, and among those the smallest mean
#    ratio of median lengths to the classical interval's.
# 2. The "check" runs (new data sets of the same cells) score it.
#
#   Rscript bench/quantile-ties-rule.R <study csv,...> <check csv,...> [out md]
args <- commandArgs(trailingOnly = TRUE)
study_runs <- strsplit(args[1], ",")[[1]]
check_runs <- strsplit(args[2], ",")[[1]]
out <- if (length(args) >= 3) args[3] else "bench/quantile-ties-rule.md"
suppressPackageStartupMessages(library(pelmark))
source("bench/study-data.R")
future::plan(future::sequential)
conf <- 0.9


# The rounded quantile cells' replications: the default's and the
# classical interval's verdicts and lengths, and the number of
# observations tied with the sample quantile.
replications <- function(runs) {
  summ <- read_all(runs)
  summ <- summ[summ$model == "quantile" & summ$distribution == "rounded", ]
  summ <- summ[!duplicated(summ$cell), ]
  repl <- read_all(sub("\\.csv$", "-replicates.csv", runs))
  repl <- repl[repl$cell %in% summ$cell, ]
  repl <- repl[!duplicated(repl[c("cell", "method", "replicate")]), ]
  def <- repl[repl$method == "calibrated", ]
  cla <- repl[repl$method == "classical", ]
  key <- function(d) paste(d$cell, d$replicate)
  cla <- cla[match(key(def), key(cla)), ]
  stopifnot(!anyNA(cla$covered))
  ties <- rep(NA_real_, nrow(def))
  for (i in seq_len(nrow(summ))) {
    c <- summ[i, ]
    rows <- which(def$cell == c$cell)
    reps <- max(def$replicate[rows])
    data <- study_data_sets(c, reps, cla[cla$cell == c$cell, ], conf)
    tied <- vapply(data, function(x) {
      q <- sort(x)[ceiling(length(x) * c$level)]
      sum(x == q)
    }, 0)
    ties[rows] <- tied[def$replicate[rows]]
  }
  info <- summ[match(def$cell, summ$cell), ]
  data.frame(cell = def$cell, n = info$n, tau = info$level,
             covered = def$covered, length = def$length,
             classical_covered = cla$covered,
             classical_length = cla$length, ties = ties,
             stringsAsFactors = FALSE)
}

per_cell <- function(d, fire) {
  cov <- ifelse(fire, d$classical_covered, d$covered)
  len <- ifelse(fire, d$classical_length, d$length)
  do.call(rbind, lapply(unique(d$cell), function(cl) {
    i <- d$cell == cl
    k <- sum(i)
    cla <- median(d$classical_length[i])
    data.frame(cell = cl, reps = k, coverage = mean(cov[i]),
               se = sqrt(mean(cov[i]) * (1 - mean(cov[i])) / k),
               low = mean(cov[i]) < conf - 2 * sqrt(conf * (1 - conf) / k),
               length = median(len[i]),
               ratio = if (cla > 0) median(len[i]) / cla else NA_real_,
               classical_coverage = mean(d$classical_covered[i]),
               classical_length = cla, fired = mean(fire[i]),
               stringsAsFactors = FALSE)
  }))
}

study <- replications(study_runs)
check <- replications(check_runs)
grid <- c(Inf, 2, 3, 5, 8, 12)
scores <- do.call(rbind, lapply(grid, function(t0) {
  r <- per_cell(study, study$ties >= t0)
  data.frame(ties_min = t0, cells_low = sum(r$low),
             mean_ratio = mean(r$ratio, na.rm = TRUE),
             cells_longer = sum(r$ratio > 1 + 1e-9, na.rm = TRUE),
             low = paste(sub("^quantile ", "", r$cell[r$low]), collapse = "; "))
}))
ok <- scores[scores$cells_low == 0, ]
best <- ok[order(ok$mean_ratio, -ok$ties_min), ][1, ]

table_of <- function(d, t0) {
  a <- per_cell(d, rep(FALSE, nrow(d)))
  b <- per_cell(d, d$ties >= t0)
  f <- function(r) sprintf("%s%.3f ± %.3f%s, %.3g", if (r$low) "**" else "",
                           r$coverage, r$se, if (r$low) "**" else "", r$length)
  vapply(seq_len(nrow(a)), function(i) {
    sprintf("| %s | %d | %s | %s | %.2f | %.3f, %.3g |",
            sub("^quantile ", "", a$cell[i]), a$reps[i], f(a[i, ]), f(b[i, ]),
            b$fired[i], a$classical_coverage[i], a$classical_length[i])
  }, "")
}

lines <- c(
  "# A rule for quantile intervals on tied data", "",
  sprintf("Produced by `Rscript bench/quantile-ties-rule.R %s %s`.",
          paste(study_runs, collapse = ","), paste(check_runs, collapse = ",")),
  "",
  paste("The rule takes the classical interval when at least `ties_min`",
        "observations equal the sample quantile x_(ceiling(n tau)). It is",
        "applied replication by replication to the default (`calibrated`) and",
        "the classical interval of the runs, on the same data sets, for the",
        "cells of rounded normal data (step 0.5); conf 0.9. Low: more than",
        "2 SE (at conf) below conf. Ratio: median length over the classical",
        "interval's (cells where that is 0 left out)."), "",
  "## Choosing ties_min on the study's data sets", "",
  "| ties_min | cells low | mean ratio | cells longer than classical | low cells |",
  "|---:|---:|---:|---:|---|",
  sprintf("| %s | %d | %.3f | %d | %s |", format(scores$ties_min),
          scores$cells_low, scores$mean_ratio, scores$cells_longer, scores$low),
  "", sprintf("Chosen: ties_min = %s (no low cell, smallest mean ratio).",
              format(best$ties_min)), "",
  "## Cell by cell", "",
  paste("Each entry: coverage ± SE, median length. `fired`: the share of",
        "replications where the rule took the classical interval."), "",
  "### Study data sets", "",
  "| cell | reps | default without the rule | with the rule | fired | classical |",
  "|---|---:|---|---|---:|---|",
  table_of(study, best$ties_min), "",
  "### New data sets (another seed base)", "",
  "| cell | reps | default without the rule | with the rule | fired | classical |",
  "|---|---:|---|---|---:|---|",
  table_of(check, best$ties_min))
writeLines(lines, out)
r <- per_cell(check, check$ties >= best$ties_min)
cat(sprintf("chosen ties_min %s; check: %d low (%s)\n", format(best$ties_min),
            sum(r$low), paste(r$cell[r$low], collapse = "; ")))
