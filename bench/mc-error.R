# The Monte Carlo error of the README's rivers examples: how far each limit
# moves over seeds, against the error the calibration estimates from its
# own resamples (fit$mc_sd), at the default resamples and at more.
#
# Usage: Rscript bench/mc-error.R [seeds] [prefix]
#   writes <prefix>.csv (one row per example, setting and seed) and
#   <prefix>.md (the table); defaults 30 and bench/mc-error.
library(pelmark)
args <- commandArgs(TRUE)
seeds <- if (length(args) >= 1L) as.integer(args[1L]) else 30L
prefix <- if (length(args) >= 2L) args[2L] else "bench/mc-error"

x <- datasets::rivers
examples <- list(
  median = function(control) calibrate_quantile(x, tau = 0.5, conf = 0.95,
                                                control = control),
  "0.9-quantile" = function(control) calibrate_quantile(x, tau = 0.9,
                                                        conf = 0.9,
                                                        control = control),
  tolerance = function(control) calibrate_tolerance(x, content = 0.9,
                                                    conf = 0.95,
                                                    control = control)
)
# resamples: B, n_outer, n_inner (the first row is the default)
settings <- rbind(c(1000, 100, 200), c(1000, 400, 200), c(2000, 1000, 200),
                  c(4000, 2000, 200))

rows <- list()
for (i in seq_len(nrow(settings))) {
  s <- settings[i, ]
  control <- exact_control(B = s[1], n_outer = s[2], n_inner = s[3])
  for (nm in names(examples)) for (seed in seq_len(seeds)) {
    set.seed(seed)
    t0 <- proc.time()[["elapsed"]]
    f <- examples[[nm]](control)
    el <- proc.time()[["elapsed"]] - t0
    rows[[length(rows) + 1L]] <- data.frame(
      example = nm, B = s[1], n_outer = s[2], n_inner = s[3], seed = seed,
      lower = f$interval[1], upper = f$interval[2],
      mc_lower = f$mc_sd[["lower"]], mc_upper = f$mc_sd[["upper"]],
      fallback = f$fallback, seconds = el)
  }
}
d <- do.call(rbind, rows)
write.csv(d, paste0(prefix, ".csv"), row.names = FALSE)

# The standard deviation over seeds, its standard error (normal theory:
# sd / sqrt(2 (seeds - 1))), and the mean of the estimates.
cell <- split(d, list(d$example, d$B, d$n_outer), drop = TRUE)
tab <- do.call(rbind, lapply(cell, function(e) {
  len <- mean(e$upper - e$lower)
  se <- function(v) sd(v) / sqrt(2 * (nrow(e) - 1))
  data.frame(
    example = e$example[1],
    resamples = sprintf("%d, %d x %d", e$B[1], e$n_outer[1], e$n_inner[1]),
    length = sprintf("%.0f", len),
    lower = sprintf("%.2f ± %.2f / %.2f", sd(e$lower), se(e$lower),
                    mean(e$mc_lower)),
    upper = sprintf("%.2f ± %.2f / %.2f", sd(e$upper), se(e$upper),
                    mean(e$mc_upper)),
    share = sprintf("%.1f%%, %.1f%%", 100 * sd(e$lower) / len,
                    100 * sd(e$upper) / len),
    seconds = sprintf("%.3f", median(e$seconds)),
    fallbacks = sum(e$fallback != "none"))
}))
tab <- tab[order(match(tab$example, names(examples)),
                 as.integer(sub(",.*", "", tab$resamples))), ]
names(tab) <- c("example", "B, outer x inner", "mean length",
                "lower: sd over seeds ± se / mean estimate",
                "upper: sd over seeds ± se / mean estimate",
                "sd / length (lower, upper)", "median s per call",
                "fallbacks")
md <- c(
  "# Monte Carlo error of the rivers examples",
  "",
  sprintf(paste0("`Rscript bench/mc-error.R %d %s` on pelmark %s, %s. ",
                 "Seeds 1 to %d for each example and setting; the ",
                 "standard deviation of each limit over the seeds (with ",
                 "its standard error) beside the mean of the estimates ",
                 "the calibrations printed (`fit$mc_sd`)."),
          seeds, prefix, as.character(utils::packageVersion("pelmark")),
          format(Sys.Date()), seeds),
  "",
  paste("|", paste(names(tab), collapse = " | "), "|"),
  paste("|", paste(rep("---", ncol(tab)), collapse = " | "), "|"),
  apply(tab, 1L, function(r) paste("|", paste(r, collapse = " | "), "|")),
  "",
  "Times are wall-clock seconds on a shared machine: compare them within",
  "this run only."
)
writeLines(md, paste0(prefix, ".md"))
cat(md, sep = "\n")
