# Memory growth over repeated calls: each scenario of scenarios.R 1000 times
# (interrupted calibrations 20 times) after a warm-up of 20 calls. Reports
# the R cells still in use after a full collection (Ncells: cons cells and
# other nodes, 56 bytes each; Vcells: vector data, 8 bytes each) and the
# growth of the process's resident set (VmRSS) over all calls and over the
# second half of them.  R keeps the pages of a grown heap, so the resident
# set may step up once and then stay flat; a leak grows it in both halves.
# The check fails on any growth of R cells beyond measurement noise, or on a
# resident set still growing by 4 MB in the second half.
library(pelmark)
source("tools/memcheck/scenarios.R")
reps <- as.integer(Sys.getenv("PELMARK_GROWTH_REPS", "1000"))
rss_kb <- function() {
  line <- grep("^VmRSS:", readLines("/proc/self/status"), value = TRUE)
  as.numeric(strsplit(trimws(sub("VmRSS:", "", line)), " +")[[1]][1])
}
cells <- function() {
  g <- gc(full = TRUE)
  c(g["Ncells", "used"], g["Vcells", "used"])
}
measure <- function(fun, n) {
  for (i in 1:20) fun()
  c0 <- cells(); r0 <- rss_kb()
  for (i in seq_len(n %/% 2)) fun()
  invisible(gc()); r_half <- rss_kb()
  for (i in seq_len(n - n %/% 2)) fun()
  c1 <- cells(); r1 <- rss_kb()
  c(calls = n, Ncells = c1[[1]] - c0[[1]], Vcells = c1[[2]] - c0[[2]],
    rss_kb = r1 - r0, rss_kb_2nd_half = r1 - r_half)
}
set.seed(1)
scenarios <- c(value_scenarios, error_scenarios)
# a first round warms up the measurement itself (byte-compiling, caches)
invisible(measure(scenarios[[1]], 20L))
rows <- lapply(scenarios, measure, n = reps)
rows$interrupted_calibration <- measure(function() interrupted_calibration(0.05), 20L)
rows$interrupted_in_callback <- measure(function() interrupted_calibration(0.05, TRUE), 20L)
table <- do.call(rbind, rows)
print(table)
limit <- c(Ncells = 50, Vcells = 5000, rss_kb_2nd_half = 4096)
worst <- apply(table[, names(limit)], 2, max)
cat(sprintf("largest growth: %d Ncells, %d Vcells, %d kB resident in a second half (%d kB in all)\n",
            worst[["Ncells"]], worst[["Vcells"]], worst[["rss_kb_2nd_half"]],
            max(table[, "rss_kb"])))
quit(status = if (any(worst > limit)) 1L else 0L)
