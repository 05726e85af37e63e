# How many inner resamples the level correction draws per outer resample
# (of n_inner = 200), for the median at conf 0.95 with 100 outer resamples:
# 10 data sets per population and size. Compiles
# bench/correction-inner-draws.cpp against the package's headers.
# Run from the package root: Rscript bench/correction-inner-draws.R
library(pelmark)
ns <- asNamespace("pelmark")
Sys.setenv(PKG_CPPFLAGS = paste0("-I", normalizePath("inst/include")),
           PKG_CXXFLAGS = "-ffp-contract=off")
Rcpp::sourceCpp("bench/correction-inner-draws.cpp", cacheDir = tempfile())
out <- c("# Inner resamples drawn per outer resample by the level correction", "",
         paste("Median, conf 0.95, 100 outer x 200 inner resamples; mean over 10 data",
               "sets (each the mean over its 100 outer resamples), and the range over",
               "the data sets. Produced by `Rscript bench/correction-inner-draws.R`."), "",
         "| data | n | mean | range |", "|---|---:|---:|---|")
for (d in c("normal", "exponential")) for (n in c(50, 200, 2000)) {
  r <- vapply(1:10, function(rep) {
    set.seed(rep)
    x <- if (d == "normal") rnorm(n) else rexp(n)
    z <- ns$standardize(x)$z
    th <- ns$exact_quantile_cpp(z, numeric(), 0.5, 1, 0.5, 0L)
    inner_per_outer(z, 0.5, 0.95, th, 100L, 200L, rep)
  }, 0)
  out <- c(out, sprintf("| %s | %d | %.1f | %.1f to %.1f |", d, n, mean(r),
                        min(r), max(r)))
}
writeLines(out, "bench/correction-inner-draws.md")
