# Follow-up of the reference table: does the size of the Metropolis step
# explain the undercoverage of the calibrated tolerance intervals on t3 and
# normal data? Each line reruns a tolerance cell of bench/reference-table.R
# (same seed, so replication i sees the same sample as in the table) with
# the calibrated method only and one fixed `proposal_sd` (NA: the package's
# default at the time of the run, the fixed 2 / sqrt(n)).
#
#   Rscript bench/study-proposal-check.R [reps] [workers]
#
# Output of the run with 100 replications on two workers:
# bench/study-proposal-check.txt. It led to the data-driven default step
# (see default_proposal_sd() in R/draws.R): a larger step brings t3 at
# n = 388 from 0.733 (bench/study-defaults-check.txt, 60 replications) to
# 0.88, and does not hurt elsewhere, but it does not help t3 at n = 38 and
# 77, nor normal data at n = 388.

args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1L) as.integer(args[1L]) else 100L
workers <- if (length(args) >= 2L) as.integer(args[2L]) else 2L
suppressPackageStartupMessages(library(pelmark))
if (workers > 1L) future::plan(future::multisession, workers = workers)

run <- function(n, content, dist, seed, ps) {
  st <- coverage_study(n = n, model = "tolerance", content = content,
                       conf = 0.9, distribution = dist, reps = reps,
                       methods = "calibrated", method = "mcmc",
                       control = recursion_control(
                         proposal_sd = if (is.na(ps)) NULL else ps),
                       seed = seed)
  r <- st$replicates
  cat(sprintf(paste0("%-6s n=%3d ps=%5s cov %.3f (%.3f) floor %2d ",
                     "conv %.2f it %4.1f len %.2f wall %4.0f\n"),
              dist, n, format(ps), st$summary$coverage, st$summary$se,
              sum(r$at_floor), st$summary$converged, median(r$iterations),
              st$summary$median_length, st$elapsed))
}

# Cell seeds of bench/reference-table.R: 20243 (t3, n = 38), 20246 (t3,
# n = 77), 20247 (normal, n = 388), 20249 (t3, n = 388).
grid <- list(
  list(38, 0.90, "t3", 20243L, NA), list(38, 0.90, "t3", 20243L, 0.7),
  list(38, 0.90, "t3", 20243L, 1.2),
  list(388, 0.99, "t3", 20249L, 0.5), list(388, 0.99, "t3", 20249L, 1),
  list(77, 0.95, "t3", 20246L, 0.5), list(77, 0.95, "t3", 20246L, 0.9),
  list(388, 0.99, "normal", 20247L, NA),
  list(388, 0.99, "normal", 20247L, 0.25),
  list(388, 0.99, "t3", 20249L, 0.42)
)
for (g in grid) run(g[[1]], g[[2]], g[[3]], g[[4]], g[[5]])
