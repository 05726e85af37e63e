# Does the "mcmc" method still end at the learning-rate floor at its
# defaults? The table of off-median levels: tau in {0.05, 0.1, 0.25, 0.75,
# 0.9, 0.95} x {normal, exponential, lognormal} x n in {30, 200}, conf 0.9,
# a few replications per cell, calibrate_quantile(method = "mcmc") at its
# defaults (start at the exact calibration, gain scaled to it). For
# comparison, the earlier defaults (eta_init = NULL, gain = 20) on the same
# data sets and seeds.
#
#   R_LIBS=... Rscript bench/mcmc-floor-check.R [reps] [out.csv] [reps_old]
# (reps_old: replications per cell with the earlier defaults, the first
# ones of the same data sets; default 1)
suppressPackageStartupMessages(library(pelmark))
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 3L
out <- if (length(args) >= 2) args[2] else "bench/mcmc-floor-check.csv"
reps_old <- if (length(args) >= 3) as.integer(args[3]) else 1L

dists <- list(normal = rnorm, exponential = rexp, lognormal = rlnorm)
taus <- c(0.05, 0.1, 0.25, 0.75, 0.9, 0.95)
ns <- c(30, 200)
settings <- list(new = list(),
                 old = list(control = recursion_control(eta_init = NULL,
                                                        gain = 20)))

rows <- list()
cell <- 0
for (d in names(dists)) for (tau in taus) for (n in ns) {
  cell <- cell + 1
  for (r in seq_len(reps)) {
    set.seed(1000 * cell + r)
    x <- dists[[d]](n)
    for (s in names(settings)) {
      if (s == "old" && r > reps_old) next
      set.seed(77 * cell + r)
      warned <- character()
      t0 <- proc.time()[["elapsed"]]
      fit <- tryCatch(withCallingHandlers(
        do.call(calibrate_quantile,
                c(list(x, tau = tau, conf = 0.9, method = "mcmc"),
                  settings[[s]])),
        warning = function(w) {
          warned <<- c(warned, conditionMessage(w))
          invokeRestart("muffleWarning")
        }), error = function(e) e)
      time <- proc.time()[["elapsed"]] - t0
      failed <- inherits(fit, "error")
      rows[[length(rows) + 1]] <- data.frame(
        dist = d, tau = tau, n = n, rep = r, defaults = s,
        refused = failed,
        at_floor = !failed && fit$eta_std <= 1e-4,
        converged = !failed && fit$converged,
        warned_floor = any(grepl("smallest learning rate", warned)),
        eta_std = if (failed) NA else fit$eta_std,
        eta_init_std = if (failed) NA else fit$eta_history_std[1],
        iterations = if (failed) NA else fit$iterations,
        time = time,
        message = if (failed) conditionMessage(fit) else NA_character_)
    }
  }
  cat(format(Sys.time()), d, tau, n, "done\n")
}
res <- do.call(rbind, rows)
utils::write.csv(res, out, row.names = FALSE)
ok <- !res$refused
tab <- aggregate(cbind(calls = 1, at_floor = at_floor, converged = converged,
                       time = time) ~ defaults + n,
                 data = res[ok, ], FUN = sum)
print(tab)
cat("refused (too few data for the level):",
    sum(res$refused & res$defaults == "new"), "calls per setting\n")
