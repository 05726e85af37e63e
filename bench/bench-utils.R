# Helpers the replicate scripts of bench/ share (sourced from the
# repository's root): their --name=value arguments, the parallel run of
# their replicates, and the coverage cell of their tables.

# The value of --name=value among the script's arguments, or `default`.
bench_opt <- function(name, default = NULL,
                      args = commandArgs(trailingOnly = TRUE)) {
  hit <- grep(paste0("^--", name, "="), args, value = TRUE)
  if (length(hit)) sub(paste0("^--", name, "="), "", hit[1]) else default
}

# one(j) for j in 1..n_jobs on `cores` processes, stopping on the first
# failed replicate; the rows bound into one data frame.
bench_run <- function(n_jobs, one, cores) {
  rows <- parallel::mclapply(seq_len(n_jobs), one, mc.cores = cores,
                             mc.preschedule = TRUE)
  bad <- vapply(rows, inherits, TRUE, what = "try-error")
  if (any(bad)) stop("failed: ", as.character(rows[[which(bad)[1]]]))
  do.call(rbind, rows)
}

# Job j of a run with `reps` data sets per cell, the cells in rows of
# `cells` (with an `id` column): the cell, the replicate r and the seed of
# its data set, seed0 + 10000 id + r.
bench_job <- function(j, cells, reps, seed0) {
  cl <- cells[(j - 1L) %/% reps + 1L, ]
  r <- (j - 1L) %% reps + 1L
  list(cell = cl, r = r, seed = seed0 + 10000L * cl$id + r)
}

# "p ± se", marked " low" more than 2 SE (at nominal `conf`) below conf.
bench_coverage <- function(p, reps, conf) {
  se0 <- sqrt(conf * (1 - conf) / reps)
  sprintf("%.3f ± %.3f%s", p, sqrt(p * (1 - p) / reps),
          if (p < conf - 2 * se0) " low" else "")
}
