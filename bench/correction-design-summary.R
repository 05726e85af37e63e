# Summarises bench/correction-design.csv: per cell and variant, coverage of
# the true target with its binomial SE, median length and its ratio to the
# classical interval's on the same data sets, mean conf', the share of
# calibrations at the top working level, and the mean time.
#   Rscript bench/correction-design-summary.R [in.csv]
args <- commandArgs(trailingOnly = TRUE)
file <- if (length(args)) args[1] else "bench/correction-design.csv"
d <- read.csv(file)
cla <- d[d$variant == "classical", c("cell", "rep", "length")]
names(cla)[3] <- "classical_length"
d <- merge(d, cla, by = c("cell", "rep"))
cells <- unique(d$cell)
variants <- c("classical", "none", "A", "A2", "B")
out <- do.call(rbind, lapply(cells, function(cl) {
  do.call(rbind, lapply(variants, function(v) {
    s <- d[d$cell == cl & d$variant == v, ]
    if (!nrow(s)) return(NULL)
    k <- nrow(s)
    cov <- mean(s$covered)
    top <- if (v %in% c("A", "A2")) 1 else if (v == "B") 0.999 else NA
    data.frame(
      cell = cl, variant = v, reps = k,
      coverage = sprintf("%.3f ± %.3f", cov, sqrt(cov * (1 - cov) / k)),
      median_length = signif(stats::median(s$length), 3),
      length_ratio = round(stats::median(s$length / s$classical_length), 2),
      mean_conf_work = if (v == "classical") NA else round(mean(s$conf_work), 4),
      at_top = if (is.na(top)) NA else round(mean(s$conf_work >= top - 1e-9), 2),
      mean_time = round(mean(s$time), 3))
  }))
}))
print(out, row.names = FALSE)
invisible(out)
