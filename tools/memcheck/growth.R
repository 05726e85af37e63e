# Memory growth over repeated calls: each scenario of scenarios.R 1000 times
# (interrupted calibrations 20 times) after a warm-up of 20 calls. Reports
# the R cells still in use after a full collection (Ncells: cons cells and
# other nodes, 56 bytes each; Vcells: vector data, 8 bytes each) and the
# growth of the process's resident set (VmRSS) over all calls and in each
# quarter of them.  R keeps the pages of a grown heap, so the resident set
# may step up once or twice and then stay flat; a leak grows it steadily.
# The check fails on any growth of R cells beyond measurement noise, or on a
# resident set that grows by more than 1 MB in each of the last three
# quarters.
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
  c0 <- cells()
  rss <- rss_kb()
  for (quarter in 1:4) {
    for (i in seq_len(n %/% 4)) fun()
    invisible(gc())
    rss <- c(rss, rss_kb())
  }
  c1 <- cells()
  c(calls = 4 * (n %/% 4), Ncells = c1[[1]] - c0[[1]], Vcells = c1[[2]] - c0[[2]],
    rss_kb = rss[5] - rss[1], rss_kb_steady = min(diff(rss)[2:4]))
}
set.seed(1)
scenarios <- c(value_scenarios, plain_scenarios, error_scenarios)
# a first round warms up the measurement itself (byte-compiling, caches)
invisible(measure(scenarios[[1]], 20L))
rows <- lapply(scenarios, measure, n = reps)
rows$interrupted_calibration <- measure(function() interrupted_calibration(0.05), 20L)
rows$interrupted_in_callback <- measure(function() interrupted_calibration(0.05, TRUE), 20L)
table <- do.call(rbind, rows)
options(width = 200)
print(table)
limit <- c(Ncells = 50, Vcells = 5000, rss_kb_steady = 1024)
worst <- apply(table[, names(limit)], 2, max)
cat(sprintf("largest growth: %d Ncells, %d Vcells; resident set %d kB in all, at most %d kB in each of the last three quarters\n",
            worst[["Ncells"]], worst[["Vcells"]], max(table[, "rss_kb"]),
            worst[["rss_kb_steady"]]))
quit(status = if (any(worst > limit)) 1L else 0L)
