# The cells of bench/sure-cover.md where a build's one-sided tolerance
# limits cover less than nominal: the same data sets, regenerated from that
# script's seeds, under the classical upper tolerance limit and the exact
# order statistic x_(k), k the smallest with pbinom(k - 1, n, 0.9) >= 0.95,
# which holds the 0.9-quantile with probability at least 0.95 on any
# continuous law.
#
#   R_LIBS=<library> Rscript bench/sure-cover-check.R
suppressPackageStartupMessages(library(pelmark))
seed0 <- 20270106L  # sure-cover.R's default --seed
laws <- list(normal = list(r = function(n) rnorm(n), q = qnorm, id = 1L),
             chisq1 = list(r = function(n) rchisq(n, 1),
                           q = function(u) qchisq(u, 1), id = 2L),
             t3 = list(r = function(n) rt(n, 3), q = function(u) qt(u, 3),
                       id = 3L))
# the cells' ids there: law (1..3) + 3 (model - 1) + 9 (size - 1), the
# upper limit being model 3
for (size in 1:2) for (name in names(laws)) {
  law <- laws[[name]]
  n <- c(20000L, 100000L)[size]
  id <- law$id + 3L * 2L + 9L * (size - 1L)
  q <- law$q(0.9)
  k <- which(stats::pbinom(0:(n - 1), n, 0.9) >= 0.95)[1]
  hit <- matrix(NA, 300, 2)
  for (r in 1:300) {
    set.seed(seed0 + 10000L * id + r)
    x <- law$r(n)
    ct <- classical_tolerance(x, content = 0.9, conf = 0.95, side = "upper")
    hit[r, 1] <- q <= ct[[2]]
    hit[r, 2] <- q <= sort(x)[k]
  }
  cat(sprintf("%s n = %d: classical %.3f, order statistic %.3f\n", name, n,
              mean(hit[, 1]), mean(hit[, 2])))
}
