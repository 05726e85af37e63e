# Candidate bootstraps where the corrected default undercovers: the shipped
# default (exact, level corrected), the uncorrected plain bootstrap, the
# m-out-of-n, smoothed and tail-fitted bootstraps (uncorrected, and the
# m-out-of-n and tail-fitted ones also at the corrected level of the plain
# iterated bootstrap), and the classical interval, side by side on the same
# data sets (one seed per cell) through coverage_study(), conf = 0.9.
#
#   Rscript bench/tails-study.R [reps] [cells] [candidates] [out] [part] [skip]
#                               [populations] [seed base]
#
# cells: "pilot" (the cells that decide the design), "full" (models x
# populations x n), or its "tolerance" or "quantile" cells alone (a cell's
# seed depends only on the cell, so every run of a cell gives the same
# result); candidates: "lean" (the bootstraps alone), "corr" (the
# smoothed bootstrap at the corrected level, with the classical interval
# only, to add to a "lean" run on the same data sets), "bootstraps" (the
# bootstraps of "lean" with the classical interval only, to add to a run of
# the default on the same data sets), "default_corr" (the
# default, the smoothed bootstrap at the corrected level and the classical
# interval), "default" (the default and the classical interval alone) or
# "all" (every candidate; each corrected one costs about as much as the
# default). part "k/K" runs every K-th cell from the k-th, so
# that K processes with their own `out` files can share the cells. Writes
# `out` (default
# bench/tails-study-<cells>-<candidates>.csv),
# one row per cell and method, appended as each cell finishes; a cell
# already in the file is skipped, so an interrupted run continues where it
# stopped. skip: a comma-separated list of earlier runs' csv files whose
# cells are skipped too ("" for none); populations: a comma-separated list
# that keeps those populations' cells only; seed base: the number every
# cell's seed is offset from (default 20261217; another base draws new data
# sets for every cell, for a check on data the earlier runs did not see).
# Runs sequentially (one process).
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 400L
which_cells <- if (length(args) >= 2) args[2] else "pilot"
which_candidates <- if (length(args) >= 3) args[3] else "all"
out <- if (length(args) >= 4 && nzchar(args[4])) args[4] else
  sprintf("bench/tails-study-%s-%s.csv", which_cells, which_candidates)
part <- if (length(args) >= 5) as.integer(strsplit(args[5], "/")[[1]]) else
  c(1L, 1L)
seed_base <- if (length(args) >= 8) as.integer(args[8]) else 20261217L
suppressPackageStartupMessages(library(pelmark))
future::plan(future::sequential)
conf <- 0.9

uncorrected <- exact_control(correct = FALSE)
corrected <- exact_control(correct = TRUE)
candidates <- list(
  plain = list(bootstrap = "plain", control = uncorrected),
  m_out_of_n = list(bootstrap = "m_out_of_n", control = uncorrected),
  m_out_of_n_corr = list(bootstrap = "m_out_of_n", control = corrected),
  smoothed = list(bootstrap = "smoothed", control = uncorrected),
  tail = list(bootstrap = "tail", control = uncorrected),
  smoothed_corr = list(bootstrap = "smoothed", control = corrected),
  tail_corr = list(bootstrap = "tail", control = corrected)
)
methods <- c("calibrated", "classical")
if (which_candidates == "lean") {
  candidates <- candidates[c("plain", "m_out_of_n", "smoothed", "tail")]
} else if (which_candidates == "bootstraps") {
  candidates <- candidates[c("plain", "m_out_of_n", "smoothed", "tail")]
  methods <- "classical"
} else if (which_candidates == "corr") {
  candidates <- candidates["smoothed_corr"]
  methods <- "classical"
} else if (which_candidates == "default_corr") {
  candidates <- candidates["smoothed_corr"]
} else if (which_candidates == "default") {
  candidates <- list()
} else if (which_candidates != "all") {
  stop("candidates must be \"lean\", \"bootstraps\", \"corr\", ",
       "\"default_corr\", \"default\" or \"all\"")
}

cell <- function(model, distribution, n, level) {
  data.frame(model = model, distribution = distribution, n = as.integer(n),
             level = level, stringsAsFactors = FALSE)
}
pilot <- rbind(
  cell("tolerance", "lognormal", 60, 0.9),
  cell("tolerance", "t3", 38, 0.9),
  cell("tolerance", "t2", 60, 0.9),
  cell("tolerance", "normal", 388, 0.99),
  cell("quantile", "exponential", 200, 0.9),
  cell("tolerance", "normal", 60, 0.9)
)
populations <- c("normal", "exponential", "lognormal", "gamma2", "t3", "t2",
                 "uniform", "rounded")
full <- rbind(
  expand.grid(model = "quantile", distribution = populations,
              n = c(10L, 30L, 100L, 400L), level = c(0.5, 0.9),
              stringsAsFactors = FALSE),
  expand.grid(model = "tolerance", distribution = populations,
              n = c(38L, 60L, 100L, 400L), level = c(0.9, 0.95),
              stringsAsFactors = FALSE),
  expand.grid(model = "tolerance", distribution = populations,
              n = c(388L, 400L), level = 0.99, stringsAsFactors = FALSE)
)
cells <- switch(which_cells, pilot = pilot, full = full,
                tolerance = full[full$model == "tolerance", ],
                quantile = full[full$model == "quantile", ],
                stop("cells must be \"pilot\", \"full\", \"tolerance\" or ",
                     "\"quantile\""))
# the smallest n of each model is the smallest at which the classical
# interval exists at conf 0.9; smaller cells are dropped
min_n <- mapply(function(model, level) {
  pelmark:::min_sample_size(model, level, level, conf)
}, cells$model, cells$level)
cells <- cells[cells$n >= min_n, , drop = FALSE]
if (length(args) >= 7 && nzchar(args[7])) {
  cells <- cells[cells$distribution %in% strsplit(args[7], ",")[[1]], ,
                 drop = FALSE]
}
cells <- cells[seq(part[1L], nrow(cells), by = part[2L]), , drop = FALSE]

key_of <- function(c) {
  sprintf("%s %s n=%d level=%s", c$model, c$distribution, c$n, c$level)
}
skip <- if (length(args) >= 6 && nzchar(args[6])) strsplit(args[6], ",")[[1]] else
  character()
done <- do.call(rbind, lapply(c(skip, out[file.exists(out)]), utils::read.csv))
for (i in seq_len(nrow(cells))) {
  c <- cells[i, ]
  key <- key_of(c)
  if (!is.null(done) && key %in% done$cell) next
  # the seed depends on the cell, not on its place in the list
  seed <- seed_base + sum(utf8ToInt(key) * seq_along(utf8ToInt(key))) %% 100000L
  t0 <- Sys.time()
  st <- tryCatch(
    coverage_study(n = c$n, model = c$model, distribution = c$distribution,
                   tau = if (c$model == "quantile") c$level else NULL,
                   content = c$level, conf = conf, reps = reps, seed = seed,
                   methods = methods, candidates = candidates),
    error = function(e) e)
  if (inherits(st, "error")) {
    cat(format(Sys.time()), key, "failed:", conditionMessage(st), "\n")
    next
  }
  s <- st$summary
  r <- st$replicates
  res <- data.frame(
    cell = key, model = c$model, distribution = c$distribution, n = c$n,
    level = c$level, seed = seed, method = s$method, reps = s$reps,
    failed = s$failed, coverage = s$coverage, se = s$se,
    median_length = s$median_length, mean_content = s$mean_content,
    at_limit = vapply(s$method, function(m) {
      sum(r$at_floor[r$method == m] %in% TRUE)
    }, 0L),
    warned = vapply(s$method, function(m) {
      sum(!is.na(r$warning[r$method == m]))
    }, 0L),
    seconds = vapply(s$method, function(m) sum(r$time[r$method == m]), 0),
    first_error = s$first_error, stringsAsFactors = FALSE)
  utils::write.table(res, out, sep = ",", row.names = FALSE,
                     col.names = !file.exists(out), append = file.exists(out))
  # the replications themselves, for the diagnostic's calibration
  reps_out <- sub("\\.csv$", "-replicates.csv", out)
  rr <- data.frame(cell = key, r[c("replicate", "method", "lower", "upper",
                                   "length", "covered", "content",
                                   "at_floor", "eta", "error")])
  utils::write.table(rr, reps_out, sep = ",", row.names = FALSE,
                     col.names = !file.exists(reps_out),
                     append = file.exists(reps_out))
  cat(format(Sys.time()), key, "done in",
      format(round(as.numeric(difftime(Sys.time(), t0, units = "secs")))),
      "s\n")
}
