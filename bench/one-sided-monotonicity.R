# Empirical check of the rule that decides how the covering sets of
# one-sided bounds are searched (exact_quantile_monotone(), side "upper" or
# "lower"): where the rule says "bracket", is every resample's covering set
# an interval (0, eta_b]? Run from the repository root with the package
# installed:
#   Rscript bench/one-sided-monotonicity.R
# Writes bench/one-sided-monotonicity.md.
#
# For every cell (side, level, conf, distribution, n) and each of `reps`
# data sets, B resamples are scanned with a fine grid (eta from 1e-4 to 1e5
# on the standardized scale, step factor 2^(1/4), bisection at every change)
# and bracketed as the calibration does when the rule allows it. Reported:
# the sets that are irregular (not starting at 0, or in several pieces), and
# the largest relative difference between the calibrated eta of the
# bracketing and of the fine scan on the same resamples. Targets: the exact
# posterior median at eta = 1 (quantile bounds) and the sample's order
# statistic (one-sided tolerance limits, "content" rows).
suppressPackageStartupMessages(library(pelmark))
ns <- asNamespace("pelmark")

reps <- as.integer(Sys.getenv("PELMARK_REPS", "10"))
B <- 100L
fine <- 2^(1 / 4)
range <- c(1e-4, 1e5)

gen <- list(
  normal = function(n) rnorm(n),
  exponential = function(n) rexp(n),
  t3_ties = function(n) round(rt(n, df = 3), 1)
)

cells <- expand.grid(side = c("upper", "lower"),
                     level = c(0.05, 0.1, 0.5, 0.9, 0.95),
                     target = c("posterior_median", "content"),
                     conf = c(0.9, 0.95), dist = names(gen),
                     n = c(30L, 200L), stringsAsFactors = FALSE)

run_cell <- function(side, level, target, conf, dist, n, seed) {
  tau <- if (target == "content") {
    ns$exact_levels("tolerance", NULL, level, side)
  } else level
  monotone <- ns$exact_quantile_monotone(tau, conf, side)
  irregular <- 0L
  eta_diff <- 0
  for (r in seq_len(reps)) {
    set.seed(seed + r)
    z <- ns$standardize(gen[[dist]](n))$z
    theta <- if (target == "content") {
      ns$content_order_target(z, tau, side)
    } else {
      ns$exact_quantile_target(z, tau, "posterior_median")
    }
    run <- function(step, scan) {
      set.seed(seed + 1000L + r)
      ns$exact_thresholds_quantile_cpp(z, tau, conf, B, theta, range, step,
                                       numeric(), scan, ns$side_code(side))
    }
    f <- run(fine, TRUE)
    irregular <- irregular + f$irregular
    if (monotone) {
      m <- run(4, FALSE)
      a <- f$eta
      b <- m$eta
      d <- if (identical(a, b)) 0 else if (is.na(a) || is.na(b)) Inf
           else abs(a - b) / a
      eta_diff <- max(eta_diff, d)
    }
  }
  data.frame(side = side, level = level, target = target, conf = conf,
             dist = dist, n = n, rule = if (monotone) "bracket" else "scan",
             irregular_sets = irregular, sets = reps * B,
             max_rel_diff_eta = if (monotone) eta_diff else NA_real_)
}

res <- do.call(rbind, lapply(seq_len(nrow(cells)), function(i) {
  with(cells[i, ], run_cell(side, level, target, conf, dist, n, 100L * i))
}))
out <- "bench/one-sided-monotonicity.md"
bracket <- res[res$rule == "bracket", ]
lines <- c(
  "# Covering sets of one-sided bounds",
  "",
  sprintf(paste0("Produced by `bench/one-sided-monotonicity.R` (%d data sets ",
                 "x %d resamples per cell, fine scan step 2^(1/4))."),
          reps, B),
  "",
  sprintf(paste0("Cells the rule brackets: %d; irregular sets there: %d of ",
                 "%d; largest relative difference of the calibrated eta ",
                 "(bracketing against fine scan): %s."),
          nrow(bracket), sum(bracket$irregular_sets), sum(bracket$sets),
          format(max(bracket$max_rel_diff_eta), digits = 3)),
  sprintf("Cells the rule scans: %d; irregular sets there: %d of %d.",
          sum(res$rule == "scan"), sum(res$irregular_sets[res$rule == "scan"]),
          sum(res$sets[res$rule == "scan"])),
  "",
  "| side | level | target | conf | data | n | rule | irregular sets | max rel. diff eta |",
  "|---|---|---|---|---|---|---|---|---|",
  sprintf("| %s | %s | %s | %s | %s | %d | %s | %d / %d | %s |", res$side,
          res$level, res$target, res$conf, res$dist, res$n, res$rule,
          res$irregular_sets, res$sets,
          ifelse(is.na(res$max_rel_diff_eta), "-",
                 format(res$max_rel_diff_eta, digits = 3))))
writeLines(lines, out)
cat(lines[1:8], sep = "\n")
