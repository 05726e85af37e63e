# Tolerance intervals (content 0.9, conf 0.9) at the defaults on shapes no
# other study uses: Cauchy, lognormal with sdlog 2, t with 1.5 degrees of
# freedom, the 4-SD normal mixture recorded to 0.1, and a U-shaped Beta
# without declared bounds; two-sided intervals and upper limits, n = 60 and
# 150, 400 data sets per cell, the classical interval on the same data sets.
# Content is scored against the population (the atoms at both ends counted
# for the recorded mixture). Prints one line per cell.
#
#   R_LIBS=<library> Rscript bench/tolerance-shapes.R [cores]
suppressPackageStartupMessages(library(pelmark))
args <- commandArgs(trailingOnly = TRUE)
cores <- if (length(args)) as.integer(args[1]) else 3L
pmix <- function(x) 0.5 * pnorm(x) + 0.5 * pnorm(x, 4)
cases <- list(
  list(name = "cauchy", r = function(n) rcauchy(n), p = pcauchy),
  list(name = "lnorm sd2", r = function(n) rlnorm(n, 0, 2), p = function(x) plnorm(x, 0, 2)),
  list(name = "mix4sd r0.1", r = function(n) round(rnorm(n, 4 * rbinom(n, 1, .5), 1), 1),
       p = function(x) pmix(floor(x * 10 + 0.5 + 1e-9) / 10 + 0.05), pm = function(x) pmix(ceiling(x * 10 - 0.5 - 1e-9) / 10 - 0.05)),
  list(name = "beta.5 nobounds", r = function(n) rbeta(n, .5, .5), p = function(x) pbeta(x, .5, .5)),
  list(name = "t1.5", r = function(n) rt(n, 1.5), p = function(x) pt(x, 1.5))
)
for (k in cases) for (n in c(60, 150)) for (side in c("two.sided", "upper")) {
  res <- do.call(rbind, parallel::mclapply(1:400, function(r) {
    set.seed(40270104 + r + 1000 * n); x <- k$r(n)
    set.seed(40270104 + r + 1000 * n + 7)
    f <- tryCatch(suppressWarnings(calibrate_tolerance(x, 0.9, conf = 0.9, side = side)), error = function(e) NULL)
    if (is.null(f)) return(c(NA, NA, NA, NA))
    cl <- classical_tolerance(x, 0.9, conf = 0.9, side = side)
    cont <- function(iv) { lo <- if (is.finite(iv[1])) (if (is.null(k$pm)) k$p(iv[1]) else k$pm(iv[1])) else 0
      k$p(iv[2]) - lo }
    c(cont(f$interval) >= 0.9, cont(c(cl[[1]], cl[[2]])) >= 0.9, f$fallback != "none", diff(f$interval) / (cl[[2]] - cl[[1]]))
  }, mc.cores = cores))
  ok <- !is.na(res[, 1]); p <- mean(res[ok, 1])
  cat(sprintf("%-16s n=%3d %-9s: default %.3f ± %.3f%s, classical %.3f, fallback %.2f, errors %d, len/cl %.2f\n", k$name, n, side, p,
      sqrt(p * (1 - p) / sum(ok)), if (p < 0.9 - 2 * 0.015) " LOW" else "", mean(res[ok, 2]), mean(res[ok, 3]), sum(!ok), median(res[ok, 4])))
}
