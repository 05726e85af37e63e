# Candidate mends of the default quantile interval scored on the every-data
# study's own data sets and recorded limits, for the continuous populations
# (the lattice data are calibrated on a spread copy and their limits moved
# to lattice points, where the rank of a limit means something else).
#
#   Rscript bench/modes-floor-variants.R [replicates csv,...] [seed_base]
#
# Every variant post-processes the default's recorded limits on the data set
# they came from, so it is what the package would return with that step
# added (no draw changes). Variants:
#   default   the recorded interval
#   outward   each limit strictly inside a gap between order statistics
#             moved outward to the gap's end (lower to x_(j), upper to
#             x_(j+1))
#   floor     `outward` only on data sets whose rank level (see
#             bench/modes-rank-level.R) is below conf
#   floor2    `floor`, and where the order statistics reached have an exact
#             level G(s) - G(r) below conf, the union with the classical
#             interval
#   union     the union with the classical interval
#   rankside  the union with the interval whose ends have a rank tail of
#             (1 - conf) / 2 each, G inverted by the same linear
#             interpolation (each end moved out only where its own rank
#             tail is too large)
#   rankside<f> the same with rank tails f (1 - conf) / 2
#   gap<c>    a limit strictly inside a gap longer than c times the median
#             gap of the order statistics within sqrt(n) ranks of it moved
#             outward to the gap's end
source("bench/every-data-cells.R")
files <- every_data_replicate_files(script_arg(1, ""))
seed_base <- as.integer(script_arg(2, "20261218"))
conf <- 0.95
suppressPackageStartupMessages(library(pelmark))

# G(j) = P(K < j), K ~ Binomial(n, tau), at j = 0, ..., n + 1
rank_G <- function(n, tau) c(0, stats::pbinom(0:(n - 1L), n, tau), 1)
rank_pos <- function(x, G, v) {
  n <- length(x)
  if (v < x[1L]) return(0)
  if (v >= x[n]) return(1)
  j <- findInterval(v, x)
  f <- (v - x[j]) / (x[j + 1L] - x[j])
  G[j + 1L] + f * (G[j + 2L] - G[j + 1L])
}
outward <- function(x, lo, up) {
  jl <- findInterval(lo, x)
  ju <- findInterval(up, x, left.open = TRUE)
  c(if (jl >= 1L) x[jl] else lo, if (ju < length(x)) x[ju + 1L] else up)
}

# Each limit inside a gap longer than `c` times the median gap around it
# moved to the gap's outer end.
long_gap <- function(x, lo, up, c) {
  n <- length(x)
  w <- max(2L, round(sqrt(n)))
  typical <- function(j) {
    stats::median(diff(x[max(1L, j - w):min(n, j + 1L + w)]))
  }
  jl <- findInterval(lo, x)
  if (jl >= 1L && jl < n && x[jl] < lo &&
      x[jl + 1L] - x[jl] > c * typical(jl)) lo <- x[jl]
  ju <- findInterval(up, x)
  if (ju >= 1L && ju < n && x[ju] < up &&
      x[ju + 1L] - x[ju] > c * typical(ju)) up <- x[ju + 1L]
  c(lo, up)
}

# The value whose interpolated G is p.
rank_value <- function(x, G, p) {
  n <- length(x)
  j <- findInterval(p, G[2:(n + 1L)], rightmost.closed = TRUE)
  if (j < 1L) return(x[1L])
  if (j >= n) return(x[n])
  g0 <- G[j + 1L]; g1 <- G[j + 2L]
  x[j] + (p - g0) / (g1 - g0) * (x[j + 1L] - x[j])
}

variants <- function(x, tau, lo, up, cl_iv) {
  x <- sort(x)
  G <- rank_G(length(x), tau)
  level <- rank_pos(x, G, up) - rank_pos(x, G, lo)
  out <- outward(x, lo, up)
  fl <- if (level < conf) out else c(lo, up)
  exact <- rank_pos(x, G, fl[2L]) - rank_pos(x, G, fl[1L])
  fl2 <- if (exact < conf) c(min(fl[1L], cl_iv[1L]), max(fl[2L], cl_iv[2L])) else fl
  list(default = c(lo, up), outward = out, floor = fl, floor2 = fl2,
       union = c(min(lo, cl_iv[1L]), max(up, cl_iv[2L])),
       rankside = c(min(lo, rank_value(x, G, (1 - conf) / 2)),
                    max(up, rank_value(x, G, 1 - (1 - conf) / 2))),
       rankside1.5 = c(min(lo, rank_value(x, G, 1.5 * (1 - conf) / 2)),
                       max(up, rank_value(x, G, 1 - 1.5 * (1 - conf) / 2))),
       rankside2 = c(min(lo, rank_value(x, G, 2 * (1 - conf) / 2)),
                     max(up, rank_value(x, G, 1 - 2 * (1 - conf) / 2))),
       gap2 = long_gap(x, lo, up, 2), gap3 = long_gap(x, lo, up, 3),
       gap4 = long_gap(x, lo, up, 4), gap6 = long_gap(x, lo, up, 6))
}

rows <- read_all_reps(files)
d <- rows[grepl("^quantile", rows$cell) & !grepl("\\+", rows$cell), ]
cells <- every_data_cells()
res <- list()
for (cn in unique(d$cell)) {
  cl <- cells[[cn]]
  pop <- every_data_populations()[[cl$population]]
  if (pop$lattice) next
  q <- pop$q(cl$level)
  reps <- max(d$rep[d$cell == cn])
  data <- every_data_sets(cl, reps, seed_base)
  get <- function(m) {
    r <- d[d$cell == cn & d$method == m, ]
    r[order(r$rep), ]
  }
  def <- get("default"); cla <- get("classical"); nyb <- get("nyblom")
  v <- lapply(seq_len(reps), function(i) {
    variants(data[[i]], cl$level, def$lower[i], def$upper[i],
             c(cla$lower[i], cla$upper[i]))
  })
  nyb_len <- stats::median(nyb$upper - nyb$lower)
  for (m in names(v[[1L]])) {
    iv <- t(vapply(v, `[[`, numeric(2), m))
    cov <- mean(iv[, 1L] <= q & iv[, 2L] >= q)
    res[[length(res) + 1L]] <- data.frame(
      cell = cn, variant = m, coverage = cov,
      se = sqrt(cov * (1 - cov) / reps),
      length_vs_nyblom = stats::median(iv[, 2L] - iv[, 1L]) / nyb_len,
      changed = mean(iv[, 1L] != def$lower | iv[, 2L] != def$upper),
      stringsAsFactors = FALSE)
  }
}
res <- do.call(rbind, res)
options(width = 250)
for (what in c("coverage", "length_vs_nyblom", "changed")) {
  cat("\n", what, "\n", sep = "")
  print(stats::xtabs(stats::as.formula(paste(what, "~ cell + variant")),
                     res)[unique(res$cell), unique(res$variant)], digits = 3)
}
