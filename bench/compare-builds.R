# Paired timing of two installed builds of pelmark on the workloads of
# bench/run.R (fast path, and the plain path at n = 2000).
#
#   Rscript bench/compare-builds.R --old=<library> --new=<library> [--rounds=5]
#
# Separate runs of bench/run.R on a shared machine differ by 10 to 20%, more
# than the changes this compares.  Here each round starts one R process per
# build, old and new alternately (the order swapped every round), and each
# process times every workload in CPU seconds; the ratio new / old of a
# workload is taken per round and summarised by its median over the rounds.
# Both builds must give identical values, which the script checks.
args <- commandArgs(trailingOnly = TRUE)
opt <- function(name, default = NULL) {
  hit <- grep(paste0("^--", name, "="), args, value = TRUE)
  if (length(hit)) sub(paste0("^--", name, "="), "", hit[1]) else default
}

worker <- opt("worker")
if (!is.null(worker)) {
  # One process: time every workload with the build in library `worker`.
  .libPaths(c(worker, .libPaths()))
  suppressPackageStartupMessages(library(pelmark))
  ns <- asNamespace("pelmark")
  B <- 20L; max_iter <- 3L; n_samples <- 1000L; burn_in <- 500L
  workloads <- list(
    calibrate_quantile = function(x) ns$calibrate_eta_cpp(x, 0.5, 0.05, 1, B, max_iter, 0, 10, 0.51, n_samples, burn_in, 1, 10L, FALSE),
    calibrate_content = function(x) ns$calibrate_eta_joint_content_cpp(x, 0.05, 0.95, 0.05, 1, B, max_iter, 0, 10, 0.51, 0.1, n_samples, burn_in, FALSE),
    calibrate_pair = function(x) ns$calibrate_eta_joint_quantile_cpp(x, 0.05, 0.95, 0.05, 1, B, max_iter, 0, 10, 0.51, 0.1, n_samples, burn_in, FALSE),
    slice_sampler = function(x) ns$slice_sample_1d_cpp(stats::median(x), x, 0.5, 1, 1, 10L, n_samples + burn_in, -Inf, Inf),
    joint_sampler = function(x) ns$sample_joint_cpp(x, 0.05, 0.95, 1, n_samples, burn_in, 0.1)
  )
  cases <- list()
  for (n in c(200L, 2000L, 20000L)) {
    set.seed(n)
    x <- rexp(n)
    for (name in names(workloads)) {
      cases[[sprintf("%s fast n=%d", name, n)]] <- list(f = workloads[[name]], x = x, plain = FALSE)
      if (n == 2000L)
        cases[[sprintf("%s plain n=%d", name, n)]] <- list(f = workloads[[name]], x = x, plain = TRUE)
    }
  }
  cpu <- function() { t <- proc.time(); t[["user.self"]] + t[["sys.self"]] }
  out <- lapply(cases, function(cs) {
    options(pelmark.plain = cs$plain)
    set.seed(1); value <- cs$f(cs$x)          # warm-up, and the value compared
    k <- 0L; start <- cpu()
    repeat {
      set.seed(1); cs$f(cs$x); k <- k + 1L
      if (cpu() - start >= 0.3) break
    }
    list(secs = (cpu() - start) / k, value = value)
  })
  saveRDS(out, opt("out"))
  quit(save = "no")
}

old <- opt("old"); new <- opt("new")
rounds <- as.integer(opt("rounds", "5"))
if (is.null(old) || is.null(new)) stop("give --old=<library> and --new=<library>")
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
run_worker <- function(lib) {
  out <- tempfile(fileext = ".rds")
  status <- system2(file.path(R.home("bin"), "Rscript"),
                    c(shQuote(script), paste0("--worker=", lib), paste0("--out=", out)))
  if (status != 0) stop("the worker for ", lib, " failed")
  readRDS(out)
}
ratios <- NULL
for (r in seq_len(rounds)) {
  order <- if (r %% 2 == 1) c("old", "new") else c("new", "old")
  res <- list()
  for (b in order) res[[b]] <- run_worker(if (b == "old") old else new)
  same <- mapply(function(a, b) identical(a$value, b$value), res$old, res$new)
  if (!all(same)) stop("the builds differ on: ", paste(names(same)[!same], collapse = ", "))
  ratios <- rbind(ratios, vapply(names(res$old), function(k) res$new[[k]]$secs / res$old[[k]]$secs, numeric(1)))
  cat(sprintf("round %d of %d done\n", r, rounds))
}
cat(sprintf("\n%-32s %8s %8s %8s\n", "workload", "median", "min", "max"))
for (k in colnames(ratios)) {
  cat(sprintf("%-32s %8.3f %8.3f %8.3f\n", k, median(ratios[, k]), min(ratios[, k]), max(ratios[, k])))
}
cat(sprintf("\nmedian over workloads of the median ratio new / old: %.3f\n",
            median(apply(ratios, 2, median))))
