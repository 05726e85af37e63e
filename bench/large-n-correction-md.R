# The table of bench/large-n-correction.md from the csv files of
# bench/large-n-correction.R:
#   Rscript bench/large-n-correction-md.R bench/large-n-correction-*.csv
files <- commandArgs(trailingOnly = TRUE)
res <- do.call(rbind, lapply(files, utils::read.csv))
conf <- 0.95
labels <- c(median = "median", q90 = "0.9-quantile",
            tol90 = "tolerance, content 0.9", pair = "pair (0.25, 0.75)")
cells <- unique(res[c("n", "model", "law")])
cells <- cells[order(cells$n, match(cells$model, names(labels)), cells$law), ]
fmt_cov <- function(v) {
  p <- mean(v)
  se <- sqrt(p * (1 - p) / length(v))
  sprintf("%.4f (%.4f)%s", p, se, if (p < conf - 2 * se) " low" else "")
}
lines <- c(paste0("| n | model | data | corrected coverage (SE) | ",
                  "uncorrected coverage (SE) | paired difference (SE) | ",
                  "working level: mean, share > conf, max | ",
                  "replaced (corr., uncorr.) | width ratio | ",
                  "seconds (corr., uncorr.) | reps |"),
           "|---:|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
for (i in seq_len(nrow(cells))) {
  c0 <- cells[i, ]
  s <- res[res$n == c0$n & res$model == c0$model & res$law == c0$law, ]
  a <- s[s$call == "corrected", ]
  b <- s[s$call == "uncorrected", ]
  a <- a[order(a$r), ]
  b <- b[order(b$r), ]
  stopifnot(identical(a$r, b$r))
  d <- as.numeric(a$covered) - as.numeric(b$covered)
  lines <- c(lines, sprintf(
    "| %s | %s | %s | %s | %s | %+.4f (%.4f) | %.4f, %.3f, %.3f | %.3f, %.3f | %.4f | %.3f, %.3f | %d |",
    format(c0$n, big.mark = ","), labels[[c0$model]], c0$law,
    fmt_cov(a$covered), fmt_cov(b$covered), mean(d),
    stats::sd(d) / sqrt(length(d)), mean(a$conf_work),
    mean(a$conf_work > conf + 1e-12), max(a$conf_work),
    mean(a$fallback != "none"), mean(b$fallback != "none"),
    mean(a$width) / mean(b$width), stats::median(a$seconds),
    stats::median(b$seconds), nrow(a)))
}
cat(lines, sep = "\n")
cat("\n")
for (n in sort(unique(res$n))) {
  s <- res[res$n == n, ]
  a <- s[s$call == "corrected", ]
  b <- s[s$call == "uncorrected", ]
  cat(sprintf(paste0("n = %s: corrected %.4f, uncorrected %.4f over %d ",
                     "replicates each; cells with the uncorrected coverage ",
                     "more than 2 SE below %.2f: %d of %d\n"),
              format(n, big.mark = ","), mean(a$covered), mean(b$covered),
              nrow(a), conf,
              sum(tapply(b$covered, paste(b$model, b$law), function(v) {
                p <- mean(v)
                p < conf - 2 * sqrt(p * (1 - p) / length(v))
              })), length(unique(paste(b$model, b$law)))))
}
cat("\n")
# the correction's effect pooled over the three laws, by size and model
for (n in sort(unique(res$n))) {
  for (m in names(labels)) {
    s <- res[res$n == n & res$model == m, ]
    if (!nrow(s)) next
    a <- s[s$call == "corrected", ]
    b <- s[s$call == "uncorrected", ]
    a <- a[order(a$law, a$r), ]
    b <- b[order(b$law, b$r), ]
    d <- as.numeric(a$covered) - as.numeric(b$covered)
    cat(sprintf(paste0("n = %s, %s: corrected minus uncorrected coverage ",
                       "%+.4f (SE %.4f) over %d paired replicates; time ",
                       "ratio corrected / uncorrected %.2f (medians)\n"),
                format(n, big.mark = ","), labels[[m]], mean(d),
                stats::sd(d) / sqrt(length(d)), length(d),
                stats::median(a$seconds) / stats::median(b$seconds)))
  }
}
