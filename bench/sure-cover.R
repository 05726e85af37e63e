# Coverage of the calibrations whose covering decisions a window grown only
# as far as the decision needs can settle (QuantileScore::sure_cover()):
# quantile intervals and one-sided tolerance limits, at sizes where the
# resamples are drawn on demand, so that reading fewer cells draws other
# random numbers. Run once per build, on the same data sets:
#
#   R_LIBS=<library> Rscript bench/sure-cover.R --label=<old|new> \
#     [--reps=300] [--cores=13] [--seed=20270106] [--out=bench/sure-cover] \
#     [--laws=normal,chisq1,t3]   (also pois3, mix4sd)
#
# writes <out>-<label>.csv, one row per data set: the returned interval's
# and the calibrated interval's coverage, eta and the seconds of the call.
# With --compare=<old csv>,<new csv> it prints the paired table instead:
# coverage ± binomial SE of both builds ("low": more than 2 SE at nominal
# below 0.95), for the returned and the calibrated interval, and the paired
# difference of the calibrated interval's coverage (new - old) ± its SE.
source("bench/bench-utils.R")
opt <- bench_opt
conf <- 0.95
compare <- opt("compare")
if (!is.null(compare)) {
  m <- bench_paired(compare)
  cat("| law | model | n | data sets | returned, old | returned, new | calibrated, old | calibrated, new | calibrated, new - old | same eta | seconds, old / new |\n")
  cat("|---|---|---:|---:|---|---|---|---|---:|---:|---:|\n")
  for (d in split(m, list(m$law, m$model, m$n), drop = TRUE)) {
    cat(sprintf("| %s | %s | %s | %d | %s | %.2f | %.2f / %.2f |\n",
                d$law[1], d$model[1], format(d$n[1], big.mark = ","),
                nrow(d), paste(bench_paired_coverage(d, conf),
                               collapse = " | "),
                mean(d$eta.old == d$eta.new),
                mean(d$seconds.old), mean(d$seconds.new)))
  }
  quit(save = "no")
}
reps <- as.integer(opt("reps", "300"))
cores <- as.integer(opt("cores", "13"))
seed0 <- as.integer(opt("seed", "20270106"))
out <- opt("out", "bench/sure-cover")
label <- opt("label", "build")
suppressPackageStartupMessages(library(pelmark))

laws <- bench_laws
# --laws=<names>: the laws to run (default the first three)
laws <- laws[strsplit(opt("laws", "normal,chisq1,t3"), ",")[[1]]]
# what each model's interval must hold: the quantile at `tau`, or for the
# upper tolerance limit of content 0.9 the population's 0.9-quantile
models <- list(
  median = list(fit = function(x) calibrate_quantile(x), tau = 0.5,
                side = "two.sided"),
  q0.9 = list(fit = function(x) calibrate_quantile(x, tau = 0.9), tau = 0.9,
              side = "two.sided"),
  upper_limit0.9 = list(fit = function(x) calibrate_tolerance(
    x, content = 0.9, side = "upper"), tau = 0.9, side = "upper")
)
cells <- expand.grid(law = names(laws), model = names(models),
                     n = c(20000L, 100000L), stringsAsFactors = FALSE)
cells$id <- seq_len(nrow(cells))

holds <- function(iv, q, side) {
  if (side == "upper") q <= iv[2] else iv[1] <= q && q <= iv[2]
}

one <- function(j) {
  job <- bench_job(j, cells, reps, seed0)
  cl <- job$cell
  law <- laws[[cl$law]]
  model <- models[[cl$model]]
  set.seed(job$seed)
  x <- law$r(cl$n)
  set.seed(job$seed + 500000L)
  t <- system.time(f <- suppressWarnings(model$fit(x)))[["elapsed"]]
  iv <- unname(f$interval)
  cal <- if (is.null(f$calibrated_interval)) iv else
    unname(f$calibrated_interval)
  q <- law$q(model$tau)
  data.frame(build = label, law = cl$law, model = cl$model, n = cl$n,
             rep = job$r, covered = holds(iv, q, model$side),
             calibrated_covered = holds(cal, q, model$side), eta = f$eta,
             seconds = t, fallback = f$fallback)
}

res <- bench_run(nrow(cells) * reps, one, cores)
utils::write.csv(res, paste0(out, "-", label, ".csv"), row.names = FALSE)
cat(nrow(res), "rows written to", paste0(out, "-", label, ".csv"), "\n")
