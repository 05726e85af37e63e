#' Posterior draws objects
#'
#' [gibbs_quantile()] and [gibbs_quantile_pair()] return an object of class
#' `pelmark_draws`, a list with these elements:
#' \describe{
#'   \item{`model`}{`"quantile"` or `"pair"`.}
#'   \item{`draws`}{the kept draws in the units of the data: a numeric vector
#'     (one quantile) or a matrix with columns `q_lower` and `q_upper`.}
#'   \item{`interval`}{`c(lower, upper)`: the equal-tailed credible interval
#'     (one quantile) or the simultaneous interval of
#'     [compute_two_sided_interval()] (pair), at level `conf`.}
#'   \item{`tau`, `conf`}{quantile level(s) and interval level.}
#'   \item{`eta`, `eta_std`}{the learning rate on the data scale and on the
#'     standardized scale (`eta_std = eta * scale`).}
#'   \item{`center`, `scale`, `scale_method`}{the standardization
#'     `z = (x - center) / scale` (see [pelmark-package], "Units").}
#'   \item{`n`}{number of observations.}
#'   \item{`settings`}{the sampler settings; for a pair also the share of
#'     accepted Metropolis steps (`acceptance`).}
#'   \item{`call`}{the call.}
#' }
#'
#' Methods: `print()`; `summary()`, which returns a `summary.pelmark_draws`
#' object with its own `print()` method (posterior summaries per quantile);
#' `plot()` (trace and histogram with the interval, base graphics);
#' `as.data.frame()` (one row per draw); `coef()` (posterior median of each
#' quantile); `confint()` (the interval, recomputed from the draws for any
#' `level`).
#'
#' @param x,object A `pelmark_draws` object.
#' @param digits Number of significant digits to print.
#' @param level Level of the interval; by default the `conf` of the object.
#' @param parm Ignored (all quantiles are returned).
#' @param row.names,optional Passed on to [as.data.frame()].
#' @param ... Unused; for compatibility with the generics.
#' @return `print()` and `plot()` return `x` invisibly; `summary()` a
#'   `summary.pelmark_draws` object; `as.data.frame()` a data frame with
#'   columns `draw` and `q` (one quantile) or `q_lower` and `q_upper`;
#'   `coef()` a named numeric vector; `confint()` a one-row matrix with
#'   columns `lower` and `upper`.
#' @examples
#' set.seed(1)
#' post <- gibbs_quantile(rnorm(50), tau = 0.5, eta = 4, n_samples = 1000)
#' summary(post)
#' coef(post)
#' confint(post, level = 0.8)
#' plot(post)
#' @name pelmark_draws
NULL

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
#'   \item{`history_source`}{where the history comes from: the compiled
#'     routine, or (tolerance intervals) rebuilt from its progress lines.}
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

new_pelmark_draws <- function(model, call, draws, interval, tau, conf, eta,
                              eta_std, std, n, settings) {
  structure(
    list(model = model, draws = draws, interval = interval, tau = tau,
         conf = conf, eta = eta, eta_std = eta_std, center = std$center,
         scale = std$scale, scale_method = std$method, n = n,
         settings = settings, call = call),
    class = "pelmark_draws"
  )
}

new_pelmark_calibration <- function(model, call, path, std, draws, interval,
                                    reference, tau, content, conf, n, x,
                                    settings, fun) {
  share <- if (model == "tolerance") {
    mean(x >= interval[1L] & x <= interval[2L])
  }
  k <- path$iterations
  obj <- structure(
    list(model = model, interval = interval,
         eta = path$eta_std / std$scale, eta_std = path$eta_std,
         converged = path$converged, iterations = k,
         final_coverage = path$final_coverage, conf = conf,
         eta_history = path$history / std$scale,
         eta_history_std = path$history,
         coverage_history = path$coverage,
         history_source = path$history_source,
         draws = draws, reference = reference, sample_share = share,
         tau = tau, content = content, center = std$center,
         scale = std$scale, scale_method = std$method, n = n,
         settings = settings, progress = path$lines, data = x,
         call = call),
    class = "pelmark_calibration"
  )
  if (path$eta_std <= 1e-4) {
    # The recursion replaces a learning rate at or below 0 by 0.0001; ending
    # there means the coverage stayed below the target even for an almost
    # flat posterior, typically because short chains cannot explore such a
    # posterior. The interval is then meaningless.
    warning(sprintf(paste0(
      "%s() ended at the smallest learning rate the recursion allows ",
      "(0.0001 on the standardized scale): the coverage stayed below the ",
      "target. Start higher (`eta_init`), lower `gain`, or lengthen the ",
      "chains (`n_samples`, `burn_in`)."), fun), call. = FALSE)
  }
  if (!obj$converged) {
    change <- if (k >= 1L) {
      abs(path$history[k + 1L] - path$history[k])
    } else {
      NA_real_
    }
    hint <- if (!isTRUE(all.equal(settings$B * conf,
                                  round(settings$B * conf)))) {
      sprintf(paste0(" With B = %d no coverage equals conf = %s exactly; ",
                     "a B with B * conf whole lets the recursion stop ",
                     "sooner."), settings$B, format(conf))
    } else ""
    warning(sprintf(paste0(
      "%s() did not converge: it stopped at max_iter = %d while eta ",
      "(standardized scale) still moved by %s >= tol = %s. The result holds ",
      "the last eta; increase `max_iter` (or `B` for a steadier coverage) ",
      "and see plot() of the result.%s"),
      fun, settings$max_iter, format(change, digits = 3),
      format(settings$tol), hint), call. = FALSE)
  }
  obj
}

# ---- shared helpers ----------------------------------------------------

fmt <- function(v, digits = 4) {
  format(v, digits = digits, trim = TRUE)
}

fmt_interval <- function(iv, digits = 4) {
  s <- format(iv, digits = digits, trim = TRUE)
  sprintf("[%s, %s]", s[1L], s[2L])
}

percent <- function(p) {
  paste0(format(100 * p, digits = 4), "%")
}

quantile_names <- function(tau) {
  paste0("q", format(tau, digits = 15, trim = TRUE))
}

draws_matrix <- function(draws) {
  if (is.matrix(draws)) draws else matrix(draws, ncol = 1L)
}

describe_target <- function(x) {
  switch(
    x$model,
    quantile = sprintf("%s equal-tailed credible interval for the %s-quantile",
                       percent(x$conf), format(x$tau)),
    pair = sprintf("%s simultaneous interval for the %s- and %s-quantiles",
                   percent(x$conf), format(x$tau[1L]), format(x$tau[2L])),
    tolerance = sprintf("tolerance interval with content %s and confidence %s",
                        format(x$content), format(x$conf))
  )
}

posterior_table <- function(draws, tau) {
  d <- draws_matrix(draws)
  tab <- t(apply(d, 2L, function(v) {
    c(mean = mean(v), sd = stats::sd(v),
      stats::quantile(v, c(0.025, 0.25, 0.5, 0.75, 0.975), names = FALSE))
  }))
  colnames(tab) <- c("mean", "sd", "2.5%", "25%", "50%", "75%", "97.5%")
  rownames(tab) <- quantile_names(tau)
  tab
}

interval_matrix <- function(interval, rowname) {
  matrix(interval, nrow = 1L, dimnames = list(rowname, c("lower", "upper")))
}

interval_rowname <- function(x) {
  if (x$model == "tolerance") {
    paste0("tolerance(", format(x$content), ")")
  } else {
    paste(quantile_names(x$tau), collapse = "-")
  }
}

# ---- pelmark_draws methods -----------------------------------------------

#' @rdname pelmark_draws
#' @export
print.pelmark_draws <- function(x, digits = 4, ...) {
  what <- if (x$model == "quantile") {
    sprintf("the %s-quantile", format(x$tau))
  } else {
    sprintf("the %s- and %s-quantiles", format(x$tau[1L]),
            format(x$tau[2L]))
  }
  kind <- if (x$model == "quantile") "equal-tailed credible" else
    "simultaneous"
  cat(sprintf("Gibbs posterior draws for %s (n = %d)\n", what, x$n))
  cat(sprintf("  eta:       %s on the data scale (%s standardized)\n",
              fmt(x$eta, digits), fmt(x$eta_std, digits)))
  extra <- if (!is.null(x$settings$acceptance)) {
    sprintf(", acceptance %s", format(x$settings$acceptance, digits = 2))
  } else ""
  cat(sprintf("  draws:     %d kept after %d burn-in%s\n",
              x$settings$n_samples, x$settings$burn_in, extra))
  cat(sprintf("  median:    %s\n",
              paste(fmt(coef(x), digits), collapse = ", ")))
  cat(sprintf("  interval:  %s (%s %s)\n",
              fmt_interval(x$interval, digits), percent(x$conf), kind))
  invisible(x)
}

#' @rdname pelmark_draws
#' @export
summary.pelmark_draws <- function(object, ...) {
  structure(
    list(model = object$model, tau = object$tau, conf = object$conf,
         n = object$n, eta = object$eta, eta_std = object$eta_std,
         center = object$center, scale = object$scale,
         scale_method = object$scale_method,
         posterior = posterior_table(object$draws, object$tau),
         interval = object$interval, settings = object$settings),
    class = "summary.pelmark_draws"
  )
}

#' @rdname pelmark_draws
#' @export
print.summary.pelmark_draws <- function(x, digits = 4, ...) {
  what <- if (x$model == "quantile") "one quantile" else "a pair of quantiles"
  cat(sprintf("Gibbs posterior draws for %s (n = %d)\n\n", what, x$n))
  cat("Posterior summaries:\n")
  print(signif(x$posterior, digits))
  kind <- if (x$model == "quantile") "equal-tailed credible" else
    "simultaneous"
  cat(sprintf("\n%s %s interval: %s\n", percent(x$conf), kind,
              fmt_interval(x$interval, digits)))
  cat(sprintf("eta: %s on the data scale, %s on the standardized scale\n",
              fmt(x$eta, digits), fmt(x$eta_std, digits)))
  cat(sprintf("standardization: center %s (median), scale %s (%s)\n",
              fmt(x$center, digits), fmt(x$scale, digits), x$scale_method))
  s <- x$settings
  if (x$model == "quantile") {
    cat(sprintf("slice sampler: %d draws after %d burn-in, w = %s, m = %d\n",
                s$n_samples, s$burn_in, format(s$w), s$m))
  } else {
    cat(sprintf(paste0("Metropolis: %d draws after %d burn-in, ",
                       "proposal_sd = %s, acceptance %s\n"),
                s$n_samples, s$burn_in, format(s$proposal_sd, digits = 3),
                format(s$acceptance, digits = 2)))
  }
  invisible(x)
}

#' @rdname pelmark_draws
#' @export
coef.pelmark_draws <- function(object, ...) {
  d <- draws_matrix(object$draws)
  stats::setNames(apply(d, 2L, stats::median), quantile_names(object$tau))
}

#' @rdname pelmark_draws
#' @export
confint.pelmark_draws <- function(object, parm, level = object$conf, ...) {
  level <- check_unit(level, "level")
  iv <- if (level == object$conf) {
    object$interval
  } else if (object$model == "quantile") {
    unname(stats::quantile(object$draws, c((1 - level) / 2,
                                           (1 + level) / 2)))
  } else {
    pair_interval(object$draws, level)
  }
  interval_matrix(iv, paste(quantile_names(object$tau), collapse = "-"))
}

#' @rdname pelmark_draws
#' @export
as.data.frame.pelmark_draws <- function(x, row.names = NULL,
                                        optional = FALSE, ...) {
  d <- draws_matrix(x$draws)
  out <- data.frame(draw = seq_len(nrow(d)), d, row.names = row.names,
                    check.names = !optional)
  names(out)[-1L] <- if (x$model == "quantile") "q" else
    c("q_lower", "q_upper")
  out
}

#' @rdname pelmark_draws
#' @export
plot.pelmark_draws <- function(x, ...) {
  op <- graphics::par(mfrow = c(1L, 2L), mar = c(4, 4, 3, 1))
  on.exit(graphics::par(op))
  d <- draws_matrix(x$draws)
  cols <- c("grey25", "steelblue")
  graphics::matplot(seq_len(nrow(d)), d, type = "l", lty = 1,
                    col = cols[seq_len(ncol(d))], xlab = "draw",
                    ylab = "value", main = "Trace")
  draw_histograms(d, x$interval, x$tau, cols,
                  main = sprintf("Posterior, %s interval", percent(x$conf)))
  invisible(x)
}

# Histograms of one or two columns of draws on a common axis, with the
# interval as red vertical lines.
draw_histograms <- function(d, interval, tau, cols, main, data = NULL) {
  rng <- range(d, interval, finite = TRUE)
  breaks <- pretty(rng, n = 40)
  hs <- lapply(seq_len(ncol(d)), function(j) {
    graphics::hist(d[, j], breaks = breaks, plot = FALSE)
  })
  ymax <- max(vapply(hs, function(h) max(h$density), 0))
  graphics::plot(NA, xlim = range(breaks), ylim = c(0, ymax),
                 xlab = "value", ylab = "density", main = main)
  for (j in seq_along(hs)) {
    graphics::plot(hs[[j]], freq = FALSE, add = TRUE, border = "white",
                   col = grDevices::adjustcolor(cols[j], alpha.f = 0.6))
  }
  graphics::abline(v = interval, col = "red", lwd = 2)
  if (!is.null(data)) {
    # only the observations within the plotted range
    shown <- data[data >= min(breaks) & data <= max(breaks)]
    graphics::rug(shown, col = "grey40")
  }
  if (ncol(d) == 2L) {
    graphics::legend("topright", bty = "n", cex = 0.8,
                     fill = grDevices::adjustcolor(cols, alpha.f = 0.6),
                     border = NA, legend = quantile_names(tau))
  }
}

# ---- pelmark_calibration methods -----------------------------------------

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
         history_source = object$history_source,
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
  cat(sprintf("\nLast %d values of eta (history: %s):\n", nrow(shown),
              x$history_source))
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
  d <- draws_matrix(object$draws)
  stats::setNames(apply(d, 2L, stats::median), quantile_names(object$tau))
}

#' @rdname pelmark_calibration
#' @export
confint.pelmark_calibration <- function(object, parm, level, ...) {
  if (!missing(level) && !identical(as.double(level), object$conf)) {
    abort_arg("level", sprintf("missing or the calibrated conf %s",
                               format(object$conf)), describe_value(level))
  }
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
