# Markdown table of bench/levels-study.csv: coverage ± SE of the corrected
# and uncorrected exact calibrations and of the classical interval, "low" /
# "high" when more than two SE from 0.9, and median lengths against the
# classical interval's.
d <- utils::read.csv("bench/levels-study.csv")
flag <- function(cov, se) ifelse(is.na(cov), "", ifelse(cov < 0.9 - 2 * se, " (low)",
                                 ifelse(cov > 0.9 + 2 * se, " (high)", "")))
f <- function(cov, se) ifelse(is.na(cov), "-", sprintf("%.3f ± %.3f%s", cov, se, flag(cov, se)))
cells <- unique(d$cell)
cat("| data | n | tau | corrected | uncorrected | classical (exact) | median length corr / uncorr / classical | seconds corr / uncorr |\n")
cat("|---|---|---|---|---|---|---|---|\n")
for (k in cells) {
  a <- d[d$cell == k & d$method == "corrected", ]
  b <- d[d$cell == k & d$method == "uncorrected", ]
  if (!is.na(a$error)) {
    cat(sprintf("| %s | %d | %s | refused: %s | | | | |\n", a$distribution, a$n, a$tau,
                sub("\\(no interval.*", "", a$error)))
    next
  }
  se_cl <- sqrt(a$classical_coverage * (1 - a$classical_coverage) / a$reps)
  cat(sprintf("| %s | %d | %s | %s | %s | %s (%.3f) | %.3f / %.3f / %.3f | %.0f / %.0f |\n",
              a$distribution, a$n, a$tau, f(a$coverage, a$se), f(b$coverage, b$se),
              f(a$classical_coverage, se_cl), a$classical_exact,
              a$median_length, b$median_length, a$classical_median_length,
              a$seconds, b$seconds))
}
cat(sprintf("\nFailed calibrations: %d; at the floor: %d.\n",
            sum(d$failed, na.rm = TRUE), sum(d$at_floor > 0, na.rm = TRUE)))
