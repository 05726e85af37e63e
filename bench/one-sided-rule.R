# A rule for one-sided tolerance limits like the default's rule for
# two-sided intervals (R/diagnostic.R, tolerance_rule): the classical limit
# where fewer than `reach_below` observations are expected beyond the limit
# (n (1 - content)) and the limit's tail looks heavy (the tail index of
# that tail, as tail_diagnostic() estimates it, above `xi_above`).
#
# Part 1 (run): upper limits, confidence 0.95, on normal, exponential,
# lognormal, rounded, t3 and t2 data at (n, content) = (60, 0.95),
# (200, 0.95) and (400, 0.99), through coverage_study(): the default
# (exact, smoothed bootstrap, level corrected, no rule), the classical
# limit, and the upper tail's index of each data set (computed by a
# competitor on the same data sets). Cell i's seed is `seed base` + i.
#   Rscript bench/one-sided-rule.R run <reps> <seed base> <out csv>
# writes one row per replication and method (appended cell by cell; a
# cell already in the file is skipped).
#
# Part 2 (score): each rule of a grid applied replication by replication
# (where it fires, the replication takes the classical limit's verdict and
# distance). The rule is chosen on the "study" run as the two-sided rule
# was: no cell more than 2 SE below 0.95 (or, where no rule reaches that,
# the fewest such cells), and among those the smallest mean ratio of
# median distances to the classical limit's; the "check"
# run (another seed base) shows it on data it was not chosen on. Both runs
# are also scored with the two-sided rule's thresholds (10.5, 0.25).
#   Rscript bench/one-sided-rule.R score <study csv> <check csv> [out md]
#
# Part 3 (compare): runs scored with the two-sided rule's fixed thresholds
# (10.5, 0.25) and with a rule whose tail-index threshold falls with the
# number k of exceedances the tail fit rests on (xi above xi_scale /
# sqrt(k)), as chosen for two-sided intervals in
# bench/tails-rule-scaled.md.
#   Rscript bench/one-sided-rule.R compare <csv,...> <out md> <reach below>
#                                  <xi scale>
# The runs scored must hold the default without a rule (runs of builds
# before the rule). Part 4 (defaults): two runs of part 1 on the same data
# sets by two builds, the package's default limits (rules included) side
# by side, appended to `out md`.
#   Rscript bench/one-sided-rule.R defaults <before csv> <after csv> <out md>
#                                   <before label> <after label>
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(pelmark))
ns <- asNamespace("pelmark")
conf <- 0.95
cells <- expand.grid(
  distribution = c("normal", "exponential", "lognormal", "rounded", "t3", "t2"),
  setting = 1:3, stringsAsFactors = FALSE)
cells$n <- c(60L, 200L, 400L)[cells$setting]
cells$content <- c(0.95, 0.95, 0.99)[cells$setting]
cells$cell <- sprintf("%s n=%d content=%g", cells$distribution, cells$n,
                      cells$content)

if (args[1] == "run") {
  reps <- as.integer(args[2])
  seed_base <- as.integer(args[3])
  out <- args[4]
  future::plan(future::sequential)
  done <- if (file.exists(out)) unique(utils::read.csv(out)$cell) else character()
  upper_xi <- function(x) {
    xi <- ns$fit_tails(x)$upper$xi
    c(xi, xi)
  }
  for (i in seq_len(nrow(cells))) {
    cell <- cells[i, ]
    if (cell$cell %in% done) next
    st <- coverage_study(n = cell$n, model = "tolerance", content = cell$content,
                         conf = conf, side = "upper",
                         distribution = cell$distribution, reps = reps,
                         seed = seed_base + i,
                         competitors = list(xi_upper = upper_xi))
    r <- st$replicates
    res <- data.frame(cell = cell$cell, distribution = cell$distribution,
                      n = cell$n, content = cell$content,
                      replicate = r$replicate, method = r$method,
                      upper = r$upper, covered = r$covered, length = r$length,
                      error = r$error)
    utils::write.table(res, out, sep = ",", row.names = FALSE,
                       col.names = !file.exists(out), append = file.exists(out))
    message(cell$cell, " done")
  }
  quit(save = "no")
}

# --- part 2: scoring ------------------------------------------------------------
study_file <- args[2]
check_file <- args[3]
out_md <- if (length(args) >= 4) args[4] else "bench/one-sided-rule.md"

# One row per replication: the default's and the classical limit's verdict
# and distance, and the upper tail's index.
replications <- function(file) {
  d <- utils::read.csv(file, stringsAsFactors = FALSE)
  key <- c("cell", "distribution", "n", "content", "replicate")
  a <- d[d$method == "calibrated", c(key, "covered", "length")]
  b <- d[d$method == "classical", c(key, "covered", "length")]
  x <- d[d$method == "xi_upper", c(key, "upper")]
  names(b)[6:7] <- c("covered_classical", "length_classical")
  names(x)[6] <- "xi"
  merge(merge(a, b, by = key), x, by = key)
}

# Per cell: coverage, SE and median distance of the default with the rule
# (reach_below, xi_above), the share of replications where it fired, and
# the classical limit's coverage and median distance.
score_rule <- function(r, reach_below, xi_above, xi_scale = NA) {
  threshold <- if (is.na(xi_scale)) xi_above else
    xi_scale / sqrt(vapply(r$n, ns$tail_count, 0))
  fire <- r$n * (1 - r$content) < reach_below - 1e-9 &
    is.finite(r$xi) & r$xi > threshold
  covered <- ifelse(fire, r$covered_classical, r$covered)
  len <- ifelse(fire, r$length_classical, r$length)
  by_cell <- split(seq_len(nrow(r)),
                   factor(r$cell, levels = intersect(cells$cell, r$cell)))
  do.call(rbind, lapply(by_cell, function(i) {
    p <- mean(covered[i])
    data.frame(cell = r$cell[i[1]], distribution = r$distribution[i[1]],
               n = r$n[i[1]], content = r$content[i[1]], reps = length(i),
               coverage = p, se = sqrt(p * (1 - p) / length(i)),
               median_length = stats::median(len[i]), fired = mean(fire[i]),
               classical = mean(r$covered_classical[i]),
               classical_length = stats::median(r$length_classical[i]))
  }))
}

low_cells <- function(s) sum(s$coverage < conf - 2 * s$se)
fmt_cov <- function(p, se) {
  sprintf("%.3f ± %.3f%s", p, se, ifelse(p < conf - 2 * se, " (low)", ""))
}

if (args[1] == "defaults") {
  cover <- function(file) {
    d <- utils::read.csv(file, stringsAsFactors = FALSE)
    d[d$method %in% c("calibrated", "classical"), ]
  }
  before <- cover(args[2])
  after <- cover(args[3])
  fmt <- function(d, cell, method) {
    r <- d[d$cell == cell & d$method == method, ]
    p <- mean(r$covered)
    sprintf("%s, %.3g", fmt_cov(p, sqrt(p * (1 - p) / nrow(r))),
            stats::median(r$length))
  }
  rows <- vapply(intersect(cells$cell, before$cell), function(cl) {
    sprintf("| %s | %s | %s | %s |", cl, fmt(before, cl, "calibrated"),
            fmt(after, cl, "calibrated"), fmt(after, cl, "classical"))
  }, "")
  cat(c("", sprintf("## The defaults of two builds on the same data sets (`%s`, `%s`)",
                    args[2], args[3]), "",
        paste0("`Rscript bench/one-sided-rule.R defaults ", paste(args[-1], collapse = " "),
               "`. Each entry: coverage ± SE, median distance of the limit from",
               " the true quantile at the content."), "",
        sprintf("| cell | default, %s | default, %s | classical |", args[5], args[6]),
        "|---|---|---|---|", rows, ""),
      file = args[4], sep = "\n", append = TRUE)
  quit(save = "no")
}

if (args[1] == "compare") {
  runs <- strsplit(args[2], ",")[[1]]
  out_md <- args[3]
  scaled_reach <- as.numeric(args[4])
  scaled_xi <- as.numeric(args[5])
  compare_table <- function(r) {
    none <- score_rule(r, 0, 0.1)
    fixed <- score_rule(r, 10.5, 0.25)
    scaled <- score_rule(r, scaled_reach, NA, scaled_xi)
    c(sprintf("Low cells: no rule %d, fixed thresholds %d, thresholds by tail size %d.",
              low_cells(none), low_cells(fixed), low_cells(scaled)), "",
      "| data | n | content | no rule | fixed | fired | by tail size | fired | classical | median distance fixed / by tail size / classical |",
      "|---|---:|---:|---|---|---:|---|---:|---|---|",
      sprintf("| %s | %d | %g | %s | %s | %.2f | %s | %.2f | %s | %.3g / %.3g / %.3g |",
              none$distribution, none$n, none$content,
              fmt_cov(none$coverage, none$se),
              fmt_cov(fixed$coverage, fixed$se), fixed$fired,
              fmt_cov(scaled$coverage, scaled$se), scaled$fired,
              fmt_cov(none$classical,
                      sqrt(none$classical * (1 - none$classical) / none$reps)),
              fixed$median_length, scaled$median_length,
              none$classical_length))
  }
  body <- unlist(lapply(runs, function(f) {
    c(sprintf("## `%s`", f), "", compare_table(replications(f)), "")
  }))
  writeLines(c(
    "# One-sided tolerance limits: the rule's thresholds by tail size", "",
    sprintf("Produced by `Rscript bench/one-sided-rule.R compare %s %s %s %s`.",
            args[2], out_md, args[4], args[5]), "",
    paste0("Upper tolerance limits, confidence 0.95, the cells of",
           " `bench/one-sided-rule.md`. Each run scored with the two-sided",
           " rule's former fixed thresholds (reach below 10.5, xi above 0.25)",
           " and with its thresholds by tail size (reach below ",
           args[4], ", xi above ", args[5], " / sqrt(k), k the exceedances",
           " the tail fit rests on: 10 at n = 60, 30 at n = 200, 60 at",
           " n = 400). \"(low)\": more than 2 SE below 0.95. Distance: median",
           " of the limit minus the true quantile at the content."), "",
    body), out_md)
  quit(save = "no")
}
study <- replications(study_file)
check <- replications(check_file)
grid <- expand.grid(reach_below = c(0, 3.5, 5.5, 10.5, 20.5),
                    xi_above = c(0.1, 0.2, 0.25, 0.3, 0.4))
grid <- grid[!(grid$reach_below == 0 & grid$xi_above != 0.1), ]
scores <- do.call(rbind, lapply(seq_len(nrow(grid)), function(g) {
  s <- score_rule(study, grid$reach_below[g], grid$xi_above[g])
  data.frame(reach_below = grid$reach_below[g], xi_above = grid$xi_above[g],
             low = low_cells(s),
             length_ratio = mean(s$median_length / s$classical_length),
             fired = mean(s$fired))
}))
# the fewest low cells (none, where a rule reaches that), and among those
# the shortest limits
ok <- scores[scores$low == min(scores$low), ]
pick <- ok[which.min(ok$length_ratio), ]

table_of <- function(r, reach_below, xi_above) {
  none <- score_rule(r, 0, 0.1)
  with_rule <- score_rule(r, reach_below, xi_above)
  c("| data | n | content | default, no rule | with the rule | fired | classical | median distance no rule / rule / classical |",
    "|---|---:|---:|---|---|---:|---|---|",
    sprintf("| %s | %d | %g | %s | %s | %.2f | %s | %.3g / %.3g / %.3g |",
            none$distribution, none$n, none$content,
            fmt_cov(none$coverage, none$se),
            fmt_cov(with_rule$coverage, with_rule$se), with_rule$fired,
            fmt_cov(none$classical, sqrt(none$classical * (1 - none$classical) / none$reps)),
            none$median_length, with_rule$median_length,
            none$classical_length))
}
reps <- max(table(study$cell))
writeLines(c(
  "# A rule for one-sided tolerance limits", "",
  paste0("Upper tolerance limits, confidence 0.95, ", reps,
         " replications per cell. Produced by `Rscript bench/one-sided-rule.R`",
         " (run, then score). The default without a rule is the exact",
         " calibration on the smoothed bootstrap at the corrected level; where",
         " a rule fires, the replication takes the classical limit.",
         " \"(low)\": more than 2 SE below 0.95. Distance: median of the limit",
         " minus the true quantile at the content."), "",
  "## The grid (study run)", "",
  "| reach below | xi above | low cells | mean distance ratio to classical | fired |",
  "|---:|---:|---:|---:|---:|",
  sprintf("| %g | %g | %d | %.3f | %.3f |", scores$reach_below, scores$xi_above,
          scores$low, scores$length_ratio, scores$fired),
  "",
  sprintf("Chosen: reach below %g, xi above %g (reach below 0: no rule).",
          pick$reach_below, pick$xi_above), "",
  sprintf("## The study run (`%s`)", study_file), "",
  table_of(study, pick$reach_below, pick$xi_above), "",
  sprintf("## The check run, new data sets (`%s`)", check_file), "",
  table_of(check, pick$reach_below, pick$xi_above), "",
  "## The two-sided rule's thresholds (reach below 10.5, xi above 0.25), study run", "",
  table_of(study, 10.5, 0.25), "",
  "## The two-sided rule's thresholds (reach below 10.5, xi above 0.25), check run", "",
  table_of(check, 10.5, 0.25)), out_md)
