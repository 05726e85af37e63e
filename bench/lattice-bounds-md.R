# The rank bounds on a lattice: the default's quantile intervals on data on
# a lattice before (the bounds acted only off a lattice) and after (the
# bounds of the spread copy, moved to lattice points), on the same data
# sets, from the replicate files of the runs. Prints bench/lattice-bounds.md's
# tables.
#
#   Rscript bench/lattice-bounds-md.R
#
# Every-data study, study data sets (seed base 20261218): before
# every-data-study-q<k>-replicates.csv, after every-data-study-lat<k>-*;
# new data sets (20271218): every-data-check-<k>-* and every-data-check-lat<k>-*;
# tails study (20261217): tails-study-floor-8-replicates.csv and
# tails-study-latbounds-<k>-*. Coverage ± binomial SE; "low": more than 2 SE
# at nominal below it; lengths: ratios of median lengths.
read_reps <- function(pattern) {
  files <- Sys.glob(file.path("bench", pattern))
  if (!length(files)) stop("no files ", pattern)
  d <- do.call(rbind, lapply(files, function(f) {
    r <- utils::read.csv(f, stringsAsFactors = FALSE)
    if (!"rep" %in% names(r)) names(r)[names(r) == "replicate"] <- "rep"
    r$method[r$method == "calibrated"] <- "default"
    if (!"fallback" %in% names(r)) r$fallback <- NA
    r[, c("cell", "rep", "method", "lower", "upper", "covered", "fallback")]
  }))
  d[!duplicated(d[, c("cell", "rep", "method")]), ]
}
lattice_cells <- "^quantile (pois|nbinom|binom|round|rivers)"

compare <- function(title, before, after, conf) {
  cells <- sort(unique(after$cell))
  cells <- cells[grepl(lattice_cells, cells)]
  se0 <- function(n) sqrt(conf * (1 - conf) / n)
  fmt <- function(v) {
    p <- mean(v)
    sprintf("%.3f ± %.3f%s", p, sqrt(p * (1 - p) / length(v)),
            if (p < conf - 2 * se0(length(v))) " low" else "")
  }
  rows <- lapply(cells, function(cl) {
    get <- function(d, m) {
      s <- d[d$cell == cl & d$method == m, ]
      s[order(s$rep), ]
    }
    b <- get(before, "default")
    a <- get(after, "default")
    cb <- get(before, "classical")
    ca <- get(after, "classical")
    stopifnot(identical(b$rep, a$rep), nrow(a) > 0)
    # the classical interval is a function of the data alone: the same in
    # both runs when the data sets are
    same_data <- nrow(cb) == nrow(ca) &&
      isTRUE(all.equal(cb$lower, ca$lower)) &&
      isTRUE(all.equal(cb$upper, ca$upper))
    ny <- get(after, "nyblom")
    len <- function(d) stats::median(d$upper - d$lower)
    # a ratio of two zero lengths (counts whose interval is one point) is 1
    ratio <- function(a, b) if (a == 0 && b == 0) 1 else a / b
    data.frame(cell = cl, reps = nrow(a), before = fmt(b$covered),
               after = fmt(a$covered), classical = fmt(ca$covered),
               nyblom = if (nrow(ny)) fmt(ny$covered) else "-",
               moved = mean(a$fallback %in% "rank bounds"),
               changed = mean(a$lower != b$lower | a$upper != b$upper),
               after_before = ratio(len(a), len(b)),
               after_classical = ratio(len(a), len(ca)),
               after_nyblom = if (nrow(ny)) ratio(len(a), len(ny)) else NA,
               before_nyblom = if (nrow(ny)) ratio(len(b), len(ny)) else NA,
               low_before = mean(b$covered) < conf - 2 * se0(nrow(b)),
               low_after = mean(a$covered) < conf - 2 * se0(nrow(a)),
               same_data = same_data, stringsAsFactors = FALSE)
  })
  t <- do.call(rbind, rows)
  cat(sprintf("## %s\n\n", title))
  cat(sprintf(paste0("Cells: %d (same data sets in both runs: %d). Low: ",
                     "before %d, after %d. Length after / before %.2f to ",
                     "%.2f; after / classical %.2f to %.2f%s.\n\n"),
              nrow(t), sum(t$same_data), sum(t$low_before), sum(t$low_after),
              min(t$after_before), max(t$after_before),
              min(t$after_classical), max(t$after_classical),
              if (all(is.na(t$after_nyblom))) "" else
                sprintf("; after / Nyblom's %.2f to %.2f (before %.2f to %.2f)",
                        min(t$after_nyblom), max(t$after_nyblom),
                        min(t$before_nyblom), max(t$before_nyblom))))
  cat("| cell | reps | before | after | classical | Nyblom | bounds moved | interval changed | length after / before | after / classical | after / Nyblom |\n")
  cat("|---|---:|---|---|---|---|---:|---:|---:|---:|---:|\n")
  for (i in seq_len(nrow(t))) {
    r <- t[i, ]
    cat(sprintf("| %s | %d | %s | %s | %s | %s | %.2f | %.2f | %.2f | %.2f | %s |\n",
                r$cell, r$reps, r$before, r$after, r$classical, r$nyblom,
                r$moved, r$changed, r$after_before, r$after_classical,
                if (is.na(r$after_nyblom)) "-" else
                  sprintf("%.2f", r$after_nyblom)))
  }
  cat("\n")
}

compare("Every-data study, the study's data sets (seed base 20261218), conf 0.95",
        read_reps("every-data-study-q[1-4]-replicates.csv"),
        read_reps("every-data-study-lat[1-5]-replicates.csv"), 0.95)
compare("Every-data study, new data sets (seed base 20271218), conf 0.95",
        read_reps("every-data-check-[1-4]-replicates.csv"),
        read_reps("every-data-check-lat[1-5]-replicates.csv"), 0.95)
tails_after <- read_reps("tails-study-latbounds-[1-2]-replicates.csv")
tails_before <- read_reps("tails-study-floor-8-replicates.csv")
lattice_cells <- "^quantile rounded"
compare("Tails study, rounded quantile cells (seed base 20261217), conf 0.9",
        tails_before, tails_after, 0.9)
