# Thresholds of tail_diagnostic() from runs of bench/tails-study.R: the
# data sets of each cell are drawn again from the cell's seed (the data set
# of replication i depends only on the seed and i; the classical limits in
# the run's replicates check that they are the same), the diagnostic's
# statistics are computed on each, and every set of thresholds on a grid
# is scored:
# * a cell "holds" when the default's coverage is within 2 SE (computed at
#   conf) of conf or above, and "fails" otherwise;
# * false alarms: the share of replications where the diagnostic fires, in
#   each holding cell; hits: the same share in each failing cell.
# The thresholds kept are those whose largest false-alarm rate over the
# holding cells is at most 10% and, among them, that fire on at least 90% of
# the replications of the most failing cells (ties: the larger mean hit rate
# over the failing cells, the smaller largest false alarm, then the larger
# thresholds).
#
# Two forms of the decision are scored: the tail statistics alone (a heavy
# tail, uneven tails or long tails fire wherever the interval reaches), and
# the same restricted to intervals that reach far into the tails, i.e. with
# at most `reach_max` observations expected beyond a limit.
#
#   Rscript bench/tails-diagnostic.R [run csv[,run csv...]] [out md]
#                                    [default methods]
# default methods: "model=method,..." names the method that is the default
# for each model (e.g. "tolerance=smoothed_corr,quantile=calibrated"); the
# others are "calibrated". The statistics are cached beside `out` (a
# -stats.csv file, one row per replication); cells already there are not
# computed again.
args <- commandArgs(trailingOnly = TRUE)
runs <- strsplit(if (length(args) >= 1) args[1] else
  "bench/tails-study-pilot-lean.csv", ",")[[1]]
out <- if (length(args) >= 2) args[2] else "bench/tails-diagnostic.md"
default_of <- c(quantile = "calibrated", tolerance = "calibrated")
if (length(args) >= 3) {
  kv <- strsplit(strsplit(args[3], ",")[[1]], "=")
  default_of[vapply(kv, `[`, "", 1L)] <- vapply(kv, `[`, "", 2L)
}
suppressPackageStartupMessages(library(pelmark))
source("bench/study-data.R")
ns <- asNamespace("pelmark")
future::plan(future::sequential)
conf <- 0.9
summ <- read_all(runs)
summ <- summ[!duplicated(summ[c("cell", "method")]), ]
repl <- read_all(sub("\\.csv$", "-replicates.csv", runs))
repl <- repl[!duplicated(repl[c("cell", "method", "replicate")]), ]
summ$default <- summ$method == default_of[summ$model]
repl$model <- summ$model[match(repl$cell, summ$cell)]
classical <- repl[repl$method == "classical", ]
repl <- repl[repl$method == default_of[repl$model], ]

stats_file <- sub("\\.md$", "-stats.csv", out)
cells <- unique(summ[c("cell", "model", "distribution", "n", "level",
                       "seed")])
stats <- if (file.exists(stats_file)) {
  utils::read.csv(stats_file, stringsAsFactors = FALSE)
} else NULL
for (i in which(!cells$cell %in% stats$cell)) {
  c <- cells[i, ]
  reps <- max(repl$replicate[repl$cell == c$cell])
  data <- study_data_sets(c, reps, classical[classical$cell == c$cell, ],
                          conf)
  st <- do.call(rbind, lapply(seq_len(reps), function(r) {
    g <- if (c$model == "quantile") {
      tail_diagnostic(data[[r]], "quantile", tau = c$level,
                      xi_max = Inf, skew_max = Inf, weight_max = Inf,
                      beyond_min = -Inf)
    } else {
      tail_diagnostic(data[[r]], "tolerance", content = c$level,
                      xi_max = Inf, skew_max = Inf, weight_max = Inf,
                      beyond_min = -Inf)
    }
    data.frame(cell = c$cell, replicate = r,
               xi = if (length(g$xi)) max(g$xi, na.rm = TRUE) else -Inf,
               skew = if (is.na(g$skew)) -Inf else g$skew,
               weight = if (is.na(g$weight)) -Inf else g$weight,
               beyond = g$beyond_expected)
  }))
  utils::write.table(st, stats_file, sep = ",", row.names = FALSE,
                     col.names = !file.exists(stats_file),
                     append = file.exists(stats_file))
  stats <- rbind(stats, st)
}
stats <- stats[stats$cell %in% cells$cell, ]
default <- summ[summ$default, c("cell", "method", "reps", "coverage")]
default$holds <- default$coverage >=
  conf - 2 * sqrt(conf * (1 - conf) / default$reps)

grid <- expand.grid(xi_max = c(seq(0.2, 0.8, by = 0.05), Inf),
                    skew_max = c(seq(0.2, 1.5, by = 0.1), Inf),
                    weight_max = c(seq(1.05, 2, by = 0.05), Inf),
                    reach_max = c(Inf, 2, 2.5, 3, 5))
score <- function(xi_max, skew_max, weight_max, reach_max) {
  fire <- (stats$xi > xi_max | stats$skew > skew_max |
             stats$weight > weight_max) & stats$beyond <= reach_max + 1e-9
  list(rate = tapply(fire, stats$cell, mean)[default$cell],
       count = tapply(fire, stats$cell, sum)[default$cell])
}
scores <- do.call(rbind, lapply(seq_len(nrow(grid)), function(j) {
  s <- score(grid$xi_max[j], grid$skew_max[j], grid$weight_max[j],
             grid$reach_max[j])
  data.frame(grid[j, ],
             worst_false_alarm = if (any(default$holds))
               max(s$rate[default$holds]) else 0,
             worst_hit = if (any(!default$holds))
               min(s$rate[!default$holds]) else NA,
             mean_hit = if (any(!default$holds))
               mean(s$rate[!default$holds]) else NA,
             cells_hit = sum(s$rate[!default$holds] >= 0.9))
}))
pick <- function(sc) {
  ok <- sc[sc$worst_false_alarm <= 0.10, ]
  ok[order(-ok$cells_hit, -ok$mean_hit, ok$worst_false_alarm, -ok$xi_max,
           -ok$skew_max, -ok$weight_max, -ok$reach_max), ][1, ]
}
best <- pick(scores)
best_everywhere <- pick(scores[is.infinite(scores$reach_max), ])
s <- score(best$xi_max, best$skew_max, best$weight_max, best$reach_max)
# each statistic alone, at its best threshold by the same rule
alone <- function(col) {
  keep <- scores
  for (other in setdiff(c("xi_max", "skew_max", "weight_max"), col)) {
    keep <- keep[is.infinite(keep[[other]]), ]
  }
  pick(keep)
}
single <- do.call(rbind, lapply(c("xi_max", "skew_max", "weight_max"),
                                alone))
rule_line <- function(b) {
  sprintf(paste("xi_max = %s, skew_max = %s, weight_max = %s, reach_max =",
                "%s: largest false-alarm rate on holding cells %.2f;",
                "hit rate on failing cells: smallest %s, mean %s;",
                "failing cells with a hit rate of 0.9 or more: %d"),
          b$xi_max, b$skew_max, b$weight_max, b$reach_max,
          b$worst_false_alarm,
          if (is.na(b$worst_hit)) "NA" else sprintf("%.2f", b$worst_hit),
          if (is.na(b$mean_hit)) "NA" else sprintf("%.2f", b$mean_hit),
          as.integer(b$cells_hit))
}

lines <- c(
  "# Thresholds of the tail diagnostic",
  "",
  sprintf("From `%s` (`bench/tails-diagnostic.R`), %s replications per cell.",
          paste(runs, collapse = "`, `"),
          paste(unique(default$reps), collapse = "/")),
  sprintf("The default is `%s` for quantile cells and `%s` for tolerance",
          default_of[["quantile"]], default_of[["tolerance"]]),
  "cells. A cell holds when the default's coverage is within 2 SE (at conf",
  "0.9) of 0.9 or above.",
  "",
  "Chosen (at most 10% false alarms in every holding cell; the most failing",
  "cells with hits in 90% of their replications, then the largest mean hit",
  "rate):",
  "",
  paste("-", rule_line(best)),
  "",
  "Best with the tail statistics firing wherever the interval reaches",
  "(no restriction to far-reaching intervals):",
  "",
  paste("-", rule_line(best_everywhere)),
  "",
  "Each statistic alone, at its best threshold by the same rule:",
  "",
  paste("-", vapply(seq_len(nrow(single)),
                    function(j) rule_line(single[j, ]), "")),
  "",
  "The chosen rule, cell by cell:",
  "",
  "| cell | default coverage | holds | fires | rate |",
  "|---|---|---|---|---|",
  sprintf("| %s | %.3f | %s | %d / %d | %.2f |", default$cell,
          default$coverage, ifelse(default$holds, "yes", "NO"),
          as.integer(s$count), default$reps, s$rate),
  "",
  "Statistics per replication: the largest PWM tail index over the tails",
  "the interval depends on (`xi`), the asymmetry toward them (`skew`), the",
  "tail weight (`weight`) and the expected number of observations beyond a",
  "limit (`beyond`). Their quantiles per cell:",
  "",
  "| cell | xi q10 / q50 / q90 | skew q10 / q50 / q90 | weight q10 / q50 / q90 | beyond |",
  "|---|---|---|---|---|",
  vapply(split(stats, stats$cell), function(d) {
    q <- function(v) paste(sprintf("%.2f", stats::quantile(
      v, c(0.1, 0.5, 0.9), names = FALSE)), collapse = " / ")
    sprintf("| %s | %s | %s | %s | %s |", d$cell[1], q(d$xi), q(d$skew),
            q(d$weight), format(d$beyond[1]))
  }, "")
)
writeLines(lines, out)
cat(lines, sep = "\n")
