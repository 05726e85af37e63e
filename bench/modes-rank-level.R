# Why the default quantile interval undercovers the median of a mixture with
# modes 4 SD apart: the binomial (rank) level of the intervals the every-data
# study recorded, on the study's own data sets.
#
#   Rscript bench/modes-rank-level.R [replicates csv,...] [seed_base] [out]
#
# The data sets are redrawn from the study's seeds (bench/every-data-study.R:
# the seed base plus 10007 times the index of the cell's data), the limits
# read from its replicates csv. The rank level of an interval [l, u] on a
# sample x is the probability that a Binomial(n, tau) count K lies between
# the ranks of its ends: with G(j) = P(K < j) the level of the order
# statistics [x_(r), x_(s)] is G(s) - G(r), and a limit between x_(j) and
# x_(j+1) has the rank j + its fraction of that gap, G interpolated linearly
# between G(j) and G(j + 1), as Nyblom interpolates order statistics. A
# limit below x_(1) has G = 0, one above x_(n) G = 1. The rank level is the
# interval's coverage as a function of counts alone, whatever the density;
# it is computed here by rank_level() below.
source("bench/every-data-cells.R")
files <- every_data_replicate_files(script_arg(1, ""))
seed_base <- as.integer(script_arg(2, "20261218"))
out <- script_arg(3, "")
suppressPackageStartupMessages(library(pelmark))

rank_level <- function(x, tau, lower, upper) {
  x <- sort(x)
  n <- length(x)
  G <- c(0, stats::pbinom(0:(n - 1L), n, tau), 1) # G(j) at j = 0, ..., n + 1
  at <- function(v) {
    if (v < x[1L]) return(0)
    if (v >= x[n]) return(1)
    j <- findInterval(v, x)          # x_(j) <= v < x_(j+1)
    f <- (v - x[j]) / (x[j + 1L] - x[j])
    G[j + 1L] + f * (G[j + 2L] - G[j + 1L])
  }
  at(upper) - at(lower)
}

rows <- read_all_reps(files)
d <- rows[rows$method %in% c("default", "nyblom", "classical") &
            grepl("^quantile", rows$cell) & !grepl("\\+", rows$cell), ]
cells <- every_data_cells()
res <- list()
for (cn in unique(d$cell)) {
  cl <- cells[[cn]]
  pop <- every_data_populations()[[cl$population]]
  if (pop$lattice) next
  data <- every_data_sets(cl, max(d$rep[d$cell == cn]), seed_base)
  for (m in c("default", "nyblom", "classical")) {
    r <- d[d$cell == cn & d$method == m, ]
    r <- r[order(r$rep), ]
    lev <- vapply(seq_len(nrow(r)), function(i) {
      if (is.na(r$lower[i])) NA_real_ else
        rank_level(data[[r$rep[i]]], cl$level, r$lower[i], r$upper[i])
    }, 0)
    res[[length(res) + 1L]] <- data.frame(
      cell = cn, method = m, reps = nrow(r),
      coverage = mean(r$covered, na.rm = TRUE),
      mean_rank_level = mean(lev, na.rm = TRUE),
      median_rank_level = stats::median(lev, na.rm = TRUE),
      share_below = mean(lev < 0.95 - 0.01, na.rm = TRUE),
      cov_when_below = if (any(lev < 0.94, na.rm = TRUE))
        mean(r$covered[lev < 0.94], na.rm = TRUE) else NA_real_,
      stringsAsFactors = FALSE)
  }
}
res <- do.call(rbind, res)
options(width = 200)
print(res, digits = 3, row.names = FALSE)
if (nzchar(out)) utils::write.csv(res, out, row.names = FALSE)
