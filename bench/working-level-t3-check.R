# The two low cells of bench/working-level-by-n.md (t(3) data, the
# 0.9-quantile, n = 10^5 and 10^6): the same data sets, regenerated from
# that script's seeds, under the classical interval and the exact
# order-statistic interval [x_(k1), x_(k2 + 1)], k = qbinom(c(0.025, 0.975),
# n, 0.9), whose coverage is at least 0.95 on any continuous law.
#
#   R_LIBS=<library> Rscript bench/working-level-t3-check.R
suppressPackageStartupMessages(library(pelmark))
seed0 <- 20270104L  # working-level-by-n.R's default --seed
q <- qt(0.9, 3)
# the cells' ids there: population t3 (3 of 3), model q0.9 (2 of 3), n
# 10^5 and 10^6 (3 and 4 of 4)
for (cell in list(list(id = 24L, n = 1e5, reps = 200L),
                  list(id = 33L, n = 1e6, reps = 100L))) {
  hit <- matrix(NA, cell$reps, 2, dimnames = list(NULL, c("classical", "order")))
  for (r in seq_len(cell$reps)) {
    set.seed(seed0 + 10000L * cell$id + r)
    x <- rt(cell$n, 3)
    ci <- classical_quantile(x, 0.9, 0.95)
    hit[r, "classical"] <- ci[[1]] <= q && q <= ci[[2]]
    s <- sort(x)
    k <- stats::qbinom(c(0.025, 0.975), cell$n, 0.9)
    hit[r, "order"] <- s[k[1]] <= q && q <= s[k[2] + 1]
  }
  cat(sprintf("n = %d (%d data sets): classical %.3f, order statistics %.3f\n",
              as.integer(cell$n), cell$reps, mean(hit[, 1]), mean(hit[, 2])))
}
