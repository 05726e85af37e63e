# The tails study's quantile cells with the rank floor against the run
# before it, on the same data sets (one seed per cell, seed base 20261217):
# coverage of the default ("calibrated") ± SE and median length, and the
# classical interval's, at conf 0.9.
#
#   Rscript bench/modes-tails-check.R before.csv,... after.csv,... [out.md]
#
# Made with: before = bench/tails-study-full400-1.csv,
# bench/tails-study-full400-2.csv, bench/tails-study-quantile400-rest.csv;
# after = the runs `Rscript bench/tails-study.R 400 quantile default
# bench/tails-study-floor-<k>.csv <k>/8` (k = 1..8).
args <- commandArgs(trailingOnly = TRUE)
rd <- function(s) {
  d <- do.call(rbind, lapply(strsplit(s, ",", fixed = TRUE)[[1]],
                             utils::read.csv, stringsAsFactors = FALSE))
  d <- d[d$model == "quantile", ]
  d[!duplicated(d[c("cell", "method")], fromLast = TRUE), ]
}
before <- rd(args[1L])
after <- rd(args[2L])
out <- if (length(args) >= 3L) args[3L] else ""
conf <- 0.9
cells <- unique(after$cell)
row <- function(d, cn, m) d[d$cell == cn & d$method == m, ]
flag <- function(r) {
  if (!nrow(r)) return("-")
  lim <- conf - 2 * sqrt(conf * (1 - conf) / (r$reps - r$failed))
  sprintf("%.3f ± %.3f%s", r$coverage, r$se, if (r$coverage < lim) " **low**" else "")
}
lines <- c("| cell | default before | default with the floor | classical | median length before / with / classical |",
           "|---|---|---|---|---|")
low <- c(before = 0L, after = 0L, classical = 0L)
for (cn in cells) {
  b <- row(before, cn, "calibrated")
  a <- row(after, cn, "calibrated")
  cl <- row(after, cn, "classical")
  for (k in list(list("before", b), list("after", a), list("classical", cl))) {
    r <- k[[2]]
    if (nrow(r) && r$coverage < conf - 2 * sqrt(conf * (1 - conf) /
                                                  (r$reps - r$failed))) {
      low[[k[[1]]]] <- low[[k[[1]]]] + 1L
    }
  }
  lines <- c(lines, sprintf("| %s | %s | %s | %s | %.3g / %.3g / %.3g |", cn,
                            flag(b), flag(a), flag(cl),
                            if (nrow(b)) b$median_length else NA,
                            a$median_length, cl$median_length))
}
lines <- c(lines, "", sprintf(
  "Cells more than 2 SE below conf: %d before, %d with the floor, %d classical, of %d.",
  low[["before"]], low[["after"]], low[["classical"]], length(cells)))
cat(lines, sep = "\n")
if (nzchar(out)) writeLines(lines, out)
