# Turns the CSVs written by bench/reference-table.R into the side-by-side
# markdown table of bench/reference-table.md: the exact method (the
# default, level corrected), the exact method without the correction, the
# mcmc method and the classical interval, cell by cell.
#
#   Rscript bench/reference-table-md.R [exact.csv] [uncorrected.csv] [mcmc.csv]
#
# A missing file leaves its columns out.

args <- commandArgs(trailingOnly = TRUE)
files <- c(exact = "bench/reference-table-exact.csv",
           uncorrected = "bench/reference-table-exact-uncorrected.csv",
           mcmc = "bench/reference-table-mcmc.csv")
files[seq_along(args)] <- args
runs <- lapply(files[file.exists(files)], utils::read.csv,
               stringsAsFactors = FALSE)
if (!length(runs)) stop("no results to tabulate")

f3 <- function(v) formatC(v, digits = 3, format = "f")
f2 <- function(v) formatC(v, digits = 2, format = "f")
mark <- function(v) ifelse(v == "undercovers", " (low)",
                           ifelse(v == "overcovers", " (high)", ""))
cov_se <- function(r) sprintf("%s ± %s%s", f3(r$coverage), f3(r$se),
                              mark(r$verdict))
row_of <- function(d, i, method) d[d$cell == i & d$method == method, ]
# The classical interval's median length in each of the cells `i`.
row_of_all <- function(d, i) {
  vapply(i, function(j) row_of(d, j, "classical")$median_length, 0)
}

base <- runs[[1L]]
labels <- c(exact = "exact (default)", uncorrected = "exact uncorrected",
            mcmc = "mcmc")
rows <- lapply(unique(base$cell), function(i) {
  cls <- row_of(base, i, "classical")
  target <- if (cls$model == "tolerance") {
    sprintf("content %s, conf %s", format(cls$content), format(cls$conf))
  } else {
    sprintf("median, conf %s", format(cls$conf))
  }
  out <- data.frame(interval = target, data = cls$distribution, n = cls$n,
                    check.names = FALSE, stringsAsFactors = FALSE)
  lens <- times <- character()
  for (k in names(runs)) {
    cal <- row_of(runs[[k]], i, "calibrated")
    out[[labels[[k]]]] <- if (nrow(cal)) cov_se(cal) else "-"
    lens <- c(lens, if (nrow(cal)) f2(cal$median_length) else "-")
    times <- c(times, if (nrow(cal)) sprintf("%.0f", cal$method_time) else "-")
  }
  out[["classical (exact)"]] <- sprintf("%s (%s)", cov_se(cls), f3(cls$exact))
  out[[paste0("median length ", paste(c(labels[names(runs)], "classical"),
                                      collapse = " / "))]] <-
    paste(c(lens, f2(cls$median_length)), collapse = " / ")
  out[[paste0("calibration s per cell ", paste(labels[names(runs)],
                                               collapse = " / "))]] <-
    paste(times, collapse = " / ")
  out
})
tab <- do.call(rbind, rows)
md <- c(paste0("| ", paste(names(tab), collapse = " | "), " |"),
        paste0("|", paste(rep("---", ncol(tab)), collapse = "|"), "|"),
        apply(tab, 1L, function(r) paste0("| ", paste(r, collapse = " | "),
                                           " |")))
writeLines(md)

tol <- base[base$model == "tolerance", ]
if (nrow(tol)) {
  cat(sprintf("\nMean true content of the tolerance intervals (%s / classical):\n\n",
              paste(labels[names(runs)], collapse = " / ")))
  for (i in unique(tol$cell)) {
    vals <- vapply(runs, function(d) {
      r <- row_of(d, i, "calibrated")
      if (nrow(r)) f3(r$mean_content) else "-"
    }, "")
    cls <- row_of(base, i, "classical")
    cat(sprintf("- %s, n = %d, content %s: %s / %s\n", cls$distribution,
                cls$n, format(cls$content), paste(vals, collapse = " / "),
                f3(cls$mean_content)))
  }
}
for (k in names(runs)) {
  cal <- runs[[k]][runs[[k]]$method == "calibrated", ]
  cat(sprintf(paste0("\n%s: %d of %d cells more than 2 SE below nominal; ",
                     "calibrations at the learning-rate floor in %d cells; ",
                     "failed replications: %d; median length ratio to the ",
                     "classical interval %s to %s."),
              labels[[k]], sum(cal$verdict == "undercovers"), nrow(cal),
              sum(cal$at_floor > 0, na.rm = TRUE),
              sum(runs[[k]]$failed, na.rm = TRUE),
              f2(min(cal$median_length / row_of_all(base, cal$cell))),
              f2(max(cal$median_length / row_of_all(base, cal$cell)))))
}
cat("\n")
