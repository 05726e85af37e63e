# Coverage of the default calibrations of one quantile and of a pair on
# large samples, with the learning rate calibrated on the data binned by
# rank (exact_control(rank_bins = TRUE), the default) and on the data
# themselves (rank_bins = FALSE), on the same data sets and from the same
# seed:
#
#   Rscript bench/rank-bins.R [--reps=200] [--reps-large=100] [--cores=12] \
#     [--seed=20270111] [--out=bench/rank-bins] [--n=20000,100000,1000000] \
#     [--laws=normal,chisq1,t3,pois3,mix4sd] \
#     [--models=median,q0.9,q0.99,upper0.9,pair]
#
# (--reps-large: the data sets per cell at n = 10^6.) It writes
# <out>-plain.csv and <out>-bins.csv, one row per data set and way: whether
# the returned and the calibrated interval cover the population's
# quantile(s) (a pair: its lower limit at most the lower quartile and its
# upper limit at least the upper one; an upper bound: at least the
# quantile), eta, the working level, the interval's width, the bin width
# used and the seconds of the call. With
# --compare=<out>-plain.csv,<out>-bins.csv it prints the paired table:
# coverage ± binomial SE of both ("low": more than 2 SE at nominal below
# 0.95), the paired difference of the calibrated interval's coverage (bins
# - plain) ± its SE, the ratios of eta and of the width (medians), the
# working levels, the share of binned calls that the check sent back to the
# data themselves, and the seconds.
source("bench/bench-utils.R")
opt <- bench_opt
conf <- 0.95
compare <- opt("compare")
if (!is.null(compare)) {
  m <- bench_paired(compare)
  cat("| law | model | n | k | data sets | returned, plain | returned, bins | calibrated, plain | calibrated, bins | calibrated, bins - plain | eta ratio (median) | width ratio (median) | working level, plain / bins | sent back | seconds, plain / bins |\n")
  cat("|---|---|---:|---:|---:|---|---|---|---|---:|---:|---:|---:|---:|---:|\n")
  for (d in bench_paired_cells(m)) {
    cat(sprintf("| %s | %s | %s | %d | %d | %s | %.3f | %.4f | %.4f / %.4f | %.3f | %.3f / %.3f |\n",
                d$law[1], d$model[1], format(d$n[1], big.mark = ","),
                d$planned.new[1], nrow(d),
                paste(bench_paired_coverage(d, conf), collapse = " | "),
                stats::median(d$eta.new / d$eta.old),
                stats::median(d$width.new / d$width.old, na.rm = TRUE),
                mean(d$conf_work.old), mean(d$conf_work.new),
                mean(d$rank_bin.new < d$planned.new),
                mean(d$seconds.old), mean(d$seconds.new)))
  }
  quit(save = "no")
}
suppressPackageStartupMessages(library(pelmark))
bench_two_settings_cli(
  list(plain = list(rank_bins = FALSE), bins = list(rank_bins = TRUE)),
  seed = "20270111", out = "bench/rank-bins", sizes = "20000,100000,1000000",
  models = "median,q0.9,q0.99,upper0.9,pair",
  extra = function(f, cl, model) {
    data.frame(rank_bin = f$rank_bin,
               planned = pelmark:::exact_bin_width(cl$n, model$model,
                                                   model$levels))
  })
