# How often each warning and each fallback of the default fires, on the
# data sets of the cells where the default holds its level and of those
# where it falls short, from every-data study replicates csv files.
#
#   Rscript bench/warnings-hit-rates.R out.md "label=file.csv,file.csv" ...
#
# bench/warnings-hit-rates.md was made with the three runs named in its
# sections (bench/README.md gives the command).
#
# Each label=files argument is a run (its replicates csv files; where two
# hold the same cell and replication, the later file's row is used) and
# gets a section of out.md. A cell falls short when the default's coverage
# is more than 2 SE (at nominal) below nominal (conf 0.95 for quantiles,
# content 0.9 at conf 0.9 for tolerance intervals), as in
# bench/every-data-study.md; it holds otherwise. A warning is classed by
# its first 45 characters, a fallback by its value and its reason's first
# 45 characters, digits replaced by "#". Runs that did not record the
# reason of a classical fallback (no `reason` column) get it recomputed:
# for a tolerance interval the default's rule where the rule fires on the
# data set (drawn again from the study's seed; the tail fit on the data as
# drawn) and the calibration's shortfall otherwise; for a quantile the
# ties rule (off a lattice) or the shortfall.
args <- commandArgs(trailingOnly = TRUE)
out <- args[1L]
runs <- strsplit(sub("^[^=]*=", "", args[-1L]), ",", fixed = TRUE)
names(runs) <- sub("=.*$", "", args[-1L])
suppressPackageStartupMessages(library(pelmark))
source("bench/every-data-cells.R")
ns <- asNamespace("pelmark")
cells_all <- every_data_cells()

tag <- function(x) {
  ifelse(is.na(x) | !nzchar(x), NA_character_,
         substr(gsub("[0-9][0-9.]*", "#", x), 1L, 45L))
}

recompute_reasons <- function(d) {
  todo <- unique(d$cell[d$fallback %in% "classical" & is.na(d$reason)])
  for (cn in todo) {
    cl <- cells_all[[cn]]
    i <- which(d$cell == cn & d$fallback %in% "classical" & is.na(d$reason))
    data <- every_data_sets(cl, max(d$rep[d$cell == cn]))
    d$reason[i] <- vapply(d$rep[i], function(r) {
      x <- data[[r]]
      rule <- if (cl$model == "tolerance") {
        diag <- tail_diagnostic(x, "tolerance", content = cl$level)
        ns$tolerance_rule_fires(length(x), cl$level, diag)$fire
      } else {
        is.null(ns$data_lattice(x)) && ns$quantile_rule_fires(x, cl$level)$fire
      }
      if (rule) paste(cl$model, "rule (recomputed)") else
        "shortfall (recomputed)"
    }, "")
  }
  d
}

section <- function(label, files) {
  d <- do.call(rbind, lapply(files, function(f) {
    r <- utils::read.csv(f, stringsAsFactors = FALSE)
    if (!"reason" %in% names(r)) r$reason <- NA_character_
    r[r$method == "default", c("cell", "rep", "covered", "error", "fallback",
                               "reason", "warnings")]
  }))
  d <- d[!duplicated(d[, c("cell", "rep")], fromLast = TRUE), ]
  d <- recompute_reasons(d)
  cells <- unique(d$cell)
  status <- vapply(cells, function(cn) {
    i <- d$cell == cn & is.na(d$error)
    p <- if (grepl("^quantile", cn)) 0.95 else 0.9
    if (mean(d$covered[i]) < p - 2 * sqrt(p * (1 - p) / sum(i)))
      "falls short" else "holds"
  }, "")
  reps <- table(d$cell)
  ev <- rbind(
    data.frame(cell = d$cell,
               event = ifelse(is.na(d$warnings) | !nzchar(d$warnings), NA,
                              paste("warning:", tag(d$warnings)))),
    data.frame(cell = d$cell,
               event = ifelse(d$fallback %in% c(NA, "none"), NA,
                              paste0("fallback ", d$fallback, ": ",
                                     tag(d$reason)))),
    data.frame(cell = d$cell,
               event = ifelse(d$fallback %in% "rank floor",
                              "fallback rank floor, either limit", NA)))
  ev <- ev[!is.na(ev$event), ]
  short <- names(status)[status == "falls short"]
  lines <- c(sprintf("## %s", label), "",
             sprintf("Files: %s. %d default calls in %d cells; falling short: %s.",
                     paste0("`", files, "`", collapse = ", "), nrow(d),
                     length(cells),
                     if (length(short)) paste(short, collapse = "; ") else
                       "none"),
             "",
             sprintf("Calls with a warning: %d of %d.",
                     sum(!is.na(d$warnings) & nzchar(d$warnings)), nrow(d)),
             "",
             "| event | calls | cells where it fires | largest share of a holding cell's data sets (cell) | share in each falling-short cell |",
             "|---|---|---|---|---|")
  for (e in sort(unique(ev$event))) {
    k <- table(ev$cell[ev$event == e])
    share <- stats::setNames(rep(0, length(cells)), cells)
    share[names(k)] <- as.numeric(k) / as.numeric(reps[names(k)])
    hold <- share[status == "holds"]
    lines <- c(lines, sprintf(
      "| %s | %d | %d | %.2f (%s) | %s |", e, sum(k), length(k), max(hold),
      names(hold)[which.max(hold)],
      if (length(short)) paste(sprintf("%.2f", share[short]), collapse = ", ")
      else "-"))
  }
  c(lines, "")
}

reading <- c(
  "## Reading", "",
  paste("No default call of the every-data study warned, before or after",
        "the rank floor, the low cells included. The tails study records no",
        "warnings per call, but its tail diagnostic was scored on every",
        "replication (`bench/tails-diagnostic-400.md`, 400 data sets per",
        "cell): at the shipped thresholds it fired on at most 10% of the",
        "data sets of any holding cell, and on 0% to a mean of 4% of those",
        "of the falling-short cells, none of which reached 90%. It fails the",
        "rule (a clear majority of a falling-short cell, at most 10% of a",
        "holding one), so its warning and its print line were removed;",
        "it is kept as `diagnostic`, and `fallback = \"classical\"` still",
        "acts on it. The level correction's warnings (`warn_correction()`)",
        "are given only with `fallback = \"none\"`. By default the same",
        "condition returns the classical interval, as the",
        "\"level correction cannot reach the level\" rows show."),
  "",
  paste("The fallbacks are the default's answers, not warnings, and each is",
        "labelled in print() with its reason. The classical fallbacks for",
        "ties and heavy tails are the rules of `R/defaults.R`. The",
        "shortfall fallback fires where the calibration cannot reach its",
        "level (at most 14% of a cell's data sets, on counts). The rank",
        "floor moves a limit on a quarter to two thirds of the continuous",
        "data sets (`bench/modes-mixture.md`)."),
  "")
lines <- c("# How often the default's warnings and fallbacks fire", "",
           "Generated by `bench/warnings-hit-rates.R`.", "", reading,
           unlist(Map(section, names(runs), runs)))
writeLines(lines, out)
cat(lines, sep = "\n")
