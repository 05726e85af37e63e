# Where the default quantile interval misses, before the rank floor, on the
# every-data study's data sets (redrawn from its seeds) and recorded limits:
# coverage by the imbalance |K - n tau|, K the number of observations below
# the population's quantile (Binomial(n, tau) whatever the population), for
# the default and the classical interval; and for the misses, which side
# missed and the length of the gap between order statistics the missed
# limit lies in, over the median gap of the order statistics within
# sqrt(n) ranks of the sample quantile.
#
#   Rscript bench/modes-misses.R [replicates csv,...] [seed_base]
source("bench/every-data-cells.R")
files <- every_data_replicate_files(script_arg(1, ""))
seed_base <- as.integer(script_arg(2, "20261218"))
rows <- read_all_reps(files)
cells <- c("quantile mix4sd tau=0.5 n=40", "quantile mix4sd tau=0.5 n=150",
           "quantile mix2sd tau=0.5 n=40", "quantile uniform tau=0.5 n=40",
           "quantile uniform tau=0.5 n=150", "quantile uniform tau=0.9 n=150")
for (cn in cells) {
  cl <- every_data_cells()[[cn]]
  pop <- every_data_populations()[[cl$population]]
  data <- every_data_sets(cl, 400, seed_base)
  q <- pop$q(cl$level)
  get <- function(m) {
    r <- rows[rows$cell == cn & rows$method == m, ]
    r[order(r$rep), ]
  }
  def <- get("default")
  cla <- get("classical")
  K <- vapply(data, function(x) sum(x < q), 0) - round(cl$n * cl$level)
  b <- cut(abs(K), c(-1, 1, 3, 5, 7, 9, 1000),
           labels = c("0-1", "2-3", "4-5", "6-7", "8-9", "10+"))
  cat(sprintf("\n%s: default %.3f, classical %.3f\n", cn, mean(def$covered),
              mean(cla$covered)))
  cat("coverage by |K - n tau|:\n")
  print(rbind(data_sets = table(b),
              default = round(tapply(def$covered, b, mean), 3),
              classical = round(tapply(cla$covered, b, mean), 3)))
  miss <- which(!def$covered)
  info <- vapply(miss, function(i) {
    x <- sort(data[[i]])
    n <- length(x)
    v <- if (q < def$lower[i]) def$lower[i] else def$upper[i]
    j <- findInterval(v, x)
    k <- ceiling(n * cl$level)
    w <- max(1L, round(sqrt(n)))
    typical <- stats::median(diff(x[max(1L, k - w):min(n, k + w)]))
    c(low = q < def$lower[i], same_gap = findInterval(q, x) == j,
      ratio = if (j >= 1L && j < n) (x[j + 1L] - x[j]) / typical else NA)
  }, numeric(3))
  cat(sprintf(paste0("misses: %d (%d below the lower limit); the missed ",
                     "limit in the gap that holds q: %.2f; its gap over ",
                     "the typical gap near the target: median %.1f\n"),
              length(miss), sum(info["low", ]), mean(info["same_gap", ]),
              stats::median(info["ratio", ], na.rm = TRUE)))
}
