# Results of the exact calibrations of one build, saved, or compared with
# those another build saved, on fixed data sets under fixed seeds: a change
# meant to leave every result as it was must show 0 differences.
#
#   Rscript bench/exact-identity.R --save=<file.rds>     (the earlier build)
#   Rscript bench/exact-identity.R --compare=<file.rds>  (the changed build)
#
# Each case is a call after set.seed(); what is kept is the whole value
# (for a calibration: interval, eta, working level, the correction's outer
# curve, thresholds, covering sets, draws) and .Random.seed after the call.
# The cases cover the three models, one-sided limits, a bounded support,
# tied data and extreme levels, below and above the size from which
# resamples are drawn on demand (20,000), with the default settings and,
# on the largest samples, the compiled correction with fewer outer
# resamples.
args <- commandArgs(trailingOnly = TRUE)
opt <- function(name) {
  hit <- grep(paste0("^--", name, "="), args, value = TRUE)
  if (length(hit)) sub(paste0("^--", name, "="), "", hit[1]) else NULL
}
suppressPackageStartupMessages(library(pelmark))
ns <- asNamespace("pelmark")

make_data <- function(kind, n, seed) {
  set.seed(seed)
  switch(kind,
         normal = rnorm(n),
         chisq1 = rchisq(n, 1),
         t3 = rt(n, 3),
         rounded = round(rexp(n), 1))
}

# what a calibration returns, without the call
fit_value <- function(fit) {
  out <- unclass(fit)
  out$call <- NULL
  out
}

cases <- list()
add <- function(name, f) cases[[name]] <<- f
for (n in c(60L, 400L, 3000L, 25000L)) {
  for (kind in c("normal", "chisq1", "rounded")) {
    x <- make_data(kind, n, n + nchar(kind))
    local({
      x <- x
      add(sprintf("quantile 0.5 %s n=%d", kind, n), function() fit_value(calibrate_quantile(x)))
      add(sprintf("quantile 0.9 %s n=%d", kind, n), function() fit_value(calibrate_quantile(x, tau = 0.9)))
      add(sprintf("tolerance 0.9 %s n=%d", kind, n), function() fit_value(calibrate_tolerance(x)))
      add(sprintf("pair %s n=%d", kind, n), function() fit_value(calibrate_pair(x)))
      if (n <= 3000L) {
        add(sprintf("quantile 0.99 %s n=%d", kind, n), function() fit_value(calibrate_quantile(x, tau = 0.99)))
        add(sprintf("tolerance 0.99 %s n=%d", kind, n), function() fit_value(calibrate_tolerance(x, content = 0.99)))
        add(sprintf("upper limit 0.9 %s n=%d", kind, n),
            function() fit_value(calibrate_tolerance(x, content = 0.9, side = "upper")))
        if (kind != "normal") {
          add(sprintf("median on [0, Inf) %s n=%d", kind, n),
              function() fit_value(calibrate_quantile(x, lower = 0,
                  control = exact_control(B = 200, n_outer = 20, n_inner = 100))))
        }
      }
    })
  }
}
# the compiled correction and thresholds on large samples (resamples on
# demand), every model and kind of score
for (n in c(70000L, 300000L)) {
  x <- make_data("t3", n, n)
  z <- ns$standardize(x)$z
  local({
    z <- z
    for (spec in list(list("quantile", 0.5, "two.sided"), list("quantile", 0.95, "two.sided"),
                      list("quantile", 0.99, "two.sided"), list("tolerance", c(0.05, 0.95), "two.sided"),
                      list("tolerance", 0.9, "upper"), list("pair", c(0.25, 0.75), "two.sided"))) {
      local({
        model <- spec[[1]]; levels <- spec[[2]]; side <- spec[[3]]
        add(sprintf("correction %s %s %s n=%d", model, paste(levels, collapse = "/"), side, n),
            function() {
              scan <- ns$exact_uses_scan(model, levels, 0.95, side)
              target <- ns$exact_score_target(z, model, levels, side)
              th <- ns$exact_thresholds(z, model, levels, 0.95, 200L, target, scan, side,
                                        keep = ns$smallest_needed(0.95, 200L))
              list(thresholds = th,
                   correction = ns$correction_covered(z, model, levels, 0.95, target, scan,
                                                      if (scan) 2L else 8L, 200L, side))
            })
      })
    }
  })
}

run_all <- function() {
  lapply(cases, function(f) {
    set.seed(20261218)
    value <- tryCatch(suppressWarnings(f()), error = function(e) paste("error:", conditionMessage(e)))
    list(value = value, seed = .Random.seed)
  })
}

if (!is.null(opt("save"))) {
  t <- system.time(res <- run_all())[["elapsed"]]
  saveRDS(res, opt("save"))
  cat(sprintf("%d cases saved to %s (%.1f s)\n", length(res), opt("save"), t))
} else if (!is.null(opt("compare"))) {
  old <- readRDS(opt("compare"))
  t <- system.time(res <- run_all())[["elapsed"]]
  stopifnot(identical(names(old), names(res)))
  differ <- names(res)[!vapply(names(res), function(k) identical(old[[k]], res[[k]]), TRUE)]
  cat(sprintf("%d cases compared (%.1f s): %d differences\n", length(res), t, length(differ)))
  if (length(differ)) cat(paste(" ", differ), sep = "\n")
} else {
  stop("give --save=<file> or --compare=<file>")
}
