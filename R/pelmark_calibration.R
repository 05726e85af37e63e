#' Calibration objects
#'
#' [calibrate_quantile()], [calibrate_tolerance()] and [calibrate_pair()]
#' return an object of class `pelmark_calibration`, a list with these
#' elements:
#' \describe{
#'   \item{`model`}{`"quantile"`, `"tolerance"` or `"pair"`.}
#'   \item{`interval`}{`c(lower, upper)` in the units of the data, from the
#'     final posterior run at the calibrated learning rate: the equal-tailed
#'     credible interval of the quantile, the tolerance interval, or the
#'     simultaneous interval of the pair.}
#'   \item{`eta`}{the calibrated learning rate on the data scale, the value
#'     to give [gibbs_quantile()], [gibbs_quantile_pair()] or the coverage
#'     functions for the same data; `eta_std = eta * scale` is its value on
#'     the standardized scale.}
#'   \item{`converged`, `iterations`}{whether the recursion stopped because
#'     `eta` changed by less than `tol` (`FALSE`: it stopped at `max_iter`,
#'     with a warning), and the number of iterations run.}
#'   \item{`final_coverage`, `conf`}{the bootstrap coverage measured in the
#'     last iteration (at the learning rate before that iteration's update)
#'     and the target.}
#'   \item{`eta_history`, `eta_history_std`, `coverage_history`}{the learning
#'     rates \eqn{\eta_0, \dots, \eta_k} on both scales (`eta_init` first,
#'     the calibrated value last) and the coverage measured at each of
#'     \eqn{\eta_0, \dots, \eta_{k-1}}.}
#'   \item{`draws`}{the final posterior draws in the units of the data
#'     (vector, or matrix with columns `q_lower` and `q_upper`).}
#'   \item{`reference`}{pairs only: the reference quantiles of the pilot run,
#'     in the units of the data.}
#'   \item{`sample_share`}{tolerance intervals only: the share of the
#'     observed sample inside the interval.}
#'   \item{`tau`, `content`}{quantile level(s); for a tolerance interval the
#'     levels `(1 - content)/2` and `(1 + content)/2` and the content.}
#'   \item{`center`, `scale`, `scale_method`, `n`}{the standardization and
#'     the number of observations.}
#'   \item{`settings`}{every tuning value used (`eta_init` on the data
#'     scale).}
#'   \item{`progress`}{the progress lines the routine wrote.}
#'   \item{`data`}{the data, as a plain numeric vector.}
#'   \item{`call`}{the call.}
#' }
#'
#' Methods: `print()` (interval, calibrated `eta`, final coverage against the
#' target, convergence); `summary()`, which returns a
#' `summary.pelmark_calibration` object with its own `print()` method (adds
#' posterior summaries, the standardization, the settings and the last
#' iterations); `plot()` (the trajectory of `eta` and the final posterior
#' draws with the interval and the data as a rug, base graphics); `as.data.frame()` (one row per
#' value of `eta`: iteration, `eta`, `eta_std`, and the coverage measured
#' there); `coef()` (posterior median of each quantile); `confint()` (the
#' calibrated interval).
#'
#' @param x,object A `pelmark_calibration` object.
#' @param digits Number of significant digits to print.
#' @param level Must be missing or equal to the calibrated `conf`: the
#'   interval is only calibrated at that level.
#' @param parm Ignored.
#' @param row.names,optional Passed on to [as.data.frame()].
#' @param ... Unused; for compatibility with the generics.
#' @return `print()` and `plot()` return `x` invisibly; `summary()` a
#'   `summary.pelmark_calibration` object; `as.data.frame()` a data frame
#'   with columns `iteration`, `eta`, `eta_std` and `coverage`; `coef()` a
#'   named numeric vector; `confint()` a one-row matrix with columns `lower`
#'   and `upper`.
#' @examples
#' set.seed(6)
#' fit <- calibrate_quantile(rnorm(40), B = 20, n_samples = 200,
#'                           burn_in = 100, n_draws = 1000)
#' summary(fit)
#' as.data.frame(fit)
#' plot(fit)
#' @name pelmark_calibration
NULL

# The result of the three calibrations. `path` is the recursion's path on
# the standardized scale (see recursion_path()), `std` the standardization,
# `x` the data; `sample_share` (tolerance intervals) is the share of the
# sample inside the interval. The calibration functions decide the warnings
# about the recursion's end (warn_calibration()).
new_pelmark_calibration <- function(model, call, path, std, draws, interval,
                                    reference, sample_share, tau, content,
                                    conf, n, x, settings) {
  structure(
    list(model = model, interval = interval,
         eta = path$eta_std / std$scale, eta_std = path$eta_std,
         converged = path$converged, iterations = path$iterations,
         final_coverage = path$final_coverage, conf = conf,
         eta_history = path$history / std$scale,
         eta_history_std = path$history,
         coverage_history = path$coverage,
         draws = draws, reference = reference, sample_share = sample_share,
         tau = tau, content = content, center = std$center,
         scale = std$scale, scale_method = std$method, n = n,
         settings = settings, progress = path$lines, data = x,
         call = call),
    class = "pelmark_calibration"
  )
}

#' @rdname pelmark_calibration
#' @export
print.pelmark_calibration <- function(x, digits = 4, ...) {
  cat(sprintf("Calibrated Gibbs posterior: %s (n = %d)\n",
              describe_target(x), x$n))
  share <- if (!is.null(x$sample_share)) {
    sprintf(", holds %s of the sample", percent(x$sample_share))
  } else ""
  cat(sprintf("  interval:   %s%s\n", fmt_interval(x$interval, digits),
              share))
  cat(sprintf("  eta:        %s on the data scale (%s standardized)\n",
              fmt(x$eta, digits), fmt(x$eta_std, digits)))
  cat(sprintf("  coverage:   %s in the last iteration, target %s (B = %d)\n",
              fmt(x$final_coverage, digits), format(x$conf),
              x$settings$B))
  if (x$converged) {
    cat(sprintf("  converged:  yes, after %d of at most %d iterations\n",
                x$iterations, x$settings$max_iter))
  } else {
    cat(sprintf("  converged:  NO, stopped at max_iter = %d\n",
                x$settings$max_iter))
  }
  invisible(x)
}

#' @rdname pelmark_calibration
#' @export
summary.pelmark_calibration <- function(object, ...) {
  structure(
    list(target = describe_target(object), model = object$model,
         n = object$n, interval = object$interval,
         sample_share = object$sample_share, reference = object$reference,
         tau = object$tau,
         posterior = posterior_table(object$draws, object$tau),
         eta = object$eta, eta_std = object$eta_std,
         center = object$center, scale = object$scale,
         scale_method = object$scale_method, conf = object$conf,
         final_coverage = object$final_coverage,
         converged = object$converged, iterations = object$iterations,
         history = as.data.frame(object),
         settings = object$settings),
    class = "summary.pelmark_calibration"
  )
}

#' @rdname pelmark_calibration
#' @export
print.summary.pelmark_calibration <- function(x, digits = 4, ...) {
  cat(sprintf("Calibrated Gibbs posterior: %s (n = %d)\n\n", x$target, x$n))
  cat(sprintf("Interval: %s", fmt_interval(x$interval, digits)))
  if (!is.null(x$sample_share)) {
    cat(sprintf(" (holds %s of the sample)", percent(x$sample_share)))
  }
  cat("\n")
  if (!is.null(x$reference)) {
    cat(sprintf("Reference quantiles (pilot run): %s\n",
                paste(fmt(x$reference, digits), collapse = ", ")))
  }
  cat("\nPosterior at the calibrated eta:\n")
  print(signif(x$posterior, digits))
  cat(sprintf("\neta: %s on the data scale, %s on the standardized scale\n",
              fmt(x$eta, digits), fmt(x$eta_std, digits)))
  cat(sprintf("standardization: center %s (median), scale %s (%s)\n",
              fmt(x$center, digits), fmt(x$scale, digits), x$scale_method))
  status <- if (x$converged) {
    sprintf("converged after %d iterations", x$iterations)
  } else {
    sprintf("NOT converged: stopped at max_iter = %d", x$iterations)
  }
  cat(sprintf("recursion: %s; coverage %s in the last iteration, target %s\n",
              status, fmt(x$final_coverage, digits), format(x$conf)))
  h <- x$history
  shown <- if (nrow(h) > 6L) utils::tail(h, 6L) else h
  cat(sprintf("\nLast %d values of eta:\n", nrow(shown)))
  shown$eta <- signif(shown$eta, digits)
  shown$eta_std <- signif(shown$eta_std, digits)
  print(shown, row.names = FALSE)
  s <- x$settings
  sampler <- if (x$model == "quantile") {
    sprintf("w = %s, m = %d", format(s$w), s$m)
  } else {
    sprintf("proposal_sd = %s (final run acceptance %s)",
            format(s$proposal_sd, digits = 3),
            format(s$acceptance, digits = 2))
  }
  cat(sprintf(paste0(
    "\nSettings: B = %d, max_iter = %d, tol = %s, gain = %s, decay = %s,\n",
    "  eta_init = %s, chains %d + %d burn-in, final run %d draws, %s\n"),
    s$B, s$max_iter, format(s$tol), format(s$gain), format(s$decay),
    fmt(s$eta_init, digits), s$n_samples, s$burn_in, s$n_draws, sampler))
  invisible(x)
}

#' @rdname pelmark_calibration
#' @export
coef.pelmark_calibration <- function(object, ...) {
  posterior_medians(object$draws, object$tau)
}

#' @rdname pelmark_calibration
#' @export
confint.pelmark_calibration <- function(object, parm, level, ...) {
  if (!missing(level)) check_calibrated_level(level, object$conf)
  interval_matrix(object$interval, interval_rowname(object))
}

#' @rdname pelmark_calibration
#' @export
as.data.frame.pelmark_calibration <- function(x, row.names = NULL,
                                              optional = FALSE, ...) {
  k <- length(x$eta_history)
  data.frame(iteration = seq_len(k) - 1L, eta = x$eta_history,
             eta_std = x$eta_history_std,
             coverage = c(x$coverage_history, NA_real_)[seq_len(k)],
             row.names = row.names)
}

#' @rdname pelmark_calibration
#' @export
plot.pelmark_calibration <- function(x, ...) {
  op <- graphics::par(mfrow = c(1L, 2L), mar = c(4, 4, 3, 1))
  on.exit(graphics::par(op))
  k <- length(x$eta_history)
  iterations <- seq_len(k) - 1L
  graphics::plot(iterations, x$eta_history, type = "b", pch = 20, xaxt = "n",
                 xlab = "iteration", ylab = "eta (data scale)",
                 main = if (x$converged) "Calibration of eta" else
                   "Calibration of eta (not converged)")
  ticks <- pretty(iterations)
  graphics::axis(1, at = ticks[ticks == round(ticks)])
  graphics::abline(h = x$eta, col = "red", lty = 2)
  graphics::mtext(sprintf("final eta %s", fmt(x$eta)), side = 3,
                  line = 0.2, cex = 0.8)
  cols <- c("grey25", "steelblue")
  draw_histograms(draws_matrix(x$draws), x$interval, x$tau, cols,
                  main = "Posterior at the calibrated eta", data = x$data)
  invisible(x)
}

# The interval a calibration is after, as its print methods name it.
describe_target <- function(x) {
  describe_interval(x$model, x$tau, x$content, x$conf,
                    kind = paste0(interval_kind(x$model), " "))
}
