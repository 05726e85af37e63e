# Coverage and time of the quantile intervals at extreme levels (tau 0.01,
# 0.99, 0.995 at conf 0.95), whose covering sets do not reach down to
# eta = 0, found either by the scan of the whole grid or by a search of
# their upper ends alone (the lower ends taken as 0). Run once per build, on
# the same data sets:
#
#   R_LIBS=<library> Rscript bench/upper-ends.R --label=<old|new> \
#     [--reps=200] [--cores=12] [--seed=20270107] [--out=bench/upper-ends] \
#     [--n=1000,5000,20000] [--laws=normal,chisq1,t3,pois3,mix4sd]
#
# writes <out>-<label>.csv, one row per data set: the returned and the
# calibrated interval's coverage, eta (standardized), the largest lower end
# among the covering sets (0 where the sets are taken from 0) and the
# seconds of the call. With --compare=<old csv>,<new csv> it prints the
# paired table instead: coverage ± binomial SE of both builds ("low": more
# than 2 SE at nominal below 0.95), the paired difference of the calibrated
# interval's coverage (new - old) ± its SE, the share of equal eta, and,
# from the first file, the smallest ratio of a data set's calibrated eta to
# its largest lower end (how far below the answer the lower ends lie).
source("bench/bench-utils.R")
opt <- bench_opt
conf <- 0.95
compare <- opt("compare")
if (!is.null(compare)) {
  m <- bench_paired(compare)
  cat("| law | model | n | data sets | returned, old | returned, new | calibrated, old | calibrated, new | calibrated, new - old | same eta | eta new / old, range | min eta / lower end, old | seconds, old / new |\n")
  cat("|---|---|---:|---:|---|---|---|---|---:|---:|---:|---:|---:|\n")
  for (d in bench_paired_cells(m)) {
    ratio <- d$eta_std.new / d$eta_std.old
    lower <- d$eta_std.old / d$max_lower.old
    cat(sprintf("| %s | %s | %s | %d | %s | %.2f | %.3f to %.3f | %s | %.3f / %.3f |\n",
                d$law[1], d$model[1], format(d$n[1], big.mark = ","),
                nrow(d), paste(bench_paired_coverage(d, conf),
                               collapse = " | "),
                mean(d$eta.old == d$eta.new), min(ratio), max(ratio),
                format(signif(min(lower), 3)),
                mean(d$seconds.old), mean(d$seconds.new)))
  }
  quit(save = "no")
}
reps <- as.integer(opt("reps", "200"))
cores <- as.integer(opt("cores", "12"))
seed0 <- as.integer(opt("seed", "20270107"))
out <- opt("out", "bench/upper-ends")
label <- opt("label", "build")
sizes <- as.integer(strsplit(opt("n", "1000,5000,20000"), ",")[[1]])
suppressPackageStartupMessages(library(pelmark))

laws <- bench_laws
laws <- laws[strsplit(opt("laws", "normal,chisq1,t3,pois3,mix4sd"), ",")[[1]]]
taus <- c(q0.01 = 0.01, q0.99 = 0.99, q0.995 = 0.995)
cells <- expand.grid(law = names(laws), model = names(taus), n = sizes,
                     stringsAsFactors = FALSE)
cells$id <- seq_len(nrow(cells))

holds <- function(iv, q) iv[1] <= q && q <= iv[2]

one <- function(j) {
  job <- bench_job(j, cells, reps, seed0)
  cl <- job$cell
  law <- laws[[cl$law]]
  tau <- taus[[cl$model]]
  set.seed(job$seed)
  x <- law$r(cl$n)
  set.seed(job$seed + 500000L)
  t <- system.time(f <- suppressWarnings(calibrate_quantile(x, tau = tau)))[[
    "elapsed"]]
  iv <- unname(f$interval)
  cal <- if (is.null(f$calibrated_interval)) iv else
    unname(f$calibrated_interval)
  q <- law$q(tau)
  lower <- f$covering_sets$lower
  data.frame(build = label, law = cl$law, model = cl$model, n = cl$n,
             rep = job$r, covered = holds(iv, q),
             calibrated_covered = holds(cal, q), eta = f$eta,
             eta_std = f$eta_std,
             max_lower = if (length(lower)) max(lower) else NA_real_,
             seconds = t, fallback = f$fallback)
}

res <- bench_run(nrow(cells) * reps, one, cores)
utils::write.csv(res, paste0(out, "-", label, ".csv"), row.names = FALSE)
cat(nrow(res), "rows written to", paste0(out, "-", label, ".csv"), "\n")
