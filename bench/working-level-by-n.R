# The level correction's working level as n grows: on the same populations
# at n = 10^3 to 10^6, the default calibration (level corrected) and the
# uncorrected one (exact_control(correct = FALSE)) on the same data sets,
# with the same seed before each. The issue of large-sample speed proposes
# drawing the correction's inner resamples at a size beyond which the
# working level no longer changes; this study measures whether it still
# changes, and what the correction still does to coverage and length.
#
#   R_LIBS=<library> Rscript bench/working-level-by-n.R [--reps=100] \
#     [--reps-large=60] [--cores=12] [--seed=20270104] \
#     [--out=bench/working-level-by-n] [--from-csv=<rows of a run>]
#
# With --from-csv the table is made from the rows of an earlier run.
#
# --reps data sets per cell up to n = 10^5, --reps-large at n = 10^6.
# Writes <out>.csv (one row per data set and calibration) and prints the
# table: the working level's mean and SD over the data sets, the share of
# data sets at the smallest working level (conf itself), coverage ± binomial
# SE of both calibrations ("low": more than 2 SE at nominal below 0.95), the
# median ratio of the corrected interval's length to the uncorrected one's,
# the share of data sets where the two lengths are equal and the largest
# relative change, the share of corrected intervals the rank bounds moved
# (quantiles), and
# the median ratio of the classical interval's length to the rank floor's,
# the band the quantile intervals are held in.
source("bench/bench-utils.R")
opt <- bench_opt
reps <- as.integer(opt("reps", "100"))
reps_large <- as.integer(opt("reps-large", "60"))
cores <- as.integer(opt("cores", "12"))
seed0 <- as.integer(opt("seed", "20270104"))
out <- opt("out", "bench/working-level-by-n")
suppressPackageStartupMessages(library(pelmark))
ns <- asNamespace("pelmark")
conf <- 0.95

pops <- list(
  normal = list(r = function(n) rnorm(n), q = qnorm, p = pnorm),
  chisq1 = list(r = function(n) rchisq(n, 1), q = function(u) qchisq(u, 1),
                p = function(x) pchisq(x, 1)),
  t3 = list(r = function(n) rt(n, 3), q = function(u) qt(u, 3),
            p = function(x) pt(x, 3))
)
models <- list(
  median = list(fit = function(x, ...) calibrate_quantile(x, ...), tau = 0.5),
  q0.9 = list(fit = function(x, ...) calibrate_quantile(x, tau = 0.9, ...),
              tau = 0.9),
  tolerance0.9 = list(fit = function(x, ...) calibrate_tolerance(x, ...),
                      content = 0.9)
)
cells <- expand.grid(pop = names(pops), model = names(models),
                     n = c(1e3, 1e4, 1e5, 1e6), stringsAsFactors = FALSE)
cells$id <- seq_len(nrow(cells))
# every cell at --reps-large data sets from n = 10^6 on: the job index
# runs over cells x reps, the larger cells' spare replicates skipped
reps_of <- function(n) if (n >= 1e6) reps_large else reps

one <- function(j) {
  job <- bench_job(j, cells, reps, seed0)
  cl <- job$cell
  if (job$r > reps_of(cl$n)) return(NULL)
  pop <- pops[[cl$pop]]
  model <- models[[cl$model]]
  set.seed(job$seed)
  x <- pop$r(cl$n)
  rows <- lapply(c(corrected = TRUE, uncorrected = FALSE), function(corr) {
    set.seed(job$seed + 5000L)
    t <- system.time(f <- suppressWarnings(
      model$fit(x, control = exact_control(correct = corr))))[["elapsed"]]
    iv <- unname(f$interval)
    covered <- if (is.null(model$content)) {
      q <- pop$q(model$tau)
      iv[1] <= q && q <= iv[2]
    } else {
      pop$p(iv[2]) - pop$p(iv[1]) >= model$content
    }
    cal <- if (is.null(f$calibrated_interval)) iv else
      unname(f$calibrated_interval)
    # a quantile interval is held between the rank floor and the classical
    # interval: their lengths, beside the calibrated one's
    band <- if (is.null(model$content)) {
      fl <- ns$rank_floor_interval(sort(x), model$tau, conf, "two.sided")
      cq <- classical_quantile(x, model$tau, conf)
      c(fl[[2]] - fl[[1]], cq[[2]] - cq[[1]])
    } else c(NA_real_, NA_real_)
    data.frame(pop = cl$pop, model = cl$model, n = cl$n, rep = job$r,
               correct = corr, conf_work = f$conf_work, covered = covered,
               length = iv[2] - iv[1], calibrated_length = cal[2] - cal[1],
               moved = !identical(iv, cal), floor_length = band[1],
               classical_length = band[2], seconds = t,
               fallback = f$fallback)
  })
  do.call(rbind, rows)
}

from <- opt("from-csv")
res <- if (is.null(from)) {
  r <- bench_run(nrow(cells) * reps, one, cores)
  utils::write.csv(r, paste0(out, ".csv"), row.names = FALSE)
  r
} else utils::read.csv(from, stringsAsFactors = FALSE)

rows <- lapply(split(res, list(res$pop, res$model, res$n), drop = TRUE),
               function(d) {
  a <- d[d$correct, ]
  b <- d[!d$correct, ]
  a <- a[order(a$rep), ]
  b <- b[order(b$rep), ]
  k <- nrow(a)
  data.frame(pop = a$pop[1], model = a$model[1], n = a$n[1], reps = k,
             work_mean = sprintf("%.4f", mean(a$conf_work)),
             work_sd = sprintf("%.4f", stats::sd(a$conf_work)),
             at_conf = sprintf("%.2f", mean(a$conf_work <= conf + 1e-12)),
             corrected = bench_coverage(mean(a$covered), k, conf),
             uncorrected = bench_coverage(mean(b$covered), k, conf),
             length_ratio = sprintf("%.4f", stats::median(a$length /
                                                            b$length)),
             same = sprintf("%.2f", mean(a$length == b$length)),
             largest = sprintf("%.2f%%", 100 * max(abs(a$length / b$length -
                                                         1))),
             moved = sprintf("%.2f", mean(a$moved)),
             band = if (all(is.na(a$floor_length))) "" else
               sprintf("%.4f", stats::median(a$classical_length /
                                               a$floor_length)),
             seconds = sprintf("%.2f / %.2f", mean(a$seconds),
                               mean(b$seconds)))
})
tab <- do.call(rbind, rows)
tab <- tab[order(tab$model, tab$pop, tab$n), ]
cat("| population | model | n | data sets | working level: mean | SD | share at conf | coverage, corrected | uncorrected | length, corrected / uncorrected (median) | same length | largest change | moved by the rank bounds | classical / rank floor length (median) | seconds, corrected / uncorrected |\n")
cat("|---|---|---:|---:|---:|---:|---:|---|---|---:|---:|---:|---:|---:|---:|\n")
for (i in seq_len(nrow(tab))) {
  with(tab[i, ], cat(sprintf("| %s | %s | %s | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                             pop, model, format(n, big.mark = ",",
                                                scientific = FALSE),
                             reps, work_mean, work_sd, at_conf, corrected,
                             uncorrected, length_ratio, same, largest,
                             moved, band, seconds)))
}
