#' Print, plot and convert a coverage study
#'
#' `print()` shows the study's design and one line per method: coverage
#' with its standard error and verdict, median and mean length, the share of
#' calibrations that converged and the time. `plot()` draws, with base
#' graphics, the coverage of each method with an error bar of two standard
#' errors against the nominal level, and the lengths of the intervals per
#' method; it restores the graphical parameters. `as.data.frame()` returns
#' the summary table.
#'
#' @param x A `pelmark_study` object from [coverage_study()].
#' @param digits Number of significant digits to print.
#' @param row.names,optional Passed on to [as.data.frame()].
#' @param ... Unused; for compatibility with the generics.
#' @return `print()` and `plot()` return `x` invisibly; `as.data.frame()` a
#'   data frame with one row per method.
#' @name pelmark_study
NULL

# The result of coverage_study(); see its documentation for the elements.
new_pelmark_study <- function(summary, replicates, target, model,
                              distribution, n, tau, content, conf, reps,
                              seed, settings, classical_order, plan, elapsed,
                              call, side = "two.sided") {
  structure(
    list(summary = summary, replicates = replicates, target = target,
         model = model, distribution = distribution, n = n, tau = tau,
         content = content, conf = conf, reps = reps, seed = seed,
         settings = settings, classical_order = classical_order,
         plan = plan, elapsed = elapsed, call = call, side = side),
    class = "pelmark_study"
  )
}

#' @rdname pelmark_study
#' @export
print.pelmark_study <- function(x, digits = 3, ...) {
  cat(sprintf("Coverage study: %s\n", describe_study(x)))
  cat(sprintf(paste0("  %s data, n = %d; %d replication%s; seed %s; ",
                     "plan %s (%d worker%s); %s s\n"),
              x$distribution, x$n, x$reps, if (x$reps == 1L) "" else "s",
              if (is.null(x$seed)) "from set.seed()" else format(x$seed),
              x$plan$strategy, x$plan$workers,
              if (x$plan$workers == 1L) "" else "s",
              format(x$elapsed, digits = 3)))
  s <- x$summary
  tab <- data.frame(
    method = s$method,
    coverage = format_num(s$coverage, digits),
    SE = format_num(s$se, digits),
    verdict = ifelse(is.na(s$verdict), "-", s$verdict),
    `median length` = format_num(s$median_length, digits),
    `mean length` = format_num(s$mean_length, digits),
    check.names = FALSE, stringsAsFactors = FALSE)
  if (x$model == "tolerance") {
    tab$`mean content` <- format_num(s$mean_content, digits)
  }
  tab$converged <- format_num(s$converged, digits)
  tab$`time (s)` <- format_num(s$time, digits)
  tab$exact <- format_num(s$exact, digits)
  print(tab, row.names = FALSE, right = TRUE)
  floor <- s$at_floor[!is.na(s$at_floor) & s$at_floor > 0]
  if (length(floor)) {
    cat(sprintf(paste0("  %s of the calibrations ended at the smallest ",
                       "learning rate (0.0001 standardized): their ",
                       "intervals are those of a nearly flat posterior\n"),
                percent(floor)))
  }
  if (any(s$failed > 0)) {
    for (i in which(s$failed > 0)) {
      cat(sprintf("  %s: %d replication%s failed, first: %s\n", s$method[i],
                  s$failed[i], if (s$failed[i] == 1L) "" else "s",
                  s$first_error[i]))
    }
  }
  cat(sprintf(paste0("  verdict: coverage more than two standard errors ",
                     "(at %s) from %s; exact: the classical interval's ",
                     "coverage for any continuous population\n"),
              format(x$conf), format(x$conf)))
  invisible(x)
}

#' @rdname pelmark_study
#' @export
plot.pelmark_study <- function(x, ...) {
  op <- graphics::par(mfrow = c(1L, 2L), mar = c(4, 4, 3, 1))
  on.exit(graphics::par(op))
  s <- x$summary
  k <- nrow(s)
  cov <- s$coverage
  bar <- 2 * s$se
  ylim <- range(c(cov - bar, cov + bar, x$conf), na.rm = TRUE)
  ylim <- c(max(0, ylim[1L] - 0.02), min(1, ylim[2L] + 0.02))
  graphics::plot(seq_len(k), cov, xlim = c(0.5, k + 0.5), ylim = ylim,
                 xaxt = "n", pch = 19, xlab = "", ylab = "coverage",
                 main = sprintf("Coverage (nominal %s)", format(x$conf)))
  graphics::axis(1L, at = seq_len(k), labels = s$method)
  graphics::abline(h = x$conf, lty = 2, col = "grey40")
  has_bar <- !is.na(bar) & bar > 0
  if (any(has_bar)) {
    graphics::arrows(seq_len(k)[has_bar], (cov - bar)[has_bar],
                     seq_len(k)[has_bar], (cov + bar)[has_bar],
                     angle = 90, code = 3, length = 0.05)
  }
  lengths <- lapply(s$method, function(m) {
    d <- x$replicates
    v <- d$length[d$method == m]
    v[is.finite(v)]
  })
  names(lengths) <- s$method
  if (any(lengths(lengths) > 0)) {
    graphics::boxplot(lengths, ylab = "interval length",
                      main = sprintf("Lengths (%s, n = %d)", x$distribution,
                                     x$n))
    graphics::points(seq_len(k), s$mean_length, pch = 4, col = "red")
  } else {
    graphics::plot.new()
    graphics::title(main = "Lengths: no interval")
  }
  invisible(x)
}

#' @rdname pelmark_study
#' @export
as.data.frame.pelmark_study <- function(x, row.names = NULL,
                                        optional = FALSE, ...) {
  as.data.frame(x$summary, row.names = row.names, optional = optional)
}

# The study's target, with the true value(s) it is judged against.
describe_study <- function(x) {
  side <- if (is.null(x$side)) "two.sided" else x$side
  what <- describe_interval(x$model, x$tau, x$content, x$conf,
                            relation = if (x$model == "pair") "holding"
                                       else "for", side = side)
  switch(
    x$model,
    quantile = sprintf("%s (true value %s)", what,
                       format(x$target, digits = 4)),
    pair = sprintf("%s (true values %s, %s)", what,
                   format(x$target[1L], digits = 4),
                   format(x$target[2L], digits = 4)),
    tolerance = sprintf("%s (covers when its true content is at least %s)",
                        what, format(x$content))
  )
}
