# Speed and peak memory of pelmark's default calibrations and classical
# intervals beside the classical peers, on the same data, at n = 10^2 ..
# 10^6. Run from the repository root with the package installed:
#
#   taskset -c 1 Rscript bench/peers-speed.R [--label=<text>] [--out=<file>]
#
# Pinned to one core (the machine's two cores have run the same calibration
# at speeds 1.45 times apart, see bench/exact-speed.md), so every cell runs
# on the same core; the script records the cores it ran on.
#
# The peers are installed by the script when missing (install.packages()
# with the default repository into the first library); they are used here
# only and are listed in neither DESCRIPTION nor the README. `tolerance`
# needs, through its dependencies, the system's libcurl headers:
#   apt-get update && apt-get install -y libcurl4-openssl-dev
# (run as root before the first run; the script stops with that hint when
# the headers are missing and `tolerance` is not installed).
#
# Every call runs in its own Rscript process (this script in child mode),
# so that the process's peak resident memory (VmHWM of /proc/self/status)
# is that call's, R and the data included (read after the first call);
# `base MB` is the VmHWM after the data are made and the packages loaded. Data: chi-squared(1), set.seed(n)
# (the issue's extreme-level cells were measured on such data). Time: the
# elapsed seconds of the first call in its process (pelmark's lazy-loaded
# functions included); when that took under 2 s, the median of three more
# calls (set.seed(1) before each) replaces it, and under 0.05 s the mean of
# as many more as fill half a second. A call that stops with an error (a
# sample too small for the level) is marked "error" with its message. A cell whose time, predicted
# from the cell at the previous n times 10 (times 12 from n = 10^5 on), would
# pass 60 s is skipped and marked so. Writes bench/peers-speed.md (or
# --out) and the raw rows to the same name with .csv.
args <- commandArgs(trailingOnly = TRUE)
opt <- function(name, default = NULL) {
  hit <- grep(paste0("^--", name, "="), args, value = TRUE)
  if (length(hit)) sub(paste0("^--", name, "="), "", hit[1]) else default
}

peers <- c("EnvStats", "tolerance", "DescTools", "confintr")

# What each cell calls on x; `level` is tau or the content.
calls <- list(
  pelmark_calibrate = list(
    quantile = function(x, level) pelmark::calibrate_quantile(x, tau = level),
    tolerance = function(x, level) pelmark::calibrate_tolerance(x, content = level),
    pair = function(x, level) pelmark::calibrate_pair(x)),
  pelmark_classical = list(
    quantile = function(x, level) pelmark::classical_quantile(x, tau = level),
    tolerance = function(x, level) pelmark::classical_tolerance(x, content = level),
    pair = function(x, level) pelmark::classical_pair(x)),
  EnvStats = list(
    quantile = function(x, level) EnvStats::eqnpar(x, p = level, ci = TRUE,
                                                   ci.method = "interpolate"),
    tolerance = function(x, level) EnvStats::tolIntNpar(x, coverage = level)),
  tolerance = list(
    tolerance = function(x, level) tolerance::nptol.int(x, alpha = 0.05, P = level,
                                                        side = 2)),
  DescTools = list(
    quantile = function(x, level) DescTools::QuantileCI(x, probs = level)),
  confintr = list(
    quantile = function(x, level) confintr::ci_quantile(x, q = level))
)

peak_mb <- function() {
  st <- readLines("/proc/self/status")
  as.numeric(sub("^VmHWM:\\s+([0-9]+) kB$", "\\1",
                 grep("^VmHWM", st, value = TRUE))) / 1024
}

# Child mode: one cell, printed as "seconds,base MB,peak MB,calls timed".
if (!is.null(opt("cell"))) {
  cell <- strsplit(opt("cell"), ":", fixed = TRUE)[[1]]
  who <- cell[1]; model <- cell[2]; level <- as.numeric(cell[3])
  n <- as.integer(cell[4])
  pkg <- if (startsWith(who, "pelmark")) "pelmark" else who
  suppressPackageStartupMessages(loadNamespace(pkg))
  f <- calls[[who]][[model]]
  set.seed(n)
  x <- rchisq(n, df = 1)
  base <- peak_mb()
  one <- function() {
    set.seed(1)
    system.time(suppressWarnings(suppressMessages(f(x, level))))[["elapsed"]]
  }
  t <- tryCatch(one(), error = function(e) {
    cat(sprintf("error: %s\n", gsub("[\r\n]+", " ", conditionMessage(e))))
    quit(save = "no")
  })
  # the peak of the first call: repeated calls leave garbage behind them
  peak <- peak_mb()
  k <- 1L
  if (t < 0.05) {
    # fast calls: as many as fill half a second, timed together (without
    # system.time(), whose gc() before each call would be timed too)
    start <- proc.time()[["elapsed"]]
    k <- 0L
    repeat {
      set.seed(1)
      suppressWarnings(suppressMessages(f(x, level)))
      k <- k + 1L
      spent <- proc.time()[["elapsed"]] - start
      if (spent >= 0.5 || k >= 2000L) break
    }
    t <- spent / k
  } else if (t < 2) {
    t <- stats::median(c(one(), one(), one()))
    k <- 3L
  }
  cat(sprintf("%.6f,%.1f,%.1f,%d\n", t, base, peak, k))
  quit(save = "no")
}

# Install the missing peers.
missing <- peers[!vapply(peers, requireNamespace, TRUE, quietly = TRUE)]
if (length(missing)) {
  if ("tolerance" %in% missing && !file.exists("/usr/include/x86_64-linux-gnu/curl/curl.h") &&
      !file.exists("/usr/include/curl/curl.h")) {
    stop("`tolerance` needs libcurl's headers: apt-get update && ",
         "apt-get install -y libcurl4-openssl-dev")
  }
  utils::install.packages(missing)
  missing <- peers[!vapply(peers, requireNamespace, TRUE, quietly = TRUE)]
  if (length(missing)) stop("could not install: ", paste(missing, collapse = ", "))
}

cells <- rbind(
  expand.grid(who = c("pelmark_calibrate", "pelmark_classical", "EnvStats",
                      "DescTools", "confintr"),
              model = "quantile", level = c(0.5, 0.9, 0.99),
              stringsAsFactors = FALSE),
  expand.grid(who = c("pelmark_calibrate", "pelmark_classical", "EnvStats",
                      "tolerance"),
              model = "tolerance", level = c(0.9, 0.99),
              stringsAsFactors = FALSE),
  expand.grid(who = c("pelmark_calibrate", "pelmark_classical"),
              model = "pair", level = 0.25, stringsAsFactors = FALSE))
sizes <- c(100L, 1000L, 10000L, 100000L, 1000000L)

script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
rscript <- file.path(R.home("bin"), "Rscript")
started <- Sys.time()
load_start <- paste(readLines("/proc/loadavg", warn = FALSE), collapse = " ")
cores <- sub("^Cpus_allowed_list:\\s+", "",
             grep("^Cpus_allowed_list", readLines("/proc/self/status"), value = TRUE))
rows <- list()
for (i in seq_len(nrow(cells))) {
  cl <- cells[i, ]
  prev <- NA_real_
  for (n in sizes) {
    predicted <- if (is.na(prev)) 0 else prev * (if (n >= 100000L) 12 else 10)
    row <- data.frame(who = cl$who, model = cl$model, level = cl$level, n = n,
                      seconds = NA_real_, base_mb = NA_real_, peak_mb = NA_real_,
                      calls = NA_integer_, note = "", message = "",
                      stringsAsFactors = FALSE)
    if (predicted > 60) {
      row$note <- sprintf("skipped (predicted %.0f s)", predicted)
      prev <- predicted
    } else {
      spec <- sprintf("%s:%s:%s:%d", cl$who, cl$model, format(cl$level), n)
      out <- suppressWarnings(system2("timeout", c("300", rscript, shQuote(script),
                                                   paste0("--cell=", spec)),
                                      stdout = TRUE, stderr = FALSE))
      last <- utils::tail(grep("^[0-9.]+,", out, value = TRUE), 1)
      err <- grep("^error: ", out, value = TRUE)
      if (length(err)) {
        row$note <- "error"
        row$message <- sub("^error: ", "", err[1])
      } else if (length(last)) {
        v <- as.numeric(strsplit(last, ",")[[1]])
        row$seconds <- v[1]; row$base_mb <- v[2]; row$peak_mb <- v[3]
        row$calls <- as.integer(v[4])
        prev <- v[1]
      } else {
        row$note <- "failed"
      }
    }
    cat(sprintf("%-18s %-9s %-5s n=%-8d %s\n", cl$who, cl$model, format(cl$level), n,
                if (is.na(row$seconds)) row$note else sprintf("%.3f s %.0f MB", row$seconds, row$peak_mb)))
    rows[[length(rows) + 1L]] <- row
  }
}
res <- do.call(rbind, rows)
out_md <- opt("out", "bench/peers-speed.md")
utils::write.csv(res, sub("\\.md$", ".csv", out_md), row.names = FALSE)

versions <- vapply(c("pelmark", peers), function(p) format(utils::packageVersion(p)), "")
fmt_s <- function(s) ifelse(is.na(s), "", ifelse(s < 0.1, sprintf("%.4f", s),
                                                 sprintf("%.2f", s)))
fmt_mb <- function(m) ifelse(is.na(m), "", sprintf("%.0f", m))
label <- function(model, level) {
  switch(model, quantile = sprintf("quantile tau %s", format(level)),
         tolerance = sprintf("tolerance content %s", format(level)),
         pair = "pair tau (0.25, 0.75)")
}
lines <- c(
  sprintf("Run of %s (%s), R %s; %s.", format(started, "%Y-%m-%d %H:%M UTC", tz = "UTC"),
          opt("label", "this build"), getRversion(),
          paste(sprintf("%s %s", names(versions), versions), collapse = ", ")),
  sprintf("Cores the run was allowed: %s. Load average at the start: %s.", cores, load_start),
  "",
  "Seconds per call (first call in its process; when it took under 2 s the median of three more, and under 0.05 s the mean of as many more as fill half a second, at most 2000); peak MB: the process's VmHWM after the first call (R, packages and data included).",
  "")
for (key in unique(paste(res$model, res$level))) {
  sub_res <- res[paste(res$model, res$level) == key, ]
  whos <- unique(sub_res$who)
  lines <- c(lines, sprintf("**%s**", label(sub_res$model[1], sub_res$level[1])), "",
             paste0("| n | ", paste(sprintf("%s s | %s MB", whos, whos), collapse = " | "), " |"),
             paste0("|---:|", paste(rep("---:|---:", length(whos)), collapse = "|"), "|"))
  for (n in sizes) {
    cellv <- vapply(whos, function(w) {
      r <- sub_res[sub_res$who == w & sub_res$n == n, ]
      if (nzchar(r$note)) sprintf("%s | ", r$note) else
        sprintf("%s | %s", fmt_s(r$seconds), fmt_mb(r$peak_mb))
    }, "")
    lines <- c(lines, sprintf("| %s | %s |", format(n, big.mark = ",", scientific = FALSE),
                              paste(cellv, collapse = " | ")))
  }
  lines <- c(lines, "")
}
errs <- unique(res[res$note == "error", c("who", "model", "level", "message")])
if (nrow(errs)) {
  lines <- c(lines, "Errors:", "", sprintf("- %s, %s %s: %s", errs$who, errs$model,
                                         format(errs$level), errs$message), "")
}
writeLines(lines, sub("\\.md$", ".table.md", out_md))
cat(lines, sep = "\n")
