# Time compute_two_sided_interval() on draw sets of growing size.
# Run from the package root: Rscript bench/interval.R
# Uses the installed package when it loads, otherwise the source file.
interval_fun <- tryCatch(
  getExportedValue("pelmark", "compute_two_sided_interval"),
  error = function(e) {
    env <- new.env()
    sys.source(file.path("R", "interval.R"), envir = env)
    env$compute_two_sided_interval
  }
)

set.seed(1)
reps <- 50L
for (n in c(1e3, 1e4, 1e5)) {
  q_lower <- rnorm(n)
  q_upper <- q_lower + exp(rnorm(n, sd = 0.5))
  secs <- system.time(
    for (i in seq_len(reps)) interval_fun(q_lower, q_upper, 0.95)
  )[["elapsed"]]
  cat(sprintf("n = %6d: %7.2f ms per call\n", as.integer(n), 1000 * secs / reps))
}
