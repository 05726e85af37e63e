# The markdown table of a run of bench/tails-study.R: one row per cell
# (model x population x n x level), for each method its coverage +- SE and
# median length (relative to the classical interval's in brackets), with
# the failed calls and the searches that ended at the top of the grid of
# learning rates, summed over the calibrated methods.
#   Rscript bench/tails-study-md.R [run csv[,run csv...]] [out md] [title]
#                                  [model] [columns]
# Several runs on the same cells and seeds (e.g. a "lean" and a "corr" run)
# are joined; the classical interval is taken from the first run that has
# it (the runs share the data sets, so their classical rows agree).
# model: "quantile" or "tolerance" keeps that model's cells only ("all",
# the default, keeps every cell); columns: "method=label,..." gives the
# columns, in that order, and their headings (default: every method, under
# its own name, the classical interval last).
args <- commandArgs(trailingOnly = TRUE)
run <- if (length(args) >= 1) args[1] else "bench/tails-study-pilot-lean.csv"
runs <- strsplit(run, ",")[[1]]
out <- if (length(args) >= 2) args[2] else sub("\\.csv$", ".md", runs[1])
title <- if (length(args) >= 3) args[3] else "Tails study"
model <- if (length(args) >= 4) args[4] else "all"
d <- do.call(rbind, lapply(runs, utils::read.csv, stringsAsFactors = FALSE))
d <- d[!duplicated(d[c("cell", "method")]), ]
if (model != "all") d <- d[d$model == model, ]
d <- d[order(match(d$model, c("quantile", "tolerance")), d$level, d$n,
             match(d$distribution, c("normal", "exponential", "lognormal",
                                     "gamma2", "t3", "t2", "uniform",
                                     "rounded"))), ]
methods <- unique(d$method)
methods <- c(setdiff(methods, "classical"), "classical")
labels <- methods
if (length(args) >= 5) {
  kv <- strsplit(strsplit(args[5], ",")[[1]], "=")
  methods <- vapply(kv, `[`, "", 1L)
  labels <- vapply(kv, `[`, "", 2L)
}
cells <- unique(d$cell)
conf <- 0.9
cell_row <- function(key) {
  x <- d[d$cell == key, ]
  cl <- x[x$method == "classical", ]
  entries <- vapply(methods, function(m) {
    r <- x[x$method == m, ]
    if (!nrow(r) || is.na(r$coverage)) return("-")
    flag <- if (r$coverage < conf - 2 * sqrt(conf * (1 - conf) / r$reps))
      "**" else ""
    rel <- if (m != "classical" && nrow(cl)) {
      sprintf(" (%.2f)", r$median_length / cl$median_length)
    } else ""
    sprintf("%s%.3f ± %.3f%s, %.3g%s", flag, r$coverage, r$se, flag,
            r$median_length, rel)
  }, "")
  cal <- x[x$method != "classical", ]
  sprintf("| %s | %d | %s | %d | %d |", key, max(x$reps),
          paste(entries, collapse = " | "), sum(cal$failed),
          sum(cal$at_limit))
}
lines <- c(
  sprintf("# %s", title), "",
  sprintf("From `%s`, conf = %s. Each entry: coverage ± SE, median length",
          paste(runs, collapse = "`, `"), conf),
  "(in brackets: relative to the classical interval's). **Bold**: below",
  "conf by more than 2 SE (computed at conf). The same data sets (one seed",
  "per cell) for every method. In the runs, `calibrated` is the package's",
  "calibration at its defaults when the run was made (exact, level",
  "corrected by the iterated bootstrap, plain bootstrap); `plain` the",
  "uncorrected plain bootstrap; the others the candidate bootstraps,",
  "uncorrected unless `_corr`.",
  if (length(args) >= 5) sprintf("Columns: %s.", paste(sprintf(
    "%s = `%s`", labels, methods), collapse = "; ")),
  "failed: calls that ended in an error; at limit: searches that",
  "ended at the top of the grid of learning rates (both summed over the",
  "calibrated methods).", "",
  sprintf("| cell | reps | %s | failed | at limit |",
          paste(labels, collapse = " | ")),
  paste0("|", paste(rep("---", length(methods) + 4), collapse = "|"), "|"),
  vapply(cells, cell_row, ""),
  "",
  # per column: the cells more than 2 SE below conf
  paste0("Cells low, per column: ", paste(vapply(seq_along(methods), function(j) {
    r <- d[d$method == methods[j] & !is.na(d$coverage), ]
    low <- sum(r$coverage < conf - 2 * sqrt(conf * (1 - conf) / r$reps))
    sprintf("%s %d of %d", labels[j], low, nrow(r))
  }, ""), collapse = "; "), ".")
)
writeLines(lines, out)
cat(lines, sep = "\n")
