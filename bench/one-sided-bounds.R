# One-sided bounds of a quantile (side "upper" and "lower", conf 0.95) on
# continuous populations, a two-mode mixture (an equal mixture of N(0, 1)
# and N(4, 1)), that mixture recorded to 0.1 (a lattice) and zeros beside
# exponential values (tied data on no lattice): the default
# and the classical bound on the same data sets, with a build before and a
# build after the rank bounds acted on one-sided bounds.
#
#   R_LIBS=<library> Rscript bench/one-sided-bounds.R [--reps=400] \
#     [--cores=6] [--seed=20270105] [--out=bench/one-sided-bounds] \
#     [--label=<build>]
#
# writes <out>-<label>.csv (one row per data set and method) and prints the
# table (coverage ± binomial SE; "low": more than 2 SE at nominal below
# 0.95; "distance": the median distance of the bound from the population's
# quantile, pelmark over classical).
source("bench/bench-utils.R")
opt <- bench_opt
reps <- as.integer(opt("reps", "400"))
cores <- as.integer(opt("cores", "6"))
seed0 <- as.integer(opt("seed", "20270105"))
out <- opt("out", "bench/one-sided-bounds")
label <- opt("label", "default")
suppressPackageStartupMessages(library(pelmark))
conf <- 0.95

pmix <- function(x) 0.5 * pnorm(x) + 0.5 * pnorm(x, 4)
qmix <- function(p) stats::uniroot(function(x) pmix(x) - p, c(-10, 14),
                                   tol = 1e-12)$root
pops <- list(
  normal = list(r = function(n) rnorm(n), q = qnorm),
  exponential = list(r = function(n) rexp(n), q = qexp),
  t3 = list(r = function(n) rt(n, 3), q = function(p) qt(p, 3)),
  uniform = list(r = function(n) runif(n), q = qunif),
  mix4sd = list(r = function(n) rnorm(n, 4 * rbinom(n, 1, 0.5), 1), q = qmix),
  # recorded to 0.1: the quantile of round(X, 1) is the smallest point k / 10
  # with F((k + 1/2) / 10) >= p
  mix4sd_r0.1 = list(r = function(n) round(rnorm(n, 4 * rbinom(n, 1, 0.5), 1),
                                           1),
                     q = function(p) {
                       g <- seq(-8, 12, by = 0.1)
                       g[which(pmix(g + 0.05) >= p - 1e-12)[1]]
                     }),
  # 30% zeros beside exponential values: tied data on no lattice,
  # with the 0.2-quantile on the atom at 0
  zero_inflated = list(r = function(n) ifelse(runif(n) < 0.3, 0, rexp(n)),
                       q = function(p) if (p <= 0.3) 0 else
                         qexp((p - 0.3) / 0.7))
)
taus <- list(normal = c(0.5, 0.9), exponential = c(0.5, 0.9),
             t3 = c(0.5, 0.9), uniform = c(0.5, 0.9), mix4sd = c(0.5, 0.4),
             mix4sd_r0.1 = 0.5, zero_inflated = c(0.2, 0.5, 0.9))
cells <- do.call(rbind, lapply(names(pops), function(p) {
  expand.grid(pop = p, tau = taus[[p]], side = c("upper", "lower"),
              n = c(40, 150), stringsAsFactors = FALSE)
}))
cells$id <- seq_len(nrow(cells))

one <- function(j) {
  job <- bench_job(j, cells, reps, seed0)
  cl <- job$cell
  r <- job$r
  seed <- job$seed
  pop <- pops[[cl$pop]]
  set.seed(seed)
  x <- pop$r(cl$n)
  q <- pop$q(cl$tau)
  set.seed(seed + 5000L)
  f <- suppressWarnings(calibrate_quantile(x, tau = cl$tau, conf = conf,
                                           side = cl$side))
  cq <- classical_quantile(x, cl$tau, conf, side = cl$side)
  ivs <- list(default = unname(f$interval), classical = c(cq[[1]], cq[[2]]))
  tol <- 1e-9
  do.call(rbind, lapply(names(ivs), function(m) {
    iv <- ivs[[m]]
    b <- if (cl$side == "upper") iv[2] else iv[1]
    data.frame(pop = cl$pop, tau = cl$tau, side = cl$side, n = cl$n, rep = r,
               method = m, bound = b,
               covered = if (cl$side == "upper") q <= b + tol else b <= q + tol,
               distance = abs(b - q),
               fallback = if (m == "default") f$fallback else NA)
  }))
}
res <- bench_run(nrow(cells) * reps, one, cores)
file <- sprintf("%s-%s.csv", out, label)
utils::write.csv(res, file, row.names = FALSE)

cat(sprintf("`%s` (%d data sets per cell, seeds from %d)\n\n", file, reps,
            seed0))
cat("| data | tau | side | n | default | classical | distance / classical | rank bounds moved |\n")
cat("|---|---:|---|---:|---|---|---:|---:|\n")
fmt <- function(p) bench_coverage(p, reps, conf)
for (i in seq_len(nrow(cells))) {
  cl <- cells[i, ]
  s <- res[res$pop == cl$pop & res$tau == cl$tau & res$side == cl$side &
             res$n == cl$n, ]
  d <- s[s$method == "default", ]
  k <- s[s$method == "classical", ]
  cat(sprintf("| %s | %s | %s | %d | %s | %s | %.2f | %.2f |\n", cl$pop,
              cl$tau, cl$side, cl$n, fmt(mean(d$covered)),
              fmt(mean(k$covered)),
              stats::median(d$distance) / stats::median(k$distance),
              mean(d$fallback == "rank bounds")))
}
