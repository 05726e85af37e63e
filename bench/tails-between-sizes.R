# Tolerance intervals (content 0.9, conf 0.9) at the calibrate_tolerance()
# defaults on t3, t2 and normal data at sizes between the tails study's
# n = 38 and n = 60, where a check at n = 40 was low on t3 data.
#
#   Rscript bench/tails-between-sizes.R [--reps=400] [--build=<commit>]
#                                       [--out=bench/tails-between-sizes.md]
#
# Per cell: coverage of the true content with its standard error (low:
# more than 2 SE at conf below conf), the share of data sets where the
# default's rule took the classical interval, the coverage of those and of
# the calibrated intervals the rule left, and the classical interval's
# coverage on the same data sets. Writes `out`.
args <- commandArgs(trailingOnly = TRUE)
reps <- as.integer(sub("^--reps=", "", c(grep("^--reps=", args, value = TRUE), "--reps=400")[1]))
build <- sub("^--build=", "", c(grep("^--build=", args, value = TRUE), "--build=?")[1])
out <- sub("^--out=", "", c(grep("^--out=", args, value = TRUE),
                            "--out=bench/tails-between-sizes.md")[1])
suppressPackageStartupMessages(library(pelmark))
conf <- 0.9
content <- 0.9
populations <- list(
  t3 = list(r = function(n) stats::rt(n, 3), p = function(x) stats::pt(x, 3)),
  t2 = list(r = function(n) stats::rt(n, 2), p = function(x) stats::pt(x, 2)),
  normal = list(r = stats::rnorm, p = stats::pnorm)
)
cells <- rbind(
  data.frame(population = "t3", n = c(40L, 45L, 50L, 55L)),
  data.frame(population = "t2", n = c(40L, 50L)),
  data.frame(population = "normal", n = c(40L, 50L))
)
holds <- function(pop, iv) pop$p(iv[2]) - pop$p(iv[1]) >= content
se <- function(p, k) sqrt(p * (1 - p) / k)
lines <- c("# Tolerance intervals between the tails study's sizes", "",
           sprintf("Produced by `Rscript bench/tails-between-sizes.R --reps=%d --build=%s --out=%s` on %s, with the build of commit %s.",
                   reps, build, out, format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), build), "",
           paste("calibrate_tolerance() at its defaults, content 0.9, conf 0.9; data",
                 "sets from seed 20261219 + 1000 i + r (cell i, replication r), each",
                 "call after set.seed(r). Low (bold): more than 2 SE at conf below",
                 "conf. `fired`: share where the default's rule returned the classical",
                 "interval; `classical, where fired` and `calibrated, where not`: the",
                 "coverage of those two groups; `classical`: the classical interval on",
                 "every data set."), "",
           "| population | n | reps | default | fired | classical, where fired | calibrated, where not | classical |",
           "|---|---:|---:|---|---:|---:|---:|---|")
for (i in seq_len(nrow(cells))) {
  pop <- populations[[cells$population[i]]]
  n <- cells$n[i]
  d <- t(vapply(seq_len(reps), function(r) {
    set.seed(20261219 + 1000 * i + r)
    x <- pop$r(n)
    set.seed(r)
    fit <- suppressWarnings(calibrate_tolerance(x, content = content, conf = conf))
    cla <- classical_tolerance(x, content = content, conf = conf)
    c(covered = holds(pop, fit$interval),
      fired = identical(fit$fallback, "classical"),
      classical = holds(pop, cla))
  }, c(covered = 0, fired = 0, classical = 0)))
  k <- nrow(d)
  p <- mean(d[, "covered"])
  pc <- mean(d[, "classical"])
  fired <- d[, "fired"] == 1
  low <- p < conf - 2 * sqrt(conf * (1 - conf) / k)
  lines <- c(lines, sprintf("| %s | %d | %d | %s%.3f ± %.3f%s | %.2f | %s | %s | %.3f ± %.3f |",
                            cells$population[i], n, k, if (low) "**" else "", p, se(p, k),
                            if (low) "**" else "", mean(fired),
                            if (any(fired)) sprintf("%.3f", mean(d[fired, "covered"])) else "-",
                            if (any(!fired)) sprintf("%.3f", mean(d[!fired, "covered"])) else "-",
                            pc, se(pc, k)))
  message(tail(lines, 1))
}
writeLines(lines, out)
