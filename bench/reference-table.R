# Reference table: coverage and length of the calibrated intervals against
# the classical distribution-free ones.
#
#   Rscript bench/reference-table.R [reps] [workers] [out-prefix] [settings]
#
# reps      replications per cell (default 200)
# workers   number of multisession workers (default 2; 1 runs sequentially)
# out       prefix of the output files (default bench/reference-table-<method>):
#           <out>.csv (one row per cell and method, appended as cells
#           finish), <out>.rds (the study objects), <out>.log (progress)
# settings  optional R expression for a list with the calibration's
#           `method` ("exact", the default, or "mcmc") and `control` (its
#           settings), passed to coverage_study() as such, e.g.
#           "list(control = exact_control(correct = FALSE))"; default: the
#           calibration functions' defaults.
# cells     optional R expression for the cells to run, e.g. "1:9" (the
#           tolerance cells); default: all 18
#
# Cells: tolerance intervals at (n, content) = (38, 0.90), (77, 0.95),
# (388, 0.99) with confidence 0.90 (the smallest sizes at which the
# classical two-sided interval exists), and median intervals at n = 20, 50
# and 200 with confidence 0.95; normal, exponential and t3 data. Each cell
# has its own seed, so a cell can be rerun alone with the same result.
#
# Not run by the tests; with the defaults it takes about half an hour on two
# cores.

args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1L) as.integer(args[1L]) else 200L
workers <- if (length(args) >= 2L) as.integer(args[2L]) else 2L
settings <- if (length(args) >= 4L) eval(parse(text = args[4L])) else list()
only <- if (length(args) >= 5L) eval(parse(text = args[5L])) else NULL
study_method <- if (is.null(settings$method)) "exact" else settings$method
study_control <- settings$control
out <- if (length(args) >= 3L) args[3L] else
  paste0("bench/reference-table-", study_method)

suppressPackageStartupMessages(library(pelmark))
for (p in c("future", "future.apply", "progressr")) {
  if (!requireNamespace(p, quietly = TRUE)) stop("please install ", p)
}

if (workers > 1L) {
  future::plan(future::multisession, workers = workers)
} else {
  future::plan(future::sequential)
}

cells <- rbind(
  data.frame(model = "tolerance", n = c(38L, 77L, 388L),
             content = c(0.90, 0.95, 0.99), tau = NA_real_, conf = 0.90),
  data.frame(model = "quantile", n = c(20L, 50L, 200L), content = NA_real_,
             tau = 0.5, conf = 0.95)
)
cells <- merge(cells, data.frame(distribution = c("normal", "exponential",
                                                  "t3")), by = NULL)
cells <- cells[order(match(cells$model, c("tolerance", "quantile")),
                     cells$n, match(cells$distribution,
                                    c("normal", "exponential", "t3"))), ]
cells$seed <- 20240L + seq_len(nrow(cells))
rownames(cells) <- NULL

csv <- paste0(out, ".csv")
log <- paste0(out, ".log")
rds <- paste0(out, ".rds")
if (file.exists(csv)) file.remove(csv)
note <- function(...) {
  line <- sprintf("[%s] %s", format(Sys.time(), "%H:%M:%S"),
                  sprintf(...))
  cat(line, "\n", file = log, append = TRUE)
  message(line)
}
note(paste("reference table: %d cells, %d replications each, %d worker(s),",
           "method %s, settings %s"),
     nrow(cells), reps, workers, study_method,
     paste(deparse(unclass(study_control)), collapse = " "))

studies <- vector("list", nrow(cells))
for (i in if (is.null(only)) seq_len(nrow(cells)) else only) {
  cell <- cells[i, ]
  st <- coverage_study(
    n = cell$n, model = cell$model, distribution = cell$distribution,
    tau = if (cell$model == "quantile") cell$tau else NULL,
    content = if (cell$model == "tolerance") cell$content else 0.9,
    conf = cell$conf, reps = reps, control = study_control,
    seed = cell$seed, method = study_method)
  studies[[i]] <- st
  s <- st$summary
  rows <- data.frame(
    cell = i, model = cell$model, distribution = cell$distribution,
    n = cell$n, content = cell$content, tau = cell$tau, conf = cell$conf,
    seed = cell$seed, reps = s$reps, method = s$method,
    coverage = s$coverage, se = s$se, verdict = s$verdict,
    median_length = s$median_length, mean_length = s$mean_length,
    mean_content = s$mean_content, converged = s$converged,
    at_floor = s$at_floor, method_time = s$time, exact = s$exact,
    cell_elapsed = st$elapsed, failed = s$failed,
    median_iterations = vapply(s$method, function(m) {
      it <- st$replicates$iterations[st$replicates$method == m]
      if (all(is.na(it))) NA_real_ else stats::median(it, na.rm = TRUE)
    }, 0),
    median_eta = vapply(s$method, function(m) {
      e <- st$replicates$eta[st$replicates$method == m]
      if (all(is.na(e))) NA_real_ else stats::median(e, na.rm = TRUE)
    }, 0))
  utils::write.table(rows, csv, sep = ",", row.names = FALSE,
                     col.names = !file.exists(csv), append = file.exists(csv))
  saveRDS(studies, rds)
  note("cell %2d %-9s %-11s n = %3d: %s (%.0f s)", i, cell$model,
       cell$distribution, cell$n,
       paste(sprintf("%s %.3f (%.3f) len %.3f", s$method, s$coverage, s$se,
                     s$median_length), collapse = "; "),
       st$elapsed)
}
note("done")
