# How much the level correction's working level conf_work moves between
# seeds on the same data: for each cell (model, data shape, n), one data set
# (fixed seed), then `k` calibrations at seeds 1..k with the default
# settings (B = 1000, n_outer = 100, n_inner = 200, conf = 0.95). Reports the
# sd of conf_work over the seeds, its standard error (sd / sqrt(2 (k - 1)),
# normal approximation) and the sd in steps of 1 / n_inner.
# Writes bench/working-level-noise.md.
#   Rscript bench/working-level-noise.R [k]
suppressPackageStartupMessages(library(pelmark))
args <- commandArgs(trailingOnly = TRUE)
k <- if (length(args)) as.integer(args[1]) else 100L
n_inner <- 200
cells <- expand.grid(model = c("quantile", "tolerance", "pair"),
                     shape = c("normal", "exponential"), n = c(50, 100, 300),
                     stringsAsFactors = FALSE)
rows <- lapply(seq_len(nrow(cells)), function(i) {
  cell <- cells[i, ]
  set.seed(1000 + i)
  x <- if (cell$shape == "normal") rnorm(cell$n) else rexp(cell$n)
  fun <- switch(cell$model, quantile = calibrate_quantile,
                tolerance = calibrate_tolerance, pair = calibrate_pair)
  cw <- vapply(seq_len(k), function(s) {
    set.seed(s)
    suppressWarnings(fun(x, fallback = "none"))$conf_work
  }, 0)
  s <- stats::sd(cw)
  data.frame(model = cell$model, shape = cell$shape, n = cell$n,
             mean_conf_work = mean(cw), sd = s,
             se_sd = s / sqrt(2 * (k - 1)), sd_steps = s * n_inner)
})
tab <- do.call(rbind, rows)
md <- c("# Seed-to-seed noise of the working level",
        "",
        sprintf(paste("`Rscript bench/working-level-noise.R %d`: one data set per cell,",
                      "%d seeds each, default settings (B = 1000, n_outer = 100,",
                      "n_inner = 200, conf = 0.95, fallback = \"none\")."), k, k),
        "",
        "| model | data | n | mean conf_work | sd | se of sd | sd in steps of 1/200 |",
        "|---|---|---|---|---|---|---|",
        sprintf("| %s | %s | %d | %.4f | %.4f | %.4f | %.1f |", tab$model, tab$shape,
                as.integer(tab$n), tab$mean_conf_work, tab$sd, tab$se_sd, tab$sd_steps),
        "",
        sprintf("Over all cells: sd from %.4f to %.4f (%.1f to %.1f steps).",
                min(tab$sd), max(tab$sd), min(tab$sd_steps), max(tab$sd_steps)))
writeLines(md, "bench/working-level-noise.md")
print(tab, digits = 3)
