#' Calibrations at several quantile levels
#'
#' [calibrate_quantile()] with several levels (`tau = c(0.05, 0.5, 0.95)`)
#' returns an object of class `pelmark_calibration_set`: a list of
#' [pelmark_calibration] objects, one per level in the order given, with the
#' call as attribute `call`.
#'
#' Each level is calibrated in its own right, exactly as a call with that
#' level alone would calibrate it: every interval covers its own quantile at
#' level `conf`. The intervals are **not simultaneous**: the chance that
#' all of them cover their quantiles together is lower than `conf` (use
#' [calibrate_pair()] for a simultaneous interval of two quantiles).
#'
#' @section Random numbers:
#' Level `j` is calibrated after level `j - 1`, on the same random stream.
#' Under `set.seed(s)`, `calibrate_quantile(x, tau = c(a, b))` therefore
#' gives the same two calibrations as `calibrate_quantile(x, tau = a)`
#' followed, without reseeding, by `calibrate_quantile(x, tau = b)`. Every
#' level's arguments are checked before the first level draws anything.
#'
#' Methods: `print()` (one line per level: the interval and the calibrated
#' `eta`); `summary()`, which returns a `summary.pelmark_calibration_set`
#' object (the table of `as.data.frame()`) with its own `print()` method;
#' `as.data.frame()` (one row per level: `tau`, `lower`, `upper`, the
#' posterior median `estimate`, the sample quantile `sample_quantile`
#' (type 7, as for single calibrations), `eta`, `conf` and `conf_work`);
#' `plot()` and, with ggplot2, `autoplot()` (the intervals of all levels
#' against `tau`, with the classical intervals, the sample quantiles and
#' the data as a rug on the value axis); `confint()` (a matrix, one row per
#' level); `coef()` (posterior medians); `tidy()` and `glance()` (one row
#' per level); `as_draws()`, `as_draws_df()` and `as.mcmc()` refuse a set,
#' whose levels have separate posteriors (see [pelmark_conversions]); `[[`
#' and `[` give the single calibrations and subsets.
#'
#' @param x,object A `pelmark_calibration_set` object.
#' @param digits Number of significant digits to print.
#' @param parm Ignored.
#' @param level Must be missing or equal to the calibrated `conf`.
#' @param row.names,optional Passed on to [as.data.frame()].
#' @param i Levels to keep: positions (all positive or all negative),
#'   a logical vector with one value per level, or the level names that
#'   `coef()` and `confint()` give (`"q0.25"`, `"q0.50"`, ...). Positions past the end, `NA` and unknown names are refused
#'   (a list would give `NULL` elements), as is a selection of no level.
#' @param what Which table `as.data.frame()` returns: `"interval"` (default,
#'   one row per level), or the single fits' `"draws"`, `"history"` or
#'   `"thresholds"` tables stacked, with the level in a first column `tau`.
#' @param ... Unused; for compatibility with the generics.
#' @return `print()` and `plot()` return `x` invisibly; `summary()` a
#'   `summary.pelmark_calibration_set` object; `as.data.frame()` a data
#'   frame; `confint()` a matrix with columns `lower` and `upper`; `coef()`
#'   a named vector; `[` a `pelmark_calibration_set`.
#' @examples
#' set.seed(1)
#' x <- rexp(80)
#' prof <- calibrate_quantile(x, tau = c(0.25, 0.5, 0.75), conf = 0.9,
#'                            control = exact_control(B = 200, n_outer = 20,
#'                                                    n_inner = 100))
#' prof
#' as.data.frame(prof)
#' plot(prof)
#' @name pelmark_calibration_set
NULL

# A set of single-level calibrations of the same data, in the order of
# their levels.
new_pelmark_calibration_set <- function(fits, call) {
  structure(fits, call = call, class = "pelmark_calibration_set")
}

#' @rdname pelmark_calibration_set
#' @export
as.data.frame.pelmark_calibration_set <- function(x, row.names = NULL,
                                                  optional = FALSE,
                                                  what = c("interval",
                                                           "draws",
                                                           "history",
                                                           "thresholds"),
                                                  ...) {
  what <- check_choice(what, "what",
                       c("interval", "draws", "history", "thresholds"))
  fits <- unclass(x)
  if (what != "interval") {
    # the single fits' tables, stacked, each row labelled with its level
    parts <- lapply(fits, function(f) {
      tab <- as.data.frame(f, what = what)
      cbind(data.frame(tau = rep(f$tau, nrow(tab))), tab)
    })
    out <- do.call(rbind, parts)
    row.names(out) <- row.names
    return(out)
  }
  data.frame(
    tau = vapply(fits, function(f) f$tau, 0),
    lower = vapply(fits, function(f) f$interval[1L], 0),
    upper = vapply(fits, function(f) f$interval[2L], 0),
    estimate = vapply(fits, function(f) unname(stats::median(f$draws)), 0),
    sample_quantile = vapply(fits, function(f) {
      unname(sample_quantiles(f$data, f$tau))
    }, 0),
    eta = vapply(fits, function(f) f$eta, 0),
    conf = vapply(fits, function(f) f$conf, 0),
    conf_work = vapply(fits, function(f) f$conf_work, 0),
    row.names = row.names
  )
}

#' @rdname pelmark_calibration_set
#' @export
summary.pelmark_calibration_set <- function(object, ...) {
  first <- object[[1L]]
  fits <- unclass(object)
  classical <- vapply(fits, function(f) identical(f$fallback, "classical"),
                      TRUE)
  structure(list(table = as.data.frame(object), n = first$n,
                 n_na = first$n_na, side = first$side,
                 method_text = describe_method(first), conf = first$conf,
                 name = data_name(attr(object, "call")),
                 classical_tau = vapply(fits[classical],
                                        function(f) f$tau, 0),
                 bounded_tau = vapply(fits[vapply(fits, function(f) {
                   identical(f$fallback, "rank bounds")
                 }, TRUE)], function(f) f$tau, 0)),
            class = "summary.pelmark_calibration_set")
}

#' @rdname pelmark_calibration_set
#' @export
print.summary.pelmark_calibration_set <- function(x, digits = 4, ...) {
  kind <- if (x$side == "two.sided") "intervals" else
    paste(x$side, "bounds")
  cat(sprintf("%s %s for the quantiles of %s at %d levels (n = %d%s)\n",
              percent(x$conf), kind, x$name, nrow(x$table), x$n,
              describe_missing(x)))
  cat("Each level is calibrated on its own; the intervals are not ",
      "simultaneous.\n", sep = "")
  cat(sprintf(paste0("Method: calibrated Gibbs posterior; %s.\n",
                     "estimate: the posterior median at the calibrated eta; ",
                     "sample_quantile: type %d, R's default.\n\n"),
              x$method_text, sample_quantile_type))
  tab <- x$table
  num <- vapply(tab, is.numeric, TRUE)
  tab[num] <- lapply(tab[num], signif, digits = digits)
  print(tab, row.names = FALSE)
  if (length(x$classical_tau)) {
    cat(sprintf(paste0("\nAt tau = %s the interval is the CLASSICAL one ",
                       "(see that level's fit for why).\n"),
                paste(format(x$classical_tau), collapse = ", ")))
  }
  if (length(x$bounded_tau)) {
    cat(sprintf(paste0("\nAt tau = %s a limit was moved to its rank bounds: ",
                       "at least the order statistics whose\ncount level ",
                       "is conf on any continuous data, at most the ",
                       "classical interval (see that level's fit).\n"),
                paste(format(x$bounded_tau), collapse = ", ")))
  }
  invisible(x)
}

#' @rdname pelmark_calibration_set
#' @export
print.pelmark_calibration_set <- function(x, digits = 4, ...) {
  print(summary(x), digits = digits)
  invisible(x)
}

#' @rdname pelmark_calibration_set
#' @export
confint.pelmark_calibration_set <- function(object, parm, level, ...) {
  if (!missing(level)) check_calibrated_level(level, object[[1L]]$conf)
  tab <- as.data.frame(object)
  out <- cbind(lower = tab$lower, upper = tab$upper)
  rownames(out) <- quantile_names(tab$tau)
  out
}

#' @rdname pelmark_calibration_set
#' @export
coef.pelmark_calibration_set <- function(object, ...) {
  tab <- as.data.frame(object)
  stats::setNames(tab$estimate, quantile_names(tab$tau))
}

#' @rdname pelmark_calibration_set
#' @export
`[.pelmark_calibration_set` <- function(x, i) {
  if (missing(i)) {
    return(x)
  }
  fits <- unclass(x)
  keep <- check_set_index(i, length(fits),
                          vapply(fits, function(f) f$tau, 0))
  new_pelmark_calibration_set(fits[keep], attr(x, "call"))
}

#' @rdname pelmark_calibration_set
#' @export
plot.pelmark_calibration_set <- function(x, ...) {
  v <- set_view(x)
  tab <- v$table
  op <- graphics::par(mar = c(4, 4, 4, 1))
  on.exit(graphics::par(op))
  graphics::plot(range(tab$tau) + c(-1, 1) * 2 * v$offset, v$ylim,
                 type = "n", xlab = "quantile level tau", ylab = v$name,
                 main = wrap_title(v$title))
  # the data, all of them, as a rug on the value axis
  graphics::rug(v$data, side = 2, col = "grey30")
  cl <- v$classical
  if (nrow(cl)) {
    graphics::segments(cl$tau + v$offset, cl$lower, cl$tau + v$offset,
                       cl$upper, col = "grey60", lwd = 3, lend = 1)
  }
  graphics::segments(tab$tau, v$lower, tab$tau, v$upper, col = "steelblue",
                     lwd = 3, lend = 1)
  graphics::points(tab$tau, tab$sample_quantile, pch = 4, cex = 1.2,
                   col = "darkorange", lwd = 2)
  graphics::legend("topleft", bty = "n", cex = 0.8,
                   legend = c("calibrated interval", "classical interval",
                              paste0("sample quantile (type ",
                                     sample_quantile_type, ")"), "data"),
                   col = c("steelblue", "grey60", "darkorange", "grey30"),
                   lty = c(1, 1, NA, 1), lwd = c(3, 3, 2, 1),
                   pch = c(NA, NA, 4, NA))
  invisible(x)
}

# What the plots of a set show: the table of as.data.frame(), the limits
# with open ends drawn at the data's edge, the classical intervals that
# exist at this n (shifted by `offset` beside the calibrated ones), the
# data, the data's name, a title, and a value range covering everything.
set_view <- function(x) {
  tab <- as.data.frame(x)
  fits <- unclass(x)
  data <- fits[[1L]]$data
  edge <- range(data)
  cl <- lapply(fits, function(f) {
    iv <- classical_beside("quantile", f$data, f$tau, NULL, f$conf,
                           side_of(f))$interval
    if (is.null(iv)) NULL else
      data.frame(tau = f$tau, lower = max(iv[1L], edge[1L]),
                 upper = min(iv[2L], edge[2L]))
  })
  cl <- do.call(rbind, c(list(data.frame(tau = numeric(), lower = numeric(),
                                         upper = numeric())), cl))
  lower <- pmax(tab$lower, edge[1L])
  upper <- pmin(tab$upper, edge[2L])
  gap <- if (nrow(tab) > 1L) min(diff(sort(tab$tau))) else 0.1
  name <- data_name(attr(x, "call"))
  first <- fits[[1L]]
  kind <- if (side_of(first) == "two.sided") "intervals" else
    paste(side_of(first), "bounds")
  list(table = tab, lower = lower, upper = upper, classical = cl,
       offset = gap / 8, data = data, name = name,
       ylim = range(data, lower, upper, cl$lower, cl$upper,
                    tab$sample_quantile),
       title = sprintf(paste0("%s %s for the quantiles of %s, each level on ",
                              "its own (not simultaneous)"),
                       percent(first$conf), kind, name))
}
