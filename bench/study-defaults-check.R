# Follow-up of the reference table: two tolerance cells where the default
# calibration settings fell short, rerun on the same data sets (same cell
# seeds, so replication i sees the same sample as in the table) with one
# setting changed. Run with the defaults of the time (a fixed Metropolis
# step 2 / sqrt(n), max_iter = 60); its output is
# bench/study-defaults-check.txt. The step was followed up in
# bench/study-proposal-check.R.
#
#   Rscript bench/study-defaults-check.R [reps] [workers]
#
# t3, n = 388, content 0.99: 59 of 200 calibrations ended at the learning-
#   rate floor; tried: gain = 5 (smaller downward steps), eta_init = 1
#   (standardized; the default is 4), a three times larger Metropolis step
#   (proposal_sd = 0.3; the default 2 / sqrt(388) is about 0.1), and chains
#   three times longer.
# exponential, n = 388, content 0.99: 62% stopped at max_iter = 60 while the
#   learning rate was still climbing; tried: max_iter = 200.

args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1L) as.integer(args[1L]) else 60L
workers <- if (length(args) >= 2L) as.integer(args[2L]) else 2L
suppressPackageStartupMessages(library(pelmark))
if (workers > 1L) future::plan(future::multisession, workers = workers)

# `settings`: the recursion's settings under study, as recursion_control()
# names them (the recursion was the default method when this ran; it is
# method = "mcmc" now)
run <- function(label, distribution, seed, settings) {
  st <- coverage_study(n = 388, model = "tolerance", content = 0.99,
                       conf = 0.9, distribution = distribution, reps = reps,
                       method = "mcmc",
                       control = do.call(recursion_control, settings),
                       methods = "calibrated", seed = seed)
  r <- st$replicates
  cat(sprintf(paste0("%-28s %-11s coverage %.3f (%.3f)  floor %2d  ",
                     "converged %.3f  median iterations %4.1f  ",
                     "median length %.2f  wall %4.0f s\n"),
              label, distribution, st$summary$coverage, st$summary$se,
              sum(r$at_floor), st$summary$converged,
              stats::median(r$iterations), st$summary$median_length,
              st$elapsed))
  invisible(st)
}

# Seeds of cells 9 (t3) and 8 (exponential) of bench/reference-table.R.
# eta_init is given on the data scale; for these standard populations the
# MAD is close to the data scale's unit, so 1 is about 1 standardized.
run("defaults", "t3", 20249L, list())
run("gain = 5", "t3", 20249L, list(gain = 5))
run("eta_init = 1", "t3", 20249L, list(eta_init = 1))
run("proposal_sd = 0.3", "t3", 20249L, list(proposal_sd = 0.3))
run("n_samples 3000, burn_in 1000", "t3", 20249L,
    list(n_samples = 3000, burn_in = 1000))
run("defaults", "exponential", 20248L, list())
run("max_iter = 200", "exponential", 20248L, list(max_iter = 200))
