# The level correction's decisions at extreme levels from whole covering
# sets and from their upper ends alone, on the same resamples: for outer
# resamples of a data set and 200 inner resamples each, all scanned in full
# (lower and upper ends), whether the calibrated eta of the outer resample
# at each count k of its inner sets lies in its own set [L, H] (the scan's
# decision), and whether it lies in (0, H] with the inner sets taken from 0
# (the decision of the search of upper ends alone). Prints the number of
# decisions and of disagreements per law and level.
#
#   R_LIBS=<library> Rscript bench/upper-ends-decisions.R [--n=1000] \
#     [--datasets=6] [--outer=40] [--cores=3]
source("bench/bench-utils.R")
opt <- bench_opt
n <- as.integer(opt("n", "1000"))
datasets <- as.integer(opt("datasets", "6"))
n_outer <- as.integer(opt("outer", "40"))
cores <- as.integer(opt("cores", "3"))
suppressPackageStartupMessages(library(pelmark))
ns <- asNamespace("pelmark")
conf <- 0.95
n_inner <- 200L
laws <- list(t3 = function(n) rt(n, 3), normal = rnorm,
             chisq1 = function(n) rchisq(n, 1),
             cauchy = function(n) rcauchy(n))
cells <- expand.grid(law = names(laws), tau = c(0.01, 0.99, 0.995),
                     stringsAsFactors = FALSE)

one <- function(i) {
  cl <- cells[i, ]
  ks <- seq.int(ns$required_count(conf, n_inner), n_inner)
  decisions <- 0L
  differ <- 0L
  outer_differ <- 0L
  for (rep in seq_len(datasets)) {
    set.seed(1000L * i + rep)
    x <- laws[[cl$law]](n)
    z <- (x - stats::median(x)) / stats::mad(x)
    values <- sort(unique(z))
    target <- ns$exact_score_target(sort(z), "quantile", cl$tau)
    for (b in seq_len(n_outer)) {
      zb <- z[sample.int(n, n, TRUE)]
      counts <- function(v) tabulate(match(v, values), length(values))
      outer <- ns$given_thresholds(list(counts(zb)), "quantile", cl$tau,
                                   conf, target, values = values,
                                   scan = TRUE)$sets
      inner_target <- ns$exact_score_target(sort(zb), "quantile", cl$tau)
      inner <- lapply(seq_len(n_inner),
                      function(j) counts(zb[sample.int(n, n, TRUE)]))
      sets <- ns$given_thresholds(inner, "quantile", cl$tau, conf,
                                  inner_target, values = values,
                                  scan = TRUE)$sets
      whole <- ns$eta_with_count(sets, ks)
      from_zero <- ns$eta_with_count(list(lower = 0 * sets$lower,
                                          upper = sets$upper), ks)
      in_whole <- vapply(whole, function(e) {
        !is.na(e) && any(outer$lower <= e & e <= outer$upper)
      }, TRUE)
      in_upper <- !is.na(from_zero) & length(outer$upper) > 0 &
        from_zero <= max(c(outer$upper, 0))
      decisions <- decisions + length(ks)
      differ <- differ + sum(in_whole != in_upper)
      outer_differ <- outer_differ + any(in_whole != in_upper)
    }
  }
  data.frame(law = cl$law, tau = cl$tau, n = n, data_sets = datasets,
             outer = datasets * n_outer, decisions = decisions,
             differ = differ, outer_differ = outer_differ)
}

res <- bench_run(nrow(cells), one, cores)
cat("| law | tau | n | data sets | outer resamples | decisions | differ | outer resamples with a difference |\n")
cat("|---|---:|---:|---:|---:|---:|---:|---:|\n")
for (i in seq_len(nrow(res))) {
  r <- res[i, ]
  cat(sprintf("| %s | %s | %d | %d | %d | %d | %d | %d |\n", r$law, r$tau,
              r$n, r$data_sets, r$outer, r$decisions, r$differ,
              r$outer_differ))
}
