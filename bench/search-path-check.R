# Two builds' default calibrations on the same data sets, where the
# threshold searches take different paths.
#
#   Rscript bench/search-path-check.R --old=<library> --new=<library> [--reps=400]
#     [--old-build=<commit>] [--new-build=<commit>] [--models=<model,...>]
#     [--md=bench/search-path-check.md]
#
# --models keeps those models' cells (each cell keeps its data sets).
#
# A search brackets a resample's threshold assuming its covering set is
# (0, eta_b].  Where a set has several pieces (inner resamples of the level
# correction, drawn from an outer resample, are heavily tied at small n),
# the piece found depends on the points the search visits, so builds whose
# searches visit other points can calibrate differently although every
# regular threshold agrees to the search tolerance.  This script runs the
# calibrate_*() defaults of both builds on the same data sets (each build
# in its own R process) and reports, per cell, the coverage of the true
# target or content with its standard error, the share of replications
# whose calibrated eta differs by more than 1e-8 relative, and the
# replications whose verdict differs.  Writes bench/search-path-check.md.
args <- commandArgs(trailingOnly = TRUE)
opt <- function(name, default = NULL) {
  hit <- grep(paste0("^--", name, "="), args, value = TRUE)
  if (length(hit)) sub(paste0("^--", name, "="), "", hit[1]) else default
}
reps <- as.integer(opt("reps", "400"))
models <- strsplit(opt("models", "tolerance,quantile,pair"), ",")[[1]]

populations <- list(
  normal = list(r = function(n) stats::rnorm(n), p = stats::pnorm,
                q = stats::qnorm),
  t3 = list(r = function(n) stats::rt(n, 3), p = function(x) stats::pt(x, 3),
            q = function(p) stats::qt(p, 3)),
  lognormal = list(r = function(n) stats::rlnorm(n), p = stats::plnorm,
                   q = stats::qlnorm),
  exponential = list(r = function(n) stats::rexp(n), p = stats::pexp,
                     q = stats::qexp)
)
cells <- rbind(
  expand.grid(model = "tolerance", population = names(populations),
              n = c(40L, 100L), stringsAsFactors = FALSE),
  expand.grid(model = "quantile", population = c("normal", "exponential"),
              n = c(40L, 200L), stringsAsFactors = FALSE),
  expand.grid(model = "pair", population = c("normal", "lognormal"),
              n = 40L, stringsAsFactors = FALSE)
)

worker <- opt("worker")
if (!is.null(worker)) {
  .libPaths(c(worker, .libPaths()))
  suppressPackageStartupMessages(library(pelmark))
  out <- opt("out")
  rows <- list()
  for (i in which(cells$model %in% models)) {
    cl <- cells[i, ]
    pop <- populations[[cl$population]]
    for (r in seq_len(reps)) {
      set.seed(20261218 + 1000 * i + r)
      x <- pop$r(cl$n)
      set.seed(r)
      fit <- suppressWarnings(switch(cl$model,
        tolerance = calibrate_tolerance(x, content = 0.9, conf = 0.9),
        quantile = calibrate_quantile(x, tau = 0.9, conf = 0.9),
        pair = calibrate_pair(x, tau = c(0.25, 0.75), conf = 0.9)))
      iv <- fit$interval
      covered <- switch(cl$model,
        tolerance = pop$p(iv[2]) - pop$p(iv[1]) >= 0.9,
        quantile = iv[1] <= pop$q(0.9) && pop$q(0.9) <= iv[2],
        pair = iv[1] <= pop$q(0.25) && iv[2] >= pop$q(0.75))
      rows[[length(rows) + 1]] <- data.frame(cell = i, rep = r,
                                             eta = fit$eta, covered = covered)
    }
  }
  utils::write.csv(do.call(rbind, rows), out, row.names = FALSE)
  quit(save = "no")
}

rscript <- file.path(R.home("bin"), "Rscript")
self <- "bench/search-path-check.R"
run <- function(lib) {
  out <- tempfile(fileext = ".csv")
  status <- system2(rscript, c(self, paste0("--worker=", lib),
                               paste0("--out=", out), paste0("--reps=", reps),
                               paste0("--models=", paste(models, collapse = ","))))
  stopifnot(status == 0)
  utils::read.csv(out)
}
old_lib <- opt("old")
new_lib <- opt("new")
old <- run(old_lib)
new <- run(new_lib)
stopifnot(identical(old$cell, new$cell), identical(old$rep, new$rep))

se <- function(p, k) sqrt(p * (1 - p) / k)
lines <- c("# Default calibrations of two builds on the same data sets", "",
           sprintf("Produced by `Rscript bench/search-path-check.R --old=<library> --new=<library> --reps=%d --old-build=%s --new-build=%s --models=%s --md=%s` on %s.",
                   reps, opt("old-build", "?"), opt("new-build", "?"),
                   paste(models, collapse = ","),
                   opt("md", "bench/search-path-check.md"),
                   format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")), "",
           paste(sprintf("Old: the build of commit %s; new: the build of commit %s.",
                         opt("old-build", "?"), opt("new-build", "?")),
                 "conf 0.9; tolerance content 0.9, quantile tau 0.9,",
                 "pair (0.25, 0.75); every call at the defaults, after set.seed(rep) on",
                 "data drawn from its own seed. `eta differs`: share of replications",
                 "whose calibrated eta differs by more than 1e-8 relative; `verdicts",
                 "differ`: replications covered by one build's interval and not the",
                 "other's (old only / new only)."), "",
           "| model | population | n | reps | old coverage | new coverage | eta differs | verdicts differ (old only / new only) |",
           "|---|---|---:|---:|---|---|---:|---|")
for (i in which(cells$model %in% models)) {
  a <- old[old$cell == i, ]
  b <- new[new$cell == i, ]
  k <- nrow(a)
  pa <- mean(a$covered)
  pb <- mean(b$covered)
  lines <- c(lines, sprintf("| %s | %s | %d | %d | %.3f ± %.3f | %.3f ± %.3f | %.3f | %d / %d |",
                            cells$model[i], cells$population[i], cells$n[i], k,
                            pa, se(pa, k), pb, se(pb, k),
                            mean(abs(b$eta / a$eta - 1) > 1e-8),
                            sum(a$covered & !b$covered), sum(!a$covered & b$covered)))
}
writeLines(lines, opt("md", "bench/search-path-check.md"))
cat(lines, sep = "\n")
