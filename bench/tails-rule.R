# The default's rule for two-sided tolerance intervals (fallback = "auto"):
# the classical interval where fewer than `reach_below` observations are
# expected outside the interval (n (1 - content)) and a tail looks heavy
# (the larger tail index of tail_diagnostic() above `xi_above`).
#
# The rule is applied, replication by replication, to runs of
# bench/tails-study.R that hold the smoothed bootstrap at the corrected
# level (`smoothed_corr`, the default's calibration without the rule) and
# the classical interval on the same data sets: where the rule fires the
# replication takes the classical interval's verdict and length. The
# statistics are computed on the data sets drawn again from each cell's
# seed (checked against the classical limits in the run) and cached
# beside `out` (-stats.csv).
#
# 1. The "study" runs (the 400-replication tails study) choose the rule:
#    among the grid of (reach_below, xi_above), the rules with no cell more
#    than 2 SE (at conf) below conf, and among those the smallest mean
#    ratio of median lengths to the classical interval's.
# 2. The "check" runs (the same cells, new data sets: another seed base)
#    show how the chosen rule does on data it was not chosen on.
#
#   Rscript bench/tails-rule.R <study csv,...> <check csv,...> [out md]
#                              [new csv,...]
#
# The grid holds fixed tail-index thresholds and thresholds that fall with
# the number k of exceedances the tail fit rests on (xi above
# xi_scale / sqrt(k), the estimate's spread shrinking as 1 / sqrt(k)).
# With runs on a third seed base (`new`), the rule is chosen on the study
# and the check runs together (no low cell in either, then the smallest
# mean ratio over both) and scored on the new runs.
args <- commandArgs(trailingOnly = TRUE)
study_runs <- strsplit(args[1], ",")[[1]]
check_runs <- strsplit(args[2], ",")[[1]]
out <- if (length(args) >= 3 && nzchar(args[3])) args[3] else
  "bench/tails-rule.md"
new_runs <- if (length(args) >= 4) strsplit(args[4], ",")[[1]] else NULL
suppressPackageStartupMessages(library(pelmark))
source("bench/study-data.R")
ns <- asNamespace("pelmark")
future::plan(future::sequential)
conf <- 0.9


# Replications of the tolerance cells of some runs: the default's verdict
# and length (smoothed_corr), the classical one's, and the larger tail
# index of each data set. Later files replace earlier ones' cells.
replications <- function(runs, stats_file) {
  summ <- read_all(runs)
  summ <- summ[summ$model == "tolerance", ]
  summ <- summ[!duplicated(summ$cell, fromLast = TRUE), ]
  repl <- do.call(rbind, lapply(seq_along(runs), function(k) {
    r <- utils::read.csv(sub("\\.csv$", "-replicates.csv", runs[k]),
                         stringsAsFactors = FALSE)
    r$run <- k
    r
  }))
  repl <- repl[repl$cell %in% summ$cell, ]
  # a cell run again (in a later file) replaces the earlier run's rows
  last <- tapply(repl$run, repl$cell, max)
  repl <- repl[repl$run == last[repl$cell], ]
  def <- repl[repl$method == "smoothed_corr", ]
  cla <- repl[repl$method == "classical", ]
  key <- function(d) paste(d$cell, d$replicate)
  cla <- cla[match(key(def), key(cla)), ]
  stopifnot(!anyNA(cla$covered))
  stats <- if (file.exists(stats_file)) {
    utils::read.csv(stats_file, stringsAsFactors = FALSE)
  } else NULL
  cells <- summ[!duplicated(summ$cell), c("cell", "model", "distribution",
                                           "n", "level", "seed")]
  for (i in which(!cells$cell %in% stats$cell)) {
    c <- cells[i, ]
    reps <- max(def$replicate[def$cell == c$cell])
    data <- study_data_sets(c, reps, cla[cla$cell == c$cell, ], conf)
    st <- data.frame(cell = c$cell, replicate = seq_len(reps),
                     xi = vapply(data, function(x) {
                       g <- tail_diagnostic(x, "tolerance", content = c$level,
                                            xi_max = Inf, reach_max = Inf)
                       suppressWarnings(max(g$xi, na.rm = TRUE))
                     }, 0))
    utils::write.table(st, stats_file, sep = ",", row.names = FALSE,
                       col.names = !file.exists(stats_file),
                       append = file.exists(stats_file))
    stats <- rbind(stats, st)
  }
  s <- stats[match(key(def), key(stats)), ]
  stopifnot(!anyNA(s$replicate))
  info <- summ[match(def$cell, summ$cell), ]
  data.frame(cell = def$cell, distribution = info$distribution, n = info$n,
             k = vapply(info$n, ns$tail_count, 0), content = info$level,
             covered = def$covered,
             length = def$length, classical_covered = cla$covered,
             classical_length = cla$length, xi = s$xi,
             stringsAsFactors = FALSE)
}

# The rule's fire, per replication (reach within 1e-9 of the threshold
# counts as reaching it, as in the package); with a finite `xi_scale` the
# tail-index threshold is xi_scale / sqrt(k) instead of `xi_above`.
fires <- function(d, reach_below, xi_above, xi_scale = NA) {
  threshold <- if (is.na(xi_scale)) xi_above else xi_scale / sqrt(d$k)
  d$n * (1 - d$content) < reach_below - 1e-9 & is.finite(d$xi) &
    d$xi > threshold
}

# Per cell: coverage and its SE, median length relative to the classical
# interval's, and the share of replications where the rule fired.
per_cell <- function(d, fire) {
  cov <- ifelse(fire, d$classical_covered, d$covered)
  len <- ifelse(fire, d$classical_length, d$length)
  cells <- unique(d$cell)
  do.call(rbind, lapply(cells, function(cl) {
    i <- d$cell == cl
    k <- sum(i)
    data.frame(cell = cl, reps = k, coverage = mean(cov[i]),
               se = sqrt(mean(cov[i]) * (1 - mean(cov[i])) / k),
               low = mean(cov[i]) < conf - 2 * sqrt(conf * (1 - conf) / k),
               ratio = median(len[i]) / median(d$classical_length[i]),
               fired = mean(fire[i]), stringsAsFactors = FALSE)
  }))
}

summarise_rule <- function(d, reach_below, xi_above, xi_scale = NA) {
  r <- per_cell(d, fires(d, reach_below, xi_above, xi_scale))
  data.frame(reach_below = reach_below, xi_above = xi_above,
             xi_scale = xi_scale,
             cells_low = sum(r$low), mean_ratio = mean(r$ratio),
             cells_longer = sum(r$ratio > 1 + 1e-9),
             mean_fired = mean(r$fired),
             low = paste(sub("^tolerance ", "", r$cell[r$low]),
                         collapse = "; "))
}

# the tail indices of each seed base's data sets, cached once for any md
stats_of <- function(tag) sprintf("bench/tails-rule-%s-stats.csv", tag)
study <- replications(study_runs, stats_of("study"))
check <- replications(check_runs, stats_of("check"))

if (!is.null(new_runs)) {
  new <- replications(new_runs, stats_of("check3"))
  grid <- rbind(
    expand.grid(reach_below = c(4.5, 6.5, 10.5, 20.5, Inf),
                xi_above = c(-Inf, 0.1, 0.15, 0.2, 0.25, 0.3, 0.4),
                xi_scale = NA),
    expand.grid(reach_below = c(4.5, 6.5, 10.5, 20.5, Inf), xi_above = NA,
                xi_scale = c(0.5, 0.6, 0.7, 0.8, 0.9, 1, 1.2)))
  score <- function(d) do.call(rbind, lapply(seq_len(nrow(grid)), function(i)
    summarise_rule(d, grid$reach_below[i], grid$xi_above[i],
                   grid$xi_scale[i])))
  a <- score(study)
  b <- score(check)
  both <- data.frame(grid, low_study = a$cells_low, low_check = b$cells_low,
                     mean_ratio = (a$mean_ratio + b$mean_ratio) / 2,
                     mean_fired = (a$mean_fired + b$mean_fired) / 2,
                     low = paste(a$low, b$low, sep = " / "))
  ok <- both[both$low_study == 0 & both$low_check == 0, ]
  best <- ok[order(ok$mean_ratio), ][1, ]
  shipped <- both[which(both$reach_below == 10.5 & both$xi_above %in% 0.25), ]
  rule_name <- function(r) if (is.na(r$xi_scale)) {
    sprintf("reach below %s, xi above %s", format(r$reach_below),
            format(r$xi_above))
  } else {
    sprintf("reach below %s, xi above %s / sqrt(k)", format(r$reach_below),
            format(r$xi_scale))
  }
  on_new <- function(r) summarise_rule(new, r$reach_below, r$xi_above,
                                       r$xi_scale)
  nb <- on_new(best)
  ns0 <- on_new(shipped)
  nn <- summarise_rule(new, -Inf, Inf)
  fmt_both <- function(r) sprintf("| %s | %d | %d | %.3f | %.2f | %s |",
                                  rule_name(r), r$low_study, r$low_check,
                                  r$mean_ratio, r$mean_fired, r$low)
  table3 <- function(d) {
    a <- per_cell(d, rep(FALSE, nrow(d)))
    b <- per_cell(d, fires(d, shipped$reach_below, shipped$xi_above,
                           shipped$xi_scale))
    c <- per_cell(d, fires(d, best$reach_below, best$xi_above, best$xi_scale))
    cl <- per_cell(transform(d, covered = classical_covered,
                             length = classical_length), rep(FALSE, nrow(d)))
    f <- function(r) sprintf("%s%.3f ± %.3f%s (%.2f)",
                             if (r$low) "**" else "", r$coverage, r$se,
                             if (r$low) "**" else "", r$ratio)
    vapply(seq_len(nrow(a)), function(i) {
      sprintf("| %s | %d | %s | %s | %.2f | %s | %.2f | %.3f ± %.3f |",
              sub("^tolerance ", "", a$cell[i]), a$reps[i], f(a[i, ]),
              f(b[i, ]), b$fired[i], f(c[i, ]), c$fired[i], cl$coverage[i],
              cl$se[i])
    }, "")
  }
  summary_line <- function(r, what) sprintf(
    "%s: %d low cells (%s), mean ratio %.3f, %d cells longer than classical, fired on %.2f of the replications on average.",
    what, r$cells_low, if (nzchar(r$low)) r$low else "none", r$mean_ratio,
    r$cells_longer, r$mean_fired)
  lines <- c(
    "# The default's rule for two-sided tolerance intervals: thresholds by tail size", "",
    sprintf("Produced by `Rscript bench/tails-rule.R %s %s %s %s`.",
            paste(study_runs, collapse = ","), paste(check_runs, collapse = ","),
            out, paste(new_runs, collapse = ",")), "",
    paste("The rules of `bench/tails-rule.md`, and rules whose tail-index",
          "threshold is xi_scale / sqrt(k), k the number of exceedances each",
          "tail fit rests on (10 at n = 38 and 60, 15 at n = 100, 59 and 60",
          "at n = 388 and 400): the estimate's spread falls as 1 / sqrt(k),",
          "so a fixed threshold either misses heavy tails at n = 400 or",
          "fires on light ones at n = 60. Chosen on the two runs seen before",
          "(the study's and the check's data sets): no low cell in either,",
          "then the smallest mean ratio over both. Scored on a third seed",
          "base's data sets, which no rule was chosen on."), "",
    "## The grid on the two earlier runs", "",
    "| rule | low (study) | low (check) | mean ratio | mean share fired | low cells (study / check) |",
    "|---|---:|---:|---:|---:|---|",
    vapply(seq_len(nrow(both)), function(i) fmt_both(both[i, ]), ""), "",
    sprintf("Chosen: %s. Shipped until now: %s.", rule_name(best),
            rule_name(shipped)), "",
    "## On the third seed base's data sets", "",
    summary_line(nn, "Without a rule"), "",
    summary_line(ns0, sprintf("The shipped rule (%s)", rule_name(shipped))), "",
    summary_line(nb, sprintf("The chosen rule (%s)", rule_name(best))), "",
    paste("Each entry: coverage ± SE (median length over the classical",
          "interval's). **Bold**: more than 2 SE (at conf) below conf."), "",
    "| cell | reps | no rule | shipped rule | fired | chosen rule | fired | classical |",
    "|---|---:|---|---|---:|---|---:|---|",
    table3(new))
  writeLines(lines, out)
  # The chosen rule on the study's data sets as a method of the study's
  # runs ("default_rule": the default with its rule), for
  # bench/tails-study-md.R; its failed calls and searches at the limit are
  # counted once, under the smoothed bootstrap's rows (the rule only
  # replaces calibrations).
  fire <- fires(study, best$reach_below, best$xi_above, best$xi_scale)
  cov <- ifelse(fire, study$classical_covered, study$covered)
  len <- ifelse(fire, study$classical_length, study$length)
  summ <- read_all(study_runs)
  summ <- summ[summ$method == "smoothed_corr", ]
  summ <- summ[!duplicated(summ$cell, fromLast = TRUE), ]
  rows <- do.call(rbind, lapply(split(seq_len(nrow(study)), study$cell),
                                function(i) {
    sm <- summ[summ$cell == study$cell[i[1]], ]
    p <- mean(cov[i])
    transform(sm, method = "default_rule", reps = length(i), coverage = p,
              se = sqrt(p * (1 - p) / length(i)),
              median_length = stats::median(len[i]), failed = 0L,
              at_limit = 0L, mean_content = NA,
              warned = NA, seconds = NA)
  }))
  utils::write.csv(rows, "bench/tails-study-default-rule.csv",
                   row.names = FALSE)
  cat(sprintf("chosen %s; new runs: none %d low, shipped %d low (%s), chosen %d low (%s)\n",
              rule_name(best), nn$cells_low, ns0$cells_low, ns0$low,
              nb$cells_low, nb$low))
  quit(save = "no")
}

grid <- expand.grid(reach_below = c(4.5, 6.5, 10.5, 20.5, Inf),
                    xi_above = c(-Inf, 0.1, 0.15, 0.2, 0.25, 0.3, 0.4))
on_study <- do.call(rbind, Map(function(r, x) summarise_rule(study, r, x),
                               grid$reach_below, grid$xi_above))
none <- summarise_rule(study, -Inf, Inf)
ok <- on_study[on_study$cells_low == 0, ]
best <- ok[order(ok$mean_ratio), ][1, ]
on_check <- summarise_rule(check, best$reach_below, best$xi_above)
none_check <- summarise_rule(check, -Inf, Inf)

fmt_rule <- function(r) {
  sprintf("| %s | %s | %d | %.3f | %d | %.2f | %s |", format(r$reach_below),
          format(r$xi_above), r$cells_low, r$mean_ratio, r$cells_longer,
          r$mean_fired, if (nzchar(r$low)) r$low else "")
}
cell_table <- function(d, reach_below, xi_above) {
  a <- per_cell(d, rep(FALSE, nrow(d)))
  b <- per_cell(d, fires(d, reach_below, xi_above))
  cl <- per_cell(transform(d, covered = classical_covered,
                           length = classical_length), rep(FALSE, nrow(d)))
  f <- function(r) sprintf("%s%.3f ± %.3f%s (%.2f)", if (r$low) "**" else "",
                           r$coverage, r$se, if (r$low) "**" else "", r$ratio)
  vapply(seq_len(nrow(a)), function(i) {
    sprintf("| %s | %d | %s | %s | %.2f | %.3f ± %.3f |",
            sub("^tolerance ", "", a$cell[i]), a$reps[i], f(a[i, ]),
            f(b[i, ]), b$fired[i], cl$coverage[i], cl$se[i])
  }, "")
}

lines <- c(
  "# The default's rule for two-sided tolerance intervals", "",
  sprintf("Produced by `Rscript bench/tails-rule.R %s %s`.",
          paste(study_runs, collapse = ","), paste(check_runs, collapse = ",")),
  "",
  paste("The rule takes the classical interval where fewer than `reach_below`",
        "observations are expected outside the interval (n (1 - content)) and",
        "the larger tail index of `tail_diagnostic()` is above `xi_above`.",
        "It is applied replication by replication to the runs' smoothed",
        "bootstrap at the corrected level (the default's calibration without",
        "the rule) and the classical interval, on the same data sets; conf",
        "0.9. A cell is low when its coverage is more than 2 SE (at conf)",
        "below conf. Ratio: median length over the classical interval's."), "",
  "## Choosing the rule on the study's data sets", "",
  paste("Every rule of the grid on the study's runs. Chosen: among the rules",
        "with no low cell, the smallest mean ratio. Without a rule:",
        sprintf("%d low cells (%s), mean ratio %.3f.", none$cells_low,
                none$low, none$mean_ratio)), "",
  "| reach_below | xi_above | cells low | mean ratio | cells longer than classical | mean share fired | low cells |",
  "|---:|---:|---:|---:|---:|---:|---|",
  vapply(seq_len(nrow(on_study)), function(i) fmt_rule(on_study[i, ]), ""),
  "",
  sprintf("Chosen: reach_below = %s, xi_above = %s.", format(best$reach_below),
          format(best$xi_above)), "",
  "## The chosen rule on new data sets", "",
  paste("The same cells with new data sets (the check runs: another seed",
        sprintf("base). Without the rule: %d low cells (%s), mean ratio %.3f.",
                none_check$cells_low, none_check$low, none_check$mean_ratio),
        sprintf("With it: %d low cells (%s), mean ratio %.3f, %d cells",
                on_check$cells_low, on_check$low, on_check$mean_ratio,
                on_check$cells_longer),
        sprintf("longer than classical, fired on %.2f of the replications on",
                on_check$mean_fired),
        "average."), "",
  "## Cell by cell", "",
  paste("Each entry: coverage ± SE (ratio). **Bold**: low. `fired`: the share",
        "of replications where the rule took the classical interval."), "",
  "### Study data sets", "",
  "| cell | reps | without the rule | with the rule | fired | classical |",
  "|---|---:|---|---|---:|---|",
  cell_table(study, best$reach_below, best$xi_above), "",
  "### New data sets", "",
  "| cell | reps | without the rule | with the rule | fired | classical |",
  "|---|---:|---|---|---:|---|",
  cell_table(check, best$reach_below, best$xi_above))
writeLines(lines, out)
cat(sprintf("chosen reach_below %s xi_above %s; study low %d; check low %d (%s)\n",
            format(best$reach_below), format(best$xi_above), best$cells_low,
            on_check$cells_low, on_check$low))
