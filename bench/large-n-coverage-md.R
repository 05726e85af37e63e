# The table of bench/large-n-coverage.md from the replicate rows that
# bench/large-n-coverage.R wrote for two builds on the same data:
#
#   Rscript bench/large-n-coverage-md.R bench/large-n-coverage-old.csv \
#     bench/large-n-coverage-new.csv
#
# Per cell and build: coverage with its standard error
# sqrt(c (1 - c) / reps), the share of replicates that returned the
# classical interval, and the mean width.
args <- commandArgs(trailingOnly = TRUE)
d <- do.call(rbind, lapply(args, utils::read.csv))
builds <- unique(d$build)
key <- unique(d[c("model", "law", "n")])
key <- key[order(match(key$model, c("median", "q90", "tol90")), key$law, key$n), ]
label <- c(median = "median", q90 = "0.9-quantile", tol90 = "tolerance, content 0.9")
cell <- function(b, k) {
  s <- d[d$build == b & d$model == k$model & d$law == k$law & d$n == k$n, ]
  c(cov = mean(s$covered), se = sqrt(mean(s$covered) * (1 - mean(s$covered)) / nrow(s)),
    classical = mean(s$classical), width = mean(s$width), reps = nrow(s))
}
head <- paste0("| model | data | n | ",
               paste(sprintf("%s coverage (SE) | %s classical | %s width", builds, builds,
                             builds), collapse = " | "), " | reps |")
rule <- paste0("|---|---|---:|", paste(rep("---:|---:|---:", length(builds)), collapse = "|"),
               "|---:|")
rows <- vapply(seq_len(nrow(key)), function(i) {
  k <- key[i, ]
  parts <- vapply(builds, function(b) {
    v <- cell(b, k)
    sprintf("%.4f (%.4f) | %.4f | %.4g", v[["cov"]], v[["se"]], v[["classical"]], v[["width"]])
  }, "")
  sprintf("| %s | %s | %s | %s | %d |", label[[k$model]], k$law, format(k$n, big.mark = ","),
          paste(parts, collapse = " | "), cell(builds[1], k)[["reps"]])
}, "")
cat(c(head, rule, rows), sep = "\n")
