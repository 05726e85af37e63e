# The rank bounds: the default's two-sided quantile interval with the rank
# floor alone (the build of commit 3907898) against the same interval held
# inside the classical interval as well, scored on the recorded replicates
# of the every-data study (conf 0.95, the study's data sets and new ones)
# and of the tails study (conf 0.9).
#
#   Rscript bench/rank-bounds.R [out.md]
#
# No calibration is run. The interval held inside the classical one is the
# floored interval intersected with the classical interval of the same data
# set: the floor lies inside the classical interval, so the intersection is
# exactly what apply_rank_bounds() returns, and it covers a quantile exactly
# when both intervals cover it. Only the cells where the floor acts (data
# off a lattice: every row of a cell where it moved a limit in some data
# set, and the tails study's continuous cells) are shown.
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args)) args[1] else "bench/rank-bounds.md"

read_runs <- function(files) {
  do.call(rbind, lapply(files, function(f) {
    x <- utils::read.csv(f, stringsAsFactors = FALSE)
    if (!"replicate" %in% names(x)) names(x)[names(x) == "rep"] <- "replicate"
    x[, intersect(names(x), c("cell", "replicate", "method", "lower",
                              "upper", "covered", "fallback"))]
  }))
}

score <- function(files, default_name, conf, cells_of) {
  d <- read_runs(files)
  D <- d[d$method == default_name, ]
  C <- d[d$method == "classical", ]
  N <- d[d$method == "nyblom", ]
  m <- merge(D, C, by = c("cell", "replicate"), suffixes = c("", ".cls"))
  has_nyblom <- nrow(N) > 0
  if (has_nyblom) {
    N <- N[, c("cell", "replicate", "lower", "upper", "covered")]
    names(N)[3:5] <- c("lower.nyb", "upper.nyb", "covered.nyb")
    m <- merge(m, N, by = c("cell", "replicate"))
  }
  cells <- cells_of(m)
  rows <- lapply(split(m, m$cell)[intersect(names(split(m, m$cell)), cells)],
                 function(z) {
    lo <- pmax(z$lower, z$lower.cls)
    hi <- pmin(z$upper, z$upper.cls)
    held <- z$covered & z$covered.cls
    n <- nrow(z)
    cov <- function(p) sprintf("%.3f ± %.3f%s", mean(p),
                               sqrt(mean(p) * (1 - mean(p)) / n),
                               if (mean(p) < conf - 2 * sqrt(conf * (1 - conf) / n)) " low" else "")
    len <- function(a, b) stats::median(a) / stats::median(b)
    L_cls <- z$upper.cls - z$lower.cls
    data.frame(
      cell = z$cell[1], reps = n,
      floor = cov(z$covered), bounds = cov(held),
      classical = cov(z$covered.cls),
      nyblom = if (has_nyblom) cov(z$covered.nyb) else "-",
      held_in = sprintf("%.2f", mean(z$lower < z$lower.cls | z$upper > z$upper.cls)),
      floor_cls = sprintf("%.2f", len(z$upper - z$lower, L_cls)),
      bounds_cls = sprintf("%.2f", len(hi - lo, L_cls)),
      floor_nyb = if (has_nyblom) sprintf("%.2f", len(z$upper - z$lower, z$upper.nyb - z$lower.nyb)) else "-",
      bounds_nyb = if (has_nyblom) sprintf("%.2f", len(hi - lo, z$upper.nyb - z$lower.nyb)) else "-",
      stringsAsFactors = FALSE)
  })
  do.call(rbind, rows)
}

floor_cells <- function(m) unique(m$cell[m$fallback %in% "rank floor"])
tails_cells <- function(m) {
  unique(m$cell[grepl("^quantile", m$cell) & !grepl("rounded", m$cell)])
}

runs <- list(
  list(title = "Every-data study, the study's data sets (seed base 20261218), conf 0.95",
       files = sprintf("bench/every-data-study-q%d-replicates.csv", 1:4),
       default = "default", conf = 0.95, cells = floor_cells),
  list(title = "Every-data study, new data sets (seed base 20271218), conf 0.95",
       files = sprintf("bench/every-data-check-%d-replicates.csv", 1:4),
       default = "default", conf = 0.95, cells = floor_cells),
  list(title = "Tails study, continuous quantile cells (seed base 20261217), conf 0.9",
       files = sprintf("bench/tails-study-floor-%d-replicates.csv", 1:8),
       default = "calibrated", conf = 0.9, cells = tails_cells))

md <- c("# The rank bounds: the floor alone, and the floor inside the classical interval",
        "",
        "Made by `Rscript bench/rank-bounds.R` from the replicates of the runs named in each",
        "section (the default of the build with the rank floor alone, commit 3907898, and the",
        "classical and Nyblom intervals on the same data sets). \"floor\": that default;",
        "\"bounds\": the same interval intersected with the classical one, which is what the",
        "default returns now (`apply_rank_bounds()`). Coverage ± binomial SE; \"low\": more than",
        "2 SE (at nominal) below conf. held in: the share of data sets whose floored interval",
        "reached past the classical one. Lengths: ratios of median lengths.",
        "")
for (r in runs) {
  tab <- score(r$files, r$default, r$conf, r$cells)
  n_low <- function(col) sum(grepl("low", tab[[col]]))
  md <- c(md, paste("##", r$title), "",
          sprintf("Cells: %d. Low: floor %d, bounds %d, classical %d%s.",
                  nrow(tab), n_low("floor"), n_low("bounds"), n_low("classical"),
                  if (all(tab$nyblom == "-")) "" else sprintf(", Nyblom %d", n_low("nyblom"))),
          sprintf("Length / classical: floor %s to %s, bounds %s to %s.",
                  min(tab$floor_cls), max(tab$floor_cls), min(tab$bounds_cls), max(tab$bounds_cls)),
          if (!all(tab$floor_nyb == "-"))
            sprintf("Length / Nyblom's: floor %s to %s, bounds %s to %s.",
                    min(tab$floor_nyb), max(tab$floor_nyb), min(tab$bounds_nyb), max(tab$bounds_nyb)),
          "",
          "| cell | reps | floor | bounds | classical | Nyblom | held in | floor / classical length | bounds / classical length | floor / Nyblom length | bounds / Nyblom length |",
          "|---|---:|---|---|---|---|---:|---:|---:|---:|---:|",
          sprintf("| %s | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s |", tab$cell, tab$reps,
                  tab$floor, tab$bounds, tab$classical, tab$nyblom, tab$held_in,
                  tab$floor_cls, tab$bounds_cls, tab$floor_nyb, tab$bounds_nyb),
          "")
}
writeLines(md, out)
cat(md, sep = "\n")
