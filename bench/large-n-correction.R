# Coverage of the default exact calibration with and without the level
# correction at large samples, to find the size from which the correction
# no longer changes the coverage (its cost stays: 60 to 80% of a default
# call). Each replicate calibrates the same data twice, under the same
# seed: the default (level corrected) and exact_control(correct = FALSE).
# The B resamples of the data come first, so both calls share them and
# their thresholds; they differ only in the working level.
#
#   R_LIBS=<library> Rscript bench/large-n-correction.R [--reps=400] \
#     [--cores=8] [--sizes=100000,20000,5000] [--seed=27040100] \
#     [--laws=normal,chisq1,t3] [--models=median,q90,tol90,pair] \
#     [--out=bench/large-n-correction]
#   Rscript bench/large-n-correction-md.R bench/large-n-correction-*.csv
#
# Cells: normal, chi-squared(1) and t3 data; the median and the
# 0.9-quantile (two-sided), the tolerance interval of content 0.9 and the
# pair (0.25, 0.75), all at conf 0.95 with fallback "auto" (the interval
# scored is the one returned). Replicate r draws its data after
# set.seed(seed + r) and calibrates after set.seed(seed + r + 500000). A
# quantile interval covers when it holds the population's quantile, a pair
# when its lower limit is at most the lower quartile and its upper limit at
# least the upper one, a tolerance interval when it holds a share 0.9 of
# the population; `fallback` records what replaced the calibrated
# interval ("none", "rank bounds", "classical", ...). One csv per size (`<out>-<n>.csv`), written when the size
# is done, one row per replicate and call.
source("bench/bench-utils.R")
opt <- bench_opt
reps <- as.integer(opt("reps", "400"))
cores <- as.integer(opt("cores", "8"))
sizes <- as.integer(strsplit(opt("sizes", "100000,20000,5000"), ",")[[1]])
seed0 <- as.integer(opt("seed", "27040100"))
out <- opt("out", "bench/large-n-correction")
suppressPackageStartupMessages(library(pelmark))

source("bench/large-n-laws.R")
models <- list(
  median = list(fit = function(x, ctl) calibrate_quantile(x, tau = 0.5,
                                                           control = ctl),
                tau = 0.5),
  q90 = list(fit = function(x, ctl) calibrate_quantile(x, tau = 0.9,
                                                        control = ctl),
             tau = 0.9),
  tol90 = list(fit = function(x, ctl) calibrate_tolerance(x, content = 0.9,
                                                           control = ctl),
               content = 0.9),
  pair = list(fit = function(x, ctl) calibrate_pair(x, tau = c(0.25, 0.75),
                                                     control = ctl),
              tau = c(0.25, 0.75))
)
calls <- list(corrected = NULL, uncorrected = exact_control(correct = FALSE))

covers <- function(iv, law, model) {
  if (!is.null(model$content)) {
    return(law$p(iv[2]) - law$p(iv[1]) >= model$content)
  }
  q <- law$q(model$tau)
  iv[1] <= q[1] && q[length(q)] <= iv[2]
}

one <- function(job, n) {
  law <- laws[[job$law]]
  model <- models[[job$model]]
  set.seed(seed0 + job$r)
  x <- law$r(n)
  rows <- lapply(names(calls), function(call) {
    set.seed(seed0 + job$r + 500000L)
    t <- system.time(
      fit <- suppressWarnings(model$fit(x, calls[[call]])))[["elapsed"]]
    iv <- fit$interval
    data.frame(n = n, law = job$law, model = job$model, r = job$r,
               call = call, covered = covers(iv, law, model),
               width = iv[2] - iv[1],
               fallback = fit$fallback,
               conf_work = fit$conf_work, eta_std = fit$eta_std,
               seconds = t)
  })
  do.call(rbind, rows)
}

# --laws=normal,t3 and --models=tol90 run a subset of the cells
pick <- function(name, all) {
  v <- opt(name)
  if (is.null(v)) all else intersect(strsplit(v, ",")[[1]], all)
}
jobs <- expand.grid(r = seq_len(reps), law = pick("laws", names(laws)),
                    model = pick("models", names(models)),
                    stringsAsFactors = FALSE)
for (n in sizes) {
  t0 <- proc.time()[["elapsed"]]
  rows <- parallel::mclapply(seq_len(nrow(jobs)),
                             function(j) one(jobs[j, ], n),
                             mc.cores = cores, mc.preschedule = FALSE)
  bad <- vapply(rows, inherits, TRUE, what = "try-error")
  if (any(bad)) stop("failed replicates at n = ", n, ": ",
                     paste(which(bad), collapse = ", "), "\n",
                     as.character(rows[[which(bad)[1]]]))
  res <- do.call(rbind, rows)
  file <- sprintf("%s-%d.csv", out, n)
  utils::write.csv(res, file, row.names = FALSE)
  cat(sprintf("n = %d: %d rows in %.0f s, written to %s\n", n, nrow(res),
              proc.time()[["elapsed"]] - t0, file))
}
