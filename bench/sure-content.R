# Coverage of the two-sided tolerance intervals and the pairs whose covering
# decisions the two laws' windows, grown only as far as the decision needs,
# can settle (ContentScore::sure_cover(), PairScore::sure_cover()), at sizes
# where the resamples are drawn on demand, so that reading fewer cells draws
# other random numbers. Run once per build, on the same data sets:
#
#   R_LIBS=<library> Rscript bench/sure-content.R --label=<old|new> \
#     [--reps=300] [--cores=12] [--seed=20270108] [--out=bench/sure-content] \
#     [--n=20000,100000] [--laws=normal,chisq1,t3,pois3,mix4sd] \
#     [--models=content0.9,content0.99]   (also pair: the quartiles)
#
# writes <out>-<label>.csv, one row per data set: whether the returned and
# the calibrated interval hold their content of the population (a pair: its
# lower limit at most the lower quartile and its upper limit at least the
# upper one), eta and the seconds of the call. With --compare=<old csv>,<new csv> it prints the
# paired table instead: coverage ± binomial SE of both builds ("low": more
# than 2 SE at nominal below 0.95), the paired difference of the calibrated
# interval's coverage (new - old) ± its SE, and the share of equal eta.
source("bench/bench-utils.R")
opt <- bench_opt
conf <- 0.95
compare <- opt("compare")
if (!is.null(compare)) {
  m <- bench_paired(compare)
  cat("| law | model | n | data sets | returned, old | returned, new | calibrated, old | calibrated, new | calibrated, new - old | same eta | seconds, old / new |\n")
  cat("|---|---|---:|---:|---|---|---|---|---:|---:|---:|\n")
  for (d in bench_paired_cells(m)) {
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
cores <- as.integer(opt("cores", "12"))
seed0 <- as.integer(opt("seed", "20270108"))
out <- opt("out", "bench/sure-content")
label <- opt("label", "build")
sizes <- as.integer(strsplit(opt("n", "20000,100000"), ",")[[1]])
suppressPackageStartupMessages(library(pelmark))

laws <- bench_laws
laws <- laws[strsplit(opt("laws", "normal,chisq1,t3,pois3,mix4sd"), ",")[[1]]]
models <- list(
  content0.9 = list(fit = function(x) calibrate_tolerance(x, content = 0.9),
                    holds = function(iv, law) {
                      law$content(iv[1], iv[2]) >= 0.9
                    }),
  content0.99 = list(fit = function(x) calibrate_tolerance(x, content = 0.99),
                     holds = function(iv, law) {
                       law$content(iv[1], iv[2]) >= 0.99
                     }),
  pair = list(fit = function(x) calibrate_pair(x, tau = c(0.25, 0.75)),
              holds = function(iv, law) {
                iv[1] <= law$q(0.25) && iv[2] >= law$q(0.75)
              })
)
models <- models[strsplit(opt("models", "content0.9,content0.99"), ",")[[1]]]
cells <- expand.grid(law = names(laws), model = names(models), n = sizes,
                     stringsAsFactors = FALSE)
cells$id <- seq_len(nrow(cells))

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
  data.frame(build = label, law = cl$law, model = cl$model, n = cl$n,
             rep = job$r, covered = model$holds(iv, law),
             calibrated_covered = model$holds(cal, law),
             eta = f$eta, seconds = t, fallback = f$fallback)
}

res <- bench_run(nrow(cells) * reps, one, cores)
utils::write.csv(res, paste0(out, "-", label, ".csv"), row.names = FALSE)
cat(nrow(res), "rows written to", paste0(out, "-", label, ".csv"), "\n")
