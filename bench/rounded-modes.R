# Rounded data with several modes: the shape of the every-data study's
# mixture cells (an equal mixture of N(0, 1) and N(4, 1)) recorded to a
# resolution, so that the package finds a lattice and calibrates on the
# data spread over their lattice cells. A gamma(2) recorded the same way is
# the unimodal control. The default quantile interval, the classical one
# and Nyblom's interpolated interval (EnvStats::eqnpar, installed here when
# missing) on the same data sets; coverage of the tau-quantile of the
# recorded (discrete) population.
#
#   R_LIBS=<library> Rscript bench/rounded-modes.R [--reps=400] [--cores=8] \
#     [--seed=20270104] [--out=bench/rounded-modes] [--label=<build>]
#
# writes <out>-<label>.csv (one row per data set and method) and prints the
# table of the cells (coverage ± binomial SE, "low" more than 2 SE at
# nominal below 0.95, median lengths against the classical and Nyblom's).
source("bench/bench-utils.R")
opt <- bench_opt
reps <- as.integer(opt("reps", "400"))
cores <- as.integer(opt("cores", "8"))
seed0 <- as.integer(opt("seed", "20270104"))
out <- opt("out", "bench/rounded-modes")
label <- opt("label", "default")
if (!requireNamespace("EnvStats", quietly = TRUE)) {
  utils::install.packages("EnvStats")
}
suppressPackageStartupMessages(library(pelmark))

pops <- list(
  mix4sd = list(r = function(n) rnorm(n, 4 * rbinom(n, 1, 0.5), 1),
                p = function(x) 0.5 * pnorm(x) + 0.5 * pnorm(x, 4),
                range = c(-8, 12)),
  gamma2 = list(r = function(n) rgamma(n, 2), p = function(x) pgamma(x, 2),
                range = c(0, 30))
)
# the tau-quantile of round(X / h) * h: the smallest support point with
# F >= tau, the cell of a point k h being [(k - 1/2) h, (k + 1/2) h)
disc_quantile <- function(pop, h, tau) {
  g <- seq(pop$range[1], pop$range[2], by = h)
  g[which(pop$p(g + h / 2) >= tau - 1e-12)[1]]
}
cells <- rbind(
  expand.grid(pop = "mix4sd", h = c(0.01, 0.1, 0.5), tau = c(0.5, 0.4),
              n = c(40, 150), stringsAsFactors = FALSE),
  expand.grid(pop = "gamma2", h = c(0.1, 0.5), tau = c(0.5, 0.9),
              n = c(40, 150), stringsAsFactors = FALSE))
cells$id <- seq_len(nrow(cells))

one <- function(j) {
  job <- bench_job(j, cells, reps, seed0)
  cl <- job$cell
  r <- job$r
  seed <- job$seed
  pop <- pops[[cl$pop]]
  set.seed(seed)
  x <- round(pop$r(cl$n) / cl$h) * cl$h
  q <- disc_quantile(pop, cl$h, cl$tau)
  set.seed(seed + 5000L)
  t <- system.time(f <- suppressWarnings(
    calibrate_quantile(x, tau = cl$tau, conf = 0.95)))[["elapsed"]]
  cq <- classical_quantile(x, cl$tau, 0.95)
  ny <- EnvStats::eqnpar(x, p = cl$tau, ci = TRUE, ci.method = "interpolate",
                         approx.conf.level = 0.95)$interval$limits
  ivs <- list(default = f$interval, classical = c(cq[[1]], cq[[2]]),
              nyblom = unname(ny))
  tol <- 1e-9 * cl$h
  do.call(rbind, lapply(names(ivs), function(m) {
    iv <- ivs[[m]]
    data.frame(pop = cl$pop, h = cl$h, tau = cl$tau, n = cl$n, rep = r,
               method = m, lower = iv[1], upper = iv[2],
               covered = iv[1] <= q + tol && q - tol <= iv[2],
               fallback = if (m == "default") f$fallback else NA,
               lattice = if (m == "default") !is.null(f$lattice) else NA,
               seconds = if (m == "default") t else NA)
  }))
}
res <- bench_run(nrow(cells) * reps, one, cores)
file <- sprintf("%s-%s.csv", out, label)
utils::write.csv(res, file, row.names = FALSE)

cat(sprintf("`%s` (%d data sets per cell, seeds from %d)\n\n", file, reps,
            seed0))
cat("| data | h | tau | n | default | classical | Nyblom | length / classical | length / Nyblom | bounds moved | on a lattice |\n")
cat("|---|---:|---:|---:|---|---|---|---:|---:|---:|---:|\n")
fmt <- function(p) bench_coverage(p, reps, 0.95)
for (i in seq_len(nrow(cells))) {
  cl <- cells[i, ]
  s <- res[res$pop == cl$pop & res$h == cl$h & res$tau == cl$tau &
             res$n == cl$n, ]
  get <- function(m) s[s$method == m, ]
  len <- function(m) stats::median(get(m)$upper - get(m)$lower)
  d <- get("default")
  cat(sprintf("| %s | %s | %s | %d | %s | %s | %s | %.2f | %.2f | %.2f | %.2f |\n",
              cl$pop, cl$h, cl$tau, cl$n, fmt(mean(d$covered)),
              fmt(mean(get("classical")$covered)),
              fmt(mean(get("nyblom")$covered)),
              len("default") / len("classical"), len("default") / len("nyblom"),
              mean(d$fallback == "rank bounds"), mean(d$lattice)))
}
