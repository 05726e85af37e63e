# The content and the pair scores' covering decisions settled from part of
# their two windows (sure_cover(), through exact_sure_content_check_cpp()
# and exact_sure_pair_check_cpp()) against the full build's, on a resample
# of each data set scored against the data set: normal, chi-squared(1) and
# t(3) data at n = 200, 2000 and 20,000; contents 0.9, 0.99 and 0.6, and
# the pairs (0.25, 0.75), (0.05, 0.95) and (0.45, 0.55) against the data
# set's sample quantiles; 60 learning rates from 0.01 to 1000. Prints, per
# score, the decisions, how many were settled and how many of those differ.
#
#   R_LIBS=<library> Rscript bench/sure-two-laws-check.R
suppressPackageStartupMessages(library(pelmark))
ns <- asNamespace("pelmark")
count <- list(content = c(0, 0, 0), pair = c(0, 0, 0))
tally <- function(score, d, what) {
  bad <- sum(d$sure & d$decided != d$covers)
  if (bad > 0) cat("differs:", score, what, "\n")
  count[[score]] <<- count[[score]] + c(nrow(d), sum(d$sure), bad)
}
for (law in c("normal", "chisq1", "t3")) {
  for (n in c(200L, 2000L, 20000L)) {
    for (rep in 1:3) {
      set.seed(rep + 10 * n)
      x <- switch(law, normal = rnorm(n), chisq1 = rchisq(n, 1),
                  t3 = rt(n, 3))
      z <- (x - median(x)) / mad(x)
      eta <- exp(seq(log(0.01), log(1000), length.out = 60))
      for (lv in list(c(0.05, 0.95), c(0.005, 0.995), c(0.2, 0.8))) {
        w <- tabulate(sample.int(n, n, TRUE), n)
        d <- ns$exact_sure_content_check_cpp(z, as.numeric(w), lv[1], lv[2],
                                             0.95, z, eta)
        tally("content", d, paste(law, n, rep, lv))
      }
      for (lv in list(c(0.25, 0.75), c(0.05, 0.95), c(0.45, 0.55))) {
        w <- tabulate(sample.int(n, n, TRUE), n)
        ref <- stats::quantile(z, lv, names = FALSE)
        d <- ns$exact_sure_pair_check_cpp(z, as.numeric(w), lv[1], lv[2],
                                          0.95, ref[1], ref[2], eta)
        tally("pair", d, paste(law, n, rep, lv))
      }
    }
  }
}
for (score in names(count)) {
  cat(score, ": decisions", count[[score]][1], "settled", count[[score]][2],
      "differ", count[[score]][3], "\n")
}
