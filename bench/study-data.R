# Helpers of the scripts that score rules on the replications of
# bench/tails-study.R runs (tails-diagnostic.R, tails-rule.R,
# quantile-ties-rule.R).

# The rows of several csv files, one data frame.
read_all <- function(files) {
  do.call(rbind, lapply(files, utils::read.csv, stringsAsFactors = FALSE))
}

# The data sets of one cell of a bench/tails-study.R run, drawn again from
# the cell's seed: the data set of replication i depends only on the seed
# and i. The run's classical limits (order statistics of each data set)
# check that they are the same data sets. `cell` holds model,
# distribution, n, level and seed; `classical` the run's classical rows of
# that cell (replicate, lower, upper).
study_data_sets <- function(cell, reps, classical, conf = 0.9) {
  ns <- asNamespace("pelmark")
  dist <- ns$study_distributions()[[cell$distribution]]
  data <- future.apply::future_lapply(seq_len(reps), function(r) {
    dist$r(cell$n)
  }, future.seed = as.integer(cell$seed))
  plan <- if (cell$model == "quantile") {
    ns$order_quantile(cell$n, cell$level, conf)
  } else {
    ns$order_tolerance(cell$n, cell$level, conf)
  }
  again <- t(vapply(data, function(x) sort(x)[plan$order], numeric(2)))
  stopifnot(isTRUE(all.equal(unname(again[classical$replicate, 1]),
                             classical$lower)),
            isTRUE(all.equal(unname(again[classical$replicate, 2]),
                             classical$upper)))
  data
}
