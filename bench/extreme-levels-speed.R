# Speed of the default exact calibrations at extreme levels against the
# median, with two builds, on chi-squared(1) data (set.seed(n)): for n =
# 1000, 10^4 and 10^5, calibrate_quantile() at tau 0.5, 0.9 and 0.99 and
# calibrate_tolerance() at content 0.9 and 0.99, each call in its own
# process, pinned to one core, the two builds' processes in turns (the
# machine's speed drifts within minutes, so each ratio to the median is of
# calls made in the same run, minutes apart at most). Run from the
# repository root:
#
#   Rscript bench/extreme-levels-speed.R --old=<library> --new=<library> \
#     [--core=1] [--sizes=1000,10000,100000] [--out=bench/extreme-levels-speed]
#
# Each process makes one call (after a call of the same model on 50 values,
# which loads the package's functions) and prints its elapsed seconds and the calibrated
# eta; the table says whether the two builds gave the same eta (else by how
# much it moved, relative to the earlier build's). Writes
# <out>.csv and <out>.md.
args <- commandArgs(trailingOnly = TRUE)
opt <- function(name, default = NULL) {
  hit <- grep(paste0("^--", name, "="), args, value = TRUE)
  if (length(hit)) sub(paste0("^--", name, "="), "", hit[1]) else default
}
cells <- list(
  "tau 0.5" = function(x) pelmark::calibrate_quantile(x, tau = 0.5),
  "tau 0.9" = function(x) pelmark::calibrate_quantile(x, tau = 0.9),
  "tau 0.99" = function(x) pelmark::calibrate_quantile(x, tau = 0.99),
  "content 0.9" = function(x) pelmark::calibrate_tolerance(x, content = 0.9),
  "content 0.99" = function(x) pelmark::calibrate_tolerance(x, content = 0.99)
)

if (!is.null(opt("cell"))) {
  .libPaths(c(opt("lib"), .libPaths()))
  f <- cells[[opt("cell")]]
  # load the functions by a call of the same model on 50 values (median or
  # content 0.9: the extreme levels need larger samples)
  warm <- if (startsWith(opt("cell"), "tau")) pelmark::calibrate_quantile else
    pelmark::calibrate_tolerance
  set.seed(1)
  invisible(suppressWarnings(warm(rchisq(50, 1))))
  n <- as.integer(opt("n"))
  set.seed(n)
  x <- rchisq(n, df = 1)
  set.seed(1)
  t <- system.time(fit <- suppressWarnings(f(x)))[["elapsed"]]
  cat(sprintf("%.3f,%.17g\n", t, fit$eta_std))
  quit(save = "no")
}

libs <- c(before = opt("old"), after = opt("new"))
stopifnot(!anyNA(libs), length(libs) == 2L)
core <- opt("core", "1")
sizes <- as.integer(strsplit(opt("sizes", "1000,10000,100000"), ",")[[1]])
out <- opt("out", "bench/extreme-levels-speed")
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
rscript <- file.path(R.home("bin"), "Rscript")

run_cell <- function(lib, cell, n) {
  line <- system2("taskset", c("-c", core, rscript, script,
                               paste0("--cell=", shQuote(cell)),
                               paste0("--lib=", lib), paste0("--n=", n)),
                  stdout = TRUE)
  v <- as.numeric(strsplit(tail(line, 1), ",")[[1]])
  data.frame(seconds = v[1], eta_std = v[2])
}

rows <- list()
for (n in sizes) {
  for (cell in names(cells)) {
    for (build in names(libs)) {
      r <- run_cell(libs[[build]], cell, n)
      rows[[length(rows) + 1L]] <- data.frame(n = n, call = cell, build = build, r)
      cat(sprintf("%s n=%d %s: %.3f s (eta_std %.6g)\n", build, n, cell,
                  r$seconds, r$eta_std))
    }
  }
}
res <- do.call(rbind, rows)
utils::write.csv(res, paste0(out, ".csv"), row.names = FALSE)

ratio_to_median <- function(d) {
  med <- d$seconds[d$call == "tau 0.5"]
  d$seconds / med
}
tab <- NULL
for (n in sizes) {
  d <- res[res$n == n, ]
  b <- d[d$build == "before", ]
  a <- d[d$build == "after", ]
  tab <- rbind(tab, data.frame(
    n = n, call = b$call, before_s = b$seconds,
    before_ratio = ratio_to_median(b), after_s = a$seconds,
    after_ratio = ratio_to_median(a), speedup = b$seconds / a$seconds,
    same_eta = b$eta_std == a$eta_std,
    eta_change = abs(a$eta_std - b$eta_std) / b$eta_std))
}
fmt <- function(v, d) formatC(v, format = "f", digits = d)
commit <- tryCatch(system2("git", c("rev-parse", "--short", "HEAD"), stdout = TRUE),
                   error = function(e) "?")
md <- c(
  "# Extreme levels: speed against the median, before and after",
  "",
  sprintf("`Rscript bench/extreme-levels-speed.R --old=<main> --new=<branch> --core=%s` (tree at %s; %s).",
          core, commit, format(Sys.time(), "%Y-%m-%d %H:%M %Z")),
  "Default exact calibrations (B = 1000, level correction 100 x 200) on chi-squared(1)",
  "data drawn after set.seed(n); one process per call, pinned to one core, the two builds",
  "in turns. Ratio: seconds over the median's (tau 0.5) of the same build at the same n,",
  "in this run. Target: tau 0.99 and content 0.99 within 3 times the median.",
  "",
  "| n | call | before s | before / median | after s | after / median | speed-up | same eta |",
  "|---:|---|---:|---:|---:|---:|---:|---|",
  sprintf("| %d | %s | %s | %s | %s | %s | %s | %s |", tab$n, tab$call,
          fmt(tab$before_s, 2), fmt(tab$before_ratio, 1), fmt(tab$after_s, 2),
          fmt(tab$after_ratio, 1), fmt(tab$speedup, 1),
          ifelse(tab$same_eta, "yes",
                 sprintf("no (%.1g relative)", tab$eta_change))))
writeLines(md, paste0(out, ".md"))
cat(md, sep = "\n")
