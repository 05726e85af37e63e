# The level correction of large samples run on 50,000 order statistics
# spread evenly over the data (exact_control(correction_size = 50000), the
# default) against the correction on the data themselves
# (correction_size = Inf), on the same data sets and from the same seed:
#
#   Rscript bench/correction-size.R [--reps=200] [--reps-large=100] \
#     [--cores=12] [--seed=20270112] [--out=bench/correction-size] \
#     [--n=100000,1000000] [--laws=normal,chisq1,t3,pois3,mix4sd] \
#     [--models=median,q0.9,upper0.9,pair,content0.9,content0.99]
#
# (--reps-large: the data sets per cell at n = 10^6.) It writes
# <out>-whole.csv and <out>-thinned.csv, one row per data set and setting
# (bench_two_settings()). With
# --compare=<out>-whole.csv,<out>-thinned.csv it prints the paired table:
# coverage ± binomial SE of both ("low": more than 2 SE at nominal below
# 0.95), the paired difference of the calibrated interval's coverage
# (thinned - whole) ± its SE, the working levels' means and their paired
# difference ± its SE, the median ratios of eta and of the width, and the
# seconds.
source("bench/bench-utils.R")
opt <- bench_opt
conf <- 0.95
compare <- opt("compare")
if (!is.null(compare)) {
  m <- bench_paired(compare)
  cat("| law | model | n | data sets | returned, whole | returned, thinned | calibrated, whole | calibrated, thinned | calibrated, thinned - whole | working level, whole / thinned | working level, thinned - whole | eta ratio (median) | width ratio (median) | seconds, whole / thinned |\n")
  cat("|---|---|---:|---:|---|---|---|---|---:|---:|---:|---:|---:|---:|\n")
  for (d in bench_paired_cells(m)) {
    dw <- d$conf_work.new - d$conf_work.old
    cat(sprintf("| %s | %s | %s | %d | %s | %.4f / %.4f | %+.4f ± %.4f | %.3f | %.4f | %.3f / %.3f |\n",
                d$law[1], d$model[1], format(d$n[1], big.mark = ","),
                nrow(d), paste(bench_paired_coverage(d, conf), collapse = " | "),
                mean(d$conf_work.old), mean(d$conf_work.new),
                mean(dw), stats::sd(dw) / sqrt(nrow(d)),
                stats::median(d$eta.new / d$eta.old),
                stats::median(d$width.new / d$width.old, na.rm = TRUE),
                mean(d$seconds.old), mean(d$seconds.new)))
  }
  quit(save = "no")
}
suppressPackageStartupMessages(library(pelmark))
bench_two_settings_cli(
  list(whole = list(correction_size = Inf),
       thinned = list(correction_size = 50000)),
  seed = "20270112", out = "bench/correction-size",
  sizes = "100000,1000000",
  models = "median,q0.9,upper0.9,pair,content0.9,content0.99",
  extra = function(f, cl, model) {
    data.frame(correction_size = f$correction$size)
  })
