# Empirical check of the covering sets of the exact calibration: is each
# resample's set of covering learning rates an interval (0, eta_b]? Run from
# the repository root with the package installed:
#   Rscript bench/exact-monotonicity.R
# Writes bench/exact-monotonicity.md (and .csv).
#
# For every cell (model, level, conf, distribution, n), `reps` data sets are
# drawn; on each, B resamples are scanned with a fine grid (eta from 1e-4 to
# 1e5 on the standardized scale, step factor 2^(1/4), bisection at every
# change) and with the default coarse grid (step 2). A set is "irregular"
# when it does not start at 0 or has more than one piece. The calibrated eta
# of the bracketing method (which takes every set to be (0, eta_b]) is
# compared with that of the fine scan on the same resamples.
suppressPackageStartupMessages(library(pelmark))
ns <- asNamespace("pelmark")

reps <- 10L
B <- 100L
fine <- 2^(1 / 4)
range <- c(1e-4, 1e5)

gen <- list(
  normal = function(n) rnorm(n),
  exponential = function(n) rexp(n),
  t3_ties = function(n) round(rt(n, df = 3), 1)
)

run_cell <- function(model, level, conf, dist, n, seed) {
  irregular_fine <- irregular_coarse <- pieces_differ <- 0L
  eta_diff <- 0
  not_from_zero <- 0L
  for (r in seq_len(reps)) {
    set.seed(seed + r)
    z <- ns$standardize(gen[[dist]](n))$z
    call <- function(step, scan) {
      set.seed(seed + 1000L + r)
      switch(model,
        quantile = ns$exact_thresholds_quantile_cpp(
          z, level, conf, B, ns$exact_quantile_target(z, level, "posterior_median"),
          range, step, numeric(), scan),
        tolerance = {
          tau <- ns$content_levels(level)
          ns$exact_thresholds_content_cpp(z, tau[1], tau[2], conf, B, range, step,
                                          numeric(), scan)
        },
        pair = {
          tau <- level
          ns$exact_thresholds_pair_cpp(z, tau[1], tau[2], conf, B,
                                       ns$exact_pair_target(z, tau), range, step,
                                       numeric(), scan)
        })
    }
    f <- call(fine, TRUE)
    c2 <- call(2, TRUE)
    m <- call(4, FALSE)
    irregular_fine <- irregular_fine + f$irregular
    irregular_coarse <- irregular_coarse + c2$irregular
    not_from_zero <- not_from_zero + sum(tapply(f$sets$lower, f$sets$resample, min) > 0)
    same <- nrow(f$sets) == nrow(c2$sets) &&
      isTRUE(all.equal(f$sets$lower, c2$sets$lower, tolerance = 1e-8)) &&
      isTRUE(all.equal(f$sets$upper, c2$sets$upper, tolerance = 1e-8))
    if (!same) pieces_differ <- pieces_differ + 1L
    d <- if (identical(m$eta, f$eta)) 0 else abs(log(m$eta / f$eta))
    eta_diff <- max(eta_diff, if (is.na(d)) Inf else d)
  }
  data.frame(model = model, level = paste(format(level), collapse = "/"),
             conf = conf, dist = dist, n = n, resamples = reps * B,
             irregular_fine = irregular_fine, not_from_zero = not_from_zero,
             irregular_coarse = irregular_coarse,
             datasets_coarse_differs = pieces_differ,
             max_log_eta_diff_bracketing = eta_diff)
}

cells <- list()
seed <- 1L
for (dist in names(gen)) for (n in c(10L, 30L, 200L)) {
  for (conf in c(0.9, 0.95)) for (tau in c(0.02, 0.05, 0.1, 0.25, 0.5, 0.75, 0.9, 0.95, 0.975, 0.99)) {
    cells[[length(cells) + 1L]] <- list("quantile", tau, conf, dist, n, seed <- seed + 7919L)
  }
  for (content in c(0.5, 0.9, 0.99)) {
    cells[[length(cells) + 1L]] <- list("tolerance", content, 0.9, dist, n, seed <- seed + 7919L)
  }
  for (tau in list(c(0.25, 0.75), c(0.1, 0.9), c(0.05, 0.5))) {
    cells[[length(cells) + 1L]] <- list("pair", tau, 0.9, dist, n, seed <- seed + 7919L)
  }
}
t0 <- Sys.time()
res <- do.call(rbind, lapply(cells, function(cl) {
  out <- do.call(run_cell, cl)
  message(paste(unlist(out), collapse = " "))
  out
}))
elapsed <- as.numeric(difftime(Sys.time(), t0, units = "mins"))
utils::write.csv(res, "bench/exact-monotonicity.csv", row.names = FALSE)

res$in_band <- NA
q <- res$model == "quantile"
tau_q <- as.numeric(res$level[q])
a <- (1 - res$conf[q]) / 2
res$in_band[q] <- (1 - tau_q) > a & (1 - tau_q) < 1 - a
fmt <- function(d) {
  c(paste("|", paste(names(d), collapse = " | "), "|"),
    paste("|", paste(rep("---", ncol(d)), collapse = " | "), "|"),
    apply(d, 1, function(r) paste("|", paste(trimws(format(r)), collapse = " | "), "|")))
}
irr <- res[res$irregular_fine > 0, ]
agg <- aggregate(cbind(resamples, irregular_fine, not_from_zero, irregular_coarse,
                       datasets_coarse_differs) ~ model + level + conf,
                 data = res, FUN = sum)
agg$max_log_eta_diff_bracketing <- aggregate(max_log_eta_diff_bracketing ~ model + level + conf,
                                             data = res, FUN = max)$max_log_eta_diff_bracketing
out <- c("# Exact calibration: are the covering sets intervals (0, eta_b]?", "",
  sprintf("Run %s, %.1f minutes; `Rscript bench/exact-monotonicity.R`.",
          format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), elapsed), "",
  paste0("Each cell: ", reps, " data sets x B = ", B, " resamples; distributions normal, ",
         "exponential and t3 rounded to 0.1 (ties); n = 10, 30, 200. Covering sets found ",
         "by the fine scan (eta 1e-4 .. 1e5 standardized, step 2^(1/4), bisection to 1e-10 ",
         "at every change). `irregular_fine`: sets that are not one interval starting at 0; ",
         "`not_from_zero`: resamples whose set does not reach down to the grid's bottom; ",
         "`irregular_coarse` the same count with the default scan step 2; ",
         "`datasets_coarse_differs`: data sets on which the coarse scan's sets differ from ",
         "the fine scan's; `max_log_eta_diff_bracketing`: largest |log| ratio of the ",
         "bracketing method's calibrated eta (every set taken as (0, eta_b]) to the fine ",
         "scan's."), "",
  "## By model and level (all distributions and n pooled)", "", fmt(agg), "",
  "## Cells with irregular sets", "",
  if (nrow(irr)) fmt(irr[, c("model", "level", "conf", "dist", "n", "resamples",
                             "irregular_fine", "not_from_zero",
                             "max_log_eta_diff_bracketing")]) else "None.",
  "", "Full table: bench/exact-monotonicity.csv.")
writeLines(out, "bench/exact-monotonicity.md")
