# A trough at the target: how often the statistic fires on the every-data
# study's data sets, and what the default would cover if it returned the
# classical interval where it fires. Scored on the study's recorded limits.
#
#   Rscript bench/modes-trough.R [replicates csv,...] [seed_base] [m_scale]
#
# The statistic (trough_ratio()): with k = ceiling(n tau) and m =
# max(2, round(sqrt(n) / m_scale)), the spacing of the middle window
# x_(k+m) - x_(k-m) over the larger of its two flanks x_(k-m) - x_(k-3m) and
# x_(k+3m) - x_(k+m) (windows cut at the sample's ends, each flank scaled to
# 2m spacings). Where the density has a trough at the target the middle
# window is the longest; where it is unimodal or monotone through the
# target one flank is at least as long.
source("bench/every-data-cells.R")
files <- every_data_replicate_files(script_arg(1, ""))
seed_base <- as.integer(script_arg(2, "20261218"))
m_scale <- as.numeric(script_arg(3, "1.5"))
suppressPackageStartupMessages(library(pelmark))

trough_ratio <- function(x, tau, m_scale = 1.5) {
  x <- sort(x)
  n <- length(x)
  k <- ceiling(n * tau)
  m <- max(2L, round(sqrt(n) / m_scale))
  span <- function(a, b) {
    a <- max(1L, a); b <- min(n, b)
    if (b <= a) return(NA_real_)
    (x[b] - x[a]) / (b - a) * 2 * m
  }
  mid <- span(k - m, k + m)
  flank <- max(span(k - 3L * m, k - m), span(k + m, k + 3L * m), na.rm = TRUE)
  mid / flank
}

rows <- read_all_reps(files)
d <- rows[grepl("^quantile", rows$cell) & !grepl("\\+", rows$cell), ]
cells <- every_data_cells()
thr <- c(1, 1.25, 1.5, 2, 2.5)
res <- list()
for (cn in unique(d$cell)) {
  cl <- cells[[cn]]
  pop <- every_data_populations()[[cl$population]]
  if (pop$lattice) next
  q <- pop$q(cl$level)
  reps <- max(d$rep[d$cell == cn])
  data <- every_data_sets(cl, reps, seed_base)
  get <- function(m) { r <- d[d$cell == cn & d$method == m, ]; r[order(r$rep), ] }
  def <- get("default"); cla <- get("classical"); nyb <- get("nyblom")
  tr <- vapply(data, trough_ratio, 0, tau = cl$level, m_scale = m_scale)
  row <- data.frame(cell = cn, default = mean(def$covered),
                    classical = mean(cla$covered))
  for (t in thr) {
    fire <- tr > t
    lo <- ifelse(fire, cla$lower, def$lower); up <- ifelse(fire, cla$upper, def$upper)
    row[[sprintf("fire>%g", t)]] <- mean(fire)
    row[[sprintf("cov>%g", t)]] <- mean(lo <= q & up >= q)
    row[[sprintf("len>%g", t)]] <- stats::median(up - lo) /
      stats::median(nyb$upper - nyb$lower)
  }
  res[[cn]] <- row
}
res <- do.call(rbind, res)
options(width = 250)
print(res, digits = 3, row.names = FALSE)

# false alarms on unimodal populations the study does not hold
set.seed(seed_base + 1L)
pops <- list(normal = stats::rnorm, exp = stats::rexp,
             t3 = function(n) stats::rt(n, 3),
             lognormal = stats::rlnorm,
             gamma2 = function(n) stats::rgamma(n, 2))
fa <- expand.grid(pop = names(pops), tau = c(0.5, 0.75, 0.9), n = c(40L, 150L),
                  stringsAsFactors = FALSE)
for (t in thr) fa[[sprintf("fire>%g", t)]] <- NA_real_
for (i in seq_len(nrow(fa))) {
  tr <- replicate(2000, trough_ratio(pops[[fa$pop[i]]](fa$n[i]), fa$tau[i],
                                     m_scale))
  for (t in thr) fa[[sprintf("fire>%g", t)]][i] <- mean(tr > t)
}
cat("\nfalse alarms, 2000 unimodal data sets per row\n")
print(fa, digits = 3, row.names = FALSE)
