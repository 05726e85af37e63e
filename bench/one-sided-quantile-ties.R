# One-sided bounds of a quantile on tied data, and the default's rule for
# quantiles on tied data (R/diagnostic.R, quantile_rule: the classical
# interval when at least ties_min observations equal the sample quantile
# x_(ceiling(n tau))), which so far holds for two-sided intervals only.
#
# Upper bounds, conf 0.9, on rounded normal data (step 0.5), tau 0.5 and
# 0.9, n = 30, 100 and 400, through coverage_study(): the default (exact,
# plain bootstrap, level corrected), the classical bound, and the number
# of observations tied with the sample quantile (a competitor on the same
# data sets). Two runs on different data sets (seed bases 20271600 and
# 20271700). The rule is applied replication by replication: where it
# fires, the replication takes the classical bound's verdict and distance.
# A competitor also calibrates the default again on each data set (its own
# resamples), applies the rule, and moves a bound the rule leaves on tied
# data up to the nearest observed value.
#   Rscript bench/one-sided-quantile-ties.R [reps]
# bench/one-sided-quantile-ties.md was run with the build of commit 103fd62,
# before the default applied the rule and the move to one-sided bounds
# itself; with later builds the default's column already has both.
# Writes bench/one-sided-quantile-ties.csv (one row per replication and
# method) and bench/one-sided-quantile-ties.md.
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 400L
suppressPackageStartupMessages(library(pelmark))
future::plan(future::sequential)
conf <- 0.9
ties_min <- asNamespace("pelmark")$quantile_rule$ties_min
out <- "bench/one-sided-quantile-ties.csv"
cells <- expand.grid(n = c(30L, 100L, 400L), tau = c(0.5, 0.9))
runs <- c(study = 20271600L, check = 20271700L)

# The default calibrated again on the same data set (its own resamples),
# then the rule, and where the rule leaves it on tied data, the bound moved
# up to the nearest observed value.
moved_upper <- function(tau) {
  function(x) {
    fit <- suppressWarnings(calibrate_quantile(x, tau, conf, side = "upper",
                                               fallback = "none"))
    u <- unname(fit$interval)[2]
    if (sum(x == sort(x)[ceiling(length(x) * tau)]) >= ties_min) {
      u <- unname(classical_quantile(x, tau, conf, side = "upper"))[2]
    } else if (anyDuplicated(x)) {
      above <- x[x >= u]
      if (length(above)) u <- min(above)
    }
    c(-Inf, u)
  }
}

tied_count <- function(tau) {
  function(x) {
    k <- sum(x == sort(x)[ceiling(length(x) * tau)])
    c(k, k)
  }
}

done <- if (file.exists(out)) unique(utils::read.csv(out)$cell) else character()
for (run in names(runs)) {
  for (i in seq_len(nrow(cells))) {
    cell <- cells[i, ]
    key <- sprintf("%s: rounded n=%d tau=%g", run, cell$n, cell$tau)
    if (key %in% done) next
    st <- coverage_study(n = cell$n, model = "quantile", tau = cell$tau,
                         conf = conf, side = "upper", distribution = "rounded",
                         reps = reps, seed = runs[[run]] + i,
                         competitors = list(tied = tied_count(cell$tau),
                                            moved = moved_upper(cell$tau)))
    r <- st$replicates
    res <- data.frame(cell = key, run = run, n = cell$n, tau = cell$tau,
                      replicate = r$replicate, method = r$method,
                      upper = r$upper, covered = r$covered, length = r$length,
                      error = r$error)
    utils::write.table(res, out, sep = ",", row.names = FALSE,
                       col.names = !file.exists(out), append = file.exists(out))
    message(key, " done")
  }
}

d <- utils::read.csv(out, stringsAsFactors = FALSE)
key <- c("cell", "run", "n", "tau", "replicate")
a <- d[d$method == "calibrated", c(key, "covered", "length")]
b <- d[d$method == "classical", c(key, "covered", "length")]
k <- d[d$method == "tied", c(key, "upper")]
mv <- d[d$method == "moved", c(key, "covered", "length")]
names(b)[6:7] <- c("covered_classical", "length_classical")
names(k)[6] <- "tied"
names(mv)[6:7] <- c("covered_moved", "length_moved")
r <- merge(merge(merge(a, b, by = key), k, by = key), mv, by = key)
fire <- r$tied >= ties_min
r$covered_rule <- ifelse(fire, r$covered_classical, r$covered)
r$length_rule <- ifelse(fire, r$length_classical, r$length)
r$fire <- fire
fmt <- function(p, n) {
  se <- sqrt(p * (1 - p) / n)
  sprintf("%.3f ± %.3f%s", p, se, ifelse(p < conf - 2 * se, " (low)", ""))
}
rows <- vapply(split(r, factor(r$cell, levels = unique(d$cell))), function(c) {
  m <- nrow(c)
  sprintf("| %s | %d | %g | %s | %s | %.2f | %s | %s | %.3g / %.3g / %.3g / %.3g |",
          c$run[1], c$n[1], c$tau[1], fmt(mean(c$covered), m),
          fmt(mean(c$covered_rule), m), mean(c$fire),
          fmt(mean(c$covered_moved), m),
          fmt(mean(c$covered_classical), m), stats::median(c$length),
          stats::median(c$length_rule), stats::median(c$length_moved),
          stats::median(c$length_classical))
}, "")
writeLines(c(
  "# One-sided quantile bounds on tied data", "",
  paste0("Upper bounds, conf 0.9, rounded normal data (mean 10, sd 2, step",
         " 0.5); ", reps, " replications per cell, two runs on different data",
         " sets. Produced by `Rscript bench/one-sided-quantile-ties.R`. The rule",
         " (ties_min = ", ties_min, ", the two-sided rule's) is applied",
         " replication by replication. \"(low)\": more than 2 SE below 0.9.",
         " Distance: median of the bound minus the true quantile. moved: the",
         " default calibrated again on the same data set (its own resamples),",
         " the rule applied, and a bound the rule leaves on tied data moved up",
         " to the nearest observed value."), "",
  "| run | n | tau | default, no rule | with the rule | fired | rule, then moved to an observed value | classical | median distance no rule / rule / moved / classical |",
  "|---|---:|---:|---|---|---:|---|---|---|",
  rows), "bench/one-sided-quantile-ties.md")
