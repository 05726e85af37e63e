# The content score's covering decisions settled from part of its two
# windows (ContentScore::sure_cover(), through exact_sure_content_check_cpp())
# against the full build's, on a resample of each data set scored against
# the data set: normal, chi-squared(1) and t(3) data at n = 200, 2000 and
# 20,000, contents 0.9, 0.99 and 0.6, 60 learning rates from 0.01 to 1000.
# Prints the decisions, how many were settled and how many of those differ.
#
#   R_LIBS=<library> Rscript bench/sure-content-check.R
suppressPackageStartupMessages(library(pelmark))
ns <- asNamespace("pelmark")
tot <- 0
sure <- 0
wrong <- 0
for (law in c("normal", "chisq1", "t3")) {
  for (n in c(200L, 2000L, 20000L)) {
    for (rep in 1:3) {
      set.seed(rep + 10 * n)
      x <- switch(law, normal = rnorm(n), chisq1 = rchisq(n, 1),
                  t3 = rt(n, 3))
      z <- (x - median(x)) / mad(x)
      for (lv in list(c(0.05, 0.95), c(0.005, 0.995), c(0.2, 0.8))) {
        w <- tabulate(sample.int(n, n, TRUE), n)
        eta <- exp(seq(log(0.01), log(1000), length.out = 60))
        d <- ns$exact_sure_content_check_cpp(z, as.numeric(w), lv[1], lv[2],
                                             0.95, z, eta)
        tot <- tot + nrow(d)
        sure <- sure + sum(d$sure)
        bad <- sum(d$sure & d$decided != d$covers)
        wrong <- wrong + bad
        if (bad > 0) cat("differs:", law, n, rep, lv, "\n")
      }
    }
  }
}
cat("decisions", tot, "settled", sure, "differ", wrong, "\n")
