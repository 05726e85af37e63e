# Turns the CSV written by bench/reference-table.R into the markdown tables
# of bench/reference-table.md.
#
#   Rscript bench/reference-table-md.R [csv]

args <- commandArgs(trailingOnly = TRUE)
csv <- if (length(args) >= 1L) args[1L] else "bench/reference-table.csv"
d <- utils::read.csv(csv, stringsAsFactors = FALSE)

f3 <- function(v) formatC(v, digits = 3, format = "f")
f2 <- function(v) formatC(v, digits = 2, format = "f")
cov_se <- function(c, s) sprintf("%s ± %s", f3(c), f3(s))
mark <- function(v) ifelse(v == "undercovers", " (low)",
                           ifelse(v == "overcovers", " (high)", ""))

cells <- unique(d$cell)
rows <- lapply(cells, function(i) {
  cal <- d[d$cell == i & d$method == "calibrated", ]
  cls <- d[d$cell == i & d$method == "classical", ]
  target <- if (cal$model == "tolerance") {
    sprintf("content %s, conf %s", format(cal$content), format(cal$conf))
  } else {
    sprintf("median, conf %s", format(cal$conf))
  }
  ratio <- cal$median_length / cls$median_length
  data.frame(
    interval = target, data = cal$distribution, n = cal$n,
    `calibrated coverage` = paste0(cov_se(cal$coverage, cal$se),
                                   mark(cal$verdict)),
    `classical coverage (exact)` = sprintf("%s%s (%s)",
                                           cov_se(cls$coverage, cls$se),
                                           mark(cls$verdict), f3(cls$exact)),
    `median length cal / cla` = sprintf("%s / %s", f2(cal$median_length),
                                        f2(cls$median_length)),
    `ratio` = f2(ratio),
    `mean length cal / cla` = sprintf("%s / %s", f2(cal$mean_length),
                                      f2(cls$mean_length)),
    converged = f2(cal$converged),
    `at floor` = f2(cal$at_floor),
    `median iterations` = format(cal$median_iterations),
    `time (s)` = sprintf("%.0f", cal$cell_elapsed),
    check.names = FALSE, stringsAsFactors = FALSE)
})
tab <- do.call(rbind, rows)
md <- c(paste0("| ", paste(names(tab), collapse = " | "), " |"),
        paste0("|", paste(rep("---", ncol(tab)), collapse = "|"), "|"),
        apply(tab, 1L, function(r) paste0("| ", paste(r, collapse = " | "),
                                           " |")))
writeLines(md)
if (any(d$method == "calibrated" & d$model == "tolerance")) {
  tol <- d[d$model == "tolerance", ]
  cat("\nMean true content of the tolerance intervals (calibrated / classical):\n\n")
  for (i in unique(tol$cell)) {
    a <- tol[tol$cell == i, ]
    cat(sprintf("- %s, n = %d, content %s: %s / %s\n", a$distribution[1],
                a$n[1], format(a$content[1]),
                f3(a$mean_content[a$method == "calibrated"]),
                f3(a$mean_content[a$method == "classical"])))
  }
}
cal <- d[d$method == "calibrated", ]
cat(sprintf(paste0("\nCalibrations ending at the learning-rate floor: %d of %d ",
                   "cells had any (largest share %s); failed replications: %d.\n"),
            sum(cal$at_floor > 0), nrow(cal), f3(max(cal$at_floor)),
            sum(d$failed)))
