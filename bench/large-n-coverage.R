# Coverage of the default exact calibrations at sample sizes where every
# resample is drawn on demand (from 20,000 values on: the threshold
# routine's resamples and the level correction's outer and inner ones, by
# binomial splits of their counts). Run once per build, on the same data:
#
#   R_LIBS=<library> Rscript bench/large-n-coverage.R --label=<build> \
#     [--reps=400] [--cores=15] [--out=bench/large-n-coverage-<build>.csv]
#
# Cells: n = 20,000 and 50,000; normal, chi-squared(1) and t3 data; the
# median, the 0.9-quantile and the tolerance interval of content 0.9, all
# at conf 0.95 with the defaults (fallback "auto" included: the interval
# scored is the one returned). Replicate r of a cell draws its data after
# set.seed(seed0 + r) and calibrates after set.seed(seed0 + r + 500000),
# whatever the build, so two builds see the same data. Writes one row per
# replicate: whether the interval holds the population's quantile (or, for
# the tolerance interval, whether it holds a share 0.9 of the population),
# its width, and whether the classical interval was returned.
args <- commandArgs(trailingOnly = TRUE)
opt <- function(name, default = NULL) {
  hit <- grep(paste0("^--", name, "="), args, value = TRUE)
  if (length(hit)) sub(paste0("^--", name, "="), "", hit[1]) else default
}
label <- opt("label", "build")
reps <- as.integer(opt("reps", "400"))
cores <- as.integer(opt("cores", "15"))
out <- opt("out", sprintf("bench/large-n-coverage-%s.csv", label))
seed0 <- as.integer(opt("seed", "27010400"))
suppressPackageStartupMessages(library(pelmark))

source("bench/large-n-laws.R")
models <- list(
  median = list(fit = function(x) calibrate_quantile(x, tau = 0.5), tau = 0.5),
  q90 = list(fit = function(x) calibrate_quantile(x, tau = 0.9), tau = 0.9),
  tol90 = list(fit = function(x) calibrate_tolerance(x, content = 0.9),
               content = 0.9)
)
cells <- expand.grid(n = c(20000L, 50000L), law = names(laws),
                     model = names(models), stringsAsFactors = FALSE)
jobs <- expand.grid(cell = seq_len(nrow(cells)), r = seq_len(reps))

one <- function(j) {
  cell <- cells[jobs$cell[j], ]
  r <- jobs$r[j]
  law <- laws[[cell$law]]
  model <- models[[cell$model]]
  set.seed(seed0 + r)
  x <- law$r(cell$n)
  set.seed(seed0 + r + 500000L)
  t <- system.time(fit <- suppressWarnings(model$fit(x)))[["elapsed"]]
  iv <- fit$interval
  covered <- if (is.null(model$content)) {
    iv[1] <= law$q(model$tau) && law$q(model$tau) <= iv[2]
  } else {
    law$p(iv[2]) - law$p(iv[1]) >= model$content
  }
  data.frame(build = label, n = cell$n, law = cell$law, model = cell$model,
             r = r, covered = covered, width = iv[2] - iv[1],
             classical = !identical(fit$fallback, "none"),
             eta_std = fit$eta_std, seconds = t)
}
t0 <- proc.time()[["elapsed"]]
rows <- parallel::mclapply(seq_len(nrow(jobs)), one, mc.cores = cores,
                           mc.preschedule = FALSE)
bad <- vapply(rows, inherits, TRUE, what = "try-error")
if (any(bad)) stop("failed replicates: ", paste(which(bad), collapse = ", "),
                   "\n", as.character(rows[[which(bad)[1]]]))
res <- do.call(rbind, rows)
utils::write.csv(res, out, row.names = FALSE)
cat(sprintf("%s: %d replicates in %.0f s, written to %s\n", label, nrow(res),
            proc.time()[["elapsed"]] - t0, out))
