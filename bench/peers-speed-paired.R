# The default calibrations at n = 10^6 with two builds, in alternating
# processes, on the data of bench/peers-speed.R (chi-squared(1), set.seed(n)):
# on a shared machine whose speed drifts by a factor 2 within minutes, runs
# made minutes apart cannot compare two builds; turns of one process each
# can. Run pinned, from the repository root:
#
#   taskset -c 1 Rscript bench/peers-speed-paired.R --old=<library> --new=<library> [--rounds=2]
#
# Each process makes one call (after a call on 50 values, which loads the
# package's functions) and prints its elapsed seconds, its peak resident
# memory and the calibrated eta; the two builds must give the same eta.
args <- commandArgs(trailingOnly = TRUE)
opt <- function(name, default = NULL) {
  hit <- grep(paste0("^--", name, "="), args, value = TRUE)
  if (length(hit)) sub(paste0("^--", name, "="), "", hit[1]) else default
}
cells <- list(quantile = function(x) pelmark::calibrate_quantile(x),
              tolerance = function(x) pelmark::calibrate_tolerance(x),
              pair = function(x) pelmark::calibrate_pair(x))

if (!is.null(opt("cell"))) {
  .libPaths(c(opt("lib"), .libPaths()))
  f <- cells[[opt("cell")]]
  set.seed(1)
  invisible(suppressWarnings(f(rchisq(50, 1))))
  n <- 1000000L
  set.seed(n)
  x <- rchisq(n, df = 1)
  set.seed(1)
  t <- system.time(fit <- suppressWarnings(f(x)))[["elapsed"]]
  st <- readLines("/proc/self/status")
  peak <- as.numeric(sub("^VmHWM:\\s+([0-9]+) kB$", "\\1", grep("^VmHWM", st, value = TRUE))) / 1024
  cat(sprintf("%.3f,%.1f,%.17g\n", t, peak, fit$eta_std))
  quit(save = "no")
}

libs <- c(old = opt("old"), new = opt("new"))
rounds <- as.integer(opt("rounds", "2"))
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
rscript <- file.path(R.home("bin"), "Rscript")
rows <- list()
for (r in seq_len(rounds)) {
  for (cell in names(cells)) {
    builds <- if (r %% 2 == 1) c("old", "new") else c("new", "old")
    for (b in builds) {
      out <- system2(rscript, c(shQuote(script), paste0("--cell=", cell), paste0("--lib=", libs[[b]])),
                     stdout = TRUE, stderr = FALSE)
      v <- strsplit(utils::tail(out, 1), ",")[[1]]
      rows[[length(rows) + 1L]] <- data.frame(round = r, cell = cell, build = b,
                                              seconds = as.numeric(v[1]), peak_mb = as.numeric(v[2]),
                                              eta = v[3])
      cat(sprintf("round %d %-9s %s: %s s, %s MB, eta %s\n", r, cell, b, v[1], v[2], v[3]))
    }
  }
}
res <- do.call(rbind, rows)
cat("\n| model | old s | new s | old / new | old MB | new MB | same eta |\n|---|---:|---:|---:|---:|---:|---|\n")
for (cell in names(cells)) {
  o <- res[res$cell == cell & res$build == "old", ]
  w <- res[res$cell == cell & res$build == "new", ]
  cat(sprintf("| %s | %s | %s | %s | %.0f | %.0f | %s |\n", cell,
              paste(sprintf("%.2f", o$seconds), collapse = ", "),
              paste(sprintf("%.2f", w$seconds), collapse = ", "),
              paste(sprintf("%.2f", o$seconds / w$seconds), collapse = ", "),
              max(o$peak_mb), max(w$peak_mb), identical(unique(o$eta), unique(w$eta))))
}
