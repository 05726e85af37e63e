# Thresholds of tail_diagnostic() from a run of bench/tails-study.R: the
# data sets of each cell are drawn again from the cell's seed (the data set
# of replication i depends only on the seed and i; the classical limits in
# the run's replicates check that they are the same), the diagnostic's
# statistics are computed on each, and every pair of thresholds on a grid
# is scored:
# * a cell "holds" when the default's coverage is within 2 SE (computed at
#   conf) of conf or above, and "fails" otherwise;
# * false alarms: the share of replications where the diagnostic fires, in
#   each holding cell; hits: the same share in each failing cell.
# The thresholds kept are those whose largest false-alarm rate over the
# holding cells is at most 10% and, among them, whose smallest hit rate over
# the failing cells is largest (ties: the smaller largest false alarm, then
# the larger thresholds).
#   Rscript bench/tails-diagnostic.R [run csv] [out md]
args <- commandArgs(trailingOnly = TRUE)
run <- if (length(args) >= 1) args[1] else "bench/tails-study-pilot-lean.csv"
out <- if (length(args) >= 2) args[2] else "bench/tails-diagnostic.md"
suppressPackageStartupMessages(library(pelmark))
ns <- asNamespace("pelmark")
future::plan(future::sequential)
conf <- 0.9
summ <- utils::read.csv(run, stringsAsFactors = FALSE)
reps_file <- sub("\\.csv$", "-replicates.csv", run)
repl <- utils::read.csv(reps_file, stringsAsFactors = FALSE)

cells <- unique(summ[c("cell", "model", "distribution", "n", "level",
                       "seed")])
stats <- list()
for (i in seq_len(nrow(cells))) {
  c <- cells[i, ]
  reps <- max(repl$replicate[repl$cell == c$cell])
  dist <- ns$study_distributions()[[c$distribution]]
  data <- future.apply::future_lapply(seq_len(reps), function(r) {
    dist$r(c$n)
  }, future.seed = as.integer(c$seed))
  # the same data sets as the run: its classical limits are order statistics
  cl <- repl[repl$cell == c$cell & repl$method == "classical", ]
  plan <- if (c$model == "quantile") ns$order_quantile(c$n, c$level, conf)
          else ns$order_tolerance(c$n, c$level, conf)
  again <- t(vapply(data, function(x) sort(x)[plan$order], numeric(2)))
  stopifnot(isTRUE(all.equal(unname(again[cl$replicate, 1]), cl$lower)),
            isTRUE(all.equal(unname(again[cl$replicate, 2]), cl$upper)))
  d <- repl[repl$cell == c$cell & repl$method == "calibrated", ]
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
  stats[[i]] <- merge(st, d[c("replicate", "covered")], by = "replicate")
}
stats <- do.call(rbind, stats)
default <- summ[summ$method == "calibrated", c("cell", "reps", "coverage")]
default$holds <- default$coverage >=
  conf - 2 * sqrt(conf * (1 - conf) / default$reps)

grid <- expand.grid(xi_max = c(seq(0.2, 0.8, by = 0.05), Inf),
                    skew_max = c(seq(0.2, 1.5, by = 0.1), Inf),
                    weight_max = c(seq(1.05, 2, by = 0.05), Inf),
                    beyond_min = c(-Inf, 1.5, 2, 2.5))
score <- function(xi_max, skew_max, weight_max, beyond_min) {
  fire <- stats$xi > xi_max | stats$skew > skew_max |
    stats$weight > weight_max | stats$beyond < beyond_min - 1e-9
  by_cell <- tapply(fire, stats$cell, mean)
  k <- tapply(fire, stats$cell, sum)
  list(rate = by_cell[default$cell], count = k[default$cell])
}
scores <- do.call(rbind, lapply(seq_len(nrow(grid)), function(j) {
  s <- score(grid$xi_max[j], grid$skew_max[j], grid$weight_max[j],
             grid$beyond_min[j])
  data.frame(grid[j, ],
             worst_false_alarm = if (any(default$holds))
               max(s$rate[default$holds]) else 0,
             worst_hit = if (any(!default$holds))
               min(s$rate[!default$holds]) else NA)
}))
ok <- scores[scores$worst_false_alarm <= 0.10, ]
best <- ok[order(-ok$worst_hit, ok$worst_false_alarm, -ok$xi_max,
                 -ok$skew_max, -ok$weight_max, ok$beyond_min), ][1, ]
s <- score(best$xi_max, best$skew_max, best$weight_max, best$beyond_min)
# each statistic alone, at its best threshold by the same rule
alone <- function(col) {
  keep <- scores
  for (other in setdiff(c("xi_max", "skew_max", "weight_max"), col)) {
    keep <- keep[is.infinite(keep[[other]]), ]
  }
  keep <- keep[keep$beyond_min == -Inf & keep$worst_false_alarm <= 0.10, ]
  keep[order(-keep$worst_hit, keep$worst_false_alarm), ][1, ]
}
single <- do.call(rbind, lapply(c("xi_max", "skew_max", "weight_max"),
                                alone))

lines <- c(
  "# Thresholds of the tail diagnostic: pilot",
  "",
  sprintf("From `%s` (`bench/tails-diagnostic.R`); a PILOT: %s replications",
          run, paste(unique(default$reps), collapse = "/")),
  "per cell, six cells. A cell holds when the default's coverage is within",
  "2 SE (at conf 0.9) of 0.9 or above.",
  "",
  sprintf(paste("Chosen: xi_max = %s, skew_max = %s, weight_max = %s,",
                "beyond_min = %s (largest false-alarm rate"),
          best$xi_max, best$skew_max, best$weight_max, best$beyond_min),
  sprintf("on holding cells %.2f; smallest hit rate on failing cells %s).",
          best$worst_false_alarm,
          if (is.na(best$worst_hit)) "NA (no failing cell)"
          else sprintf("%.2f", best$worst_hit)),
  "",
  "| cell | default coverage | holds | fires | rate |",
  "|---|---|---|---|---|",
  sprintf("| %s | %.3f | %s | %d / %d | %.2f |", default$cell,
          default$coverage, ifelse(default$holds, "yes", "NO"),
          as.integer(s$count), default$reps, s$rate),
  "",
  "Each statistic alone, at its best threshold by the same rule (the",
  "others off):",
  "",
  "| xi_max | skew_max | weight_max | worst false alarm | worst hit |",
  "|---|---|---|---|---|",
  with(single, sprintf("| %s | %s | %s | %.2f | %.2f |", xi_max, skew_max,
                       weight_max, worst_false_alarm, worst_hit)),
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
