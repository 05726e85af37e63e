#' Calibration objects
#'
#' [calibrate_quantile()], [calibrate_tolerance()] and [calibrate_pair()]
#' return an object of class `pelmark_calibration`, a list with these
#' elements:
#' \describe{
#'   \item{`model`}{`"quantile"`, `"tolerance"` or `"pair"`.}
#'   \item{`method`, `correct`}{the method that ran (`"exact"` or
#'     `"mcmc"`) and whether the level was corrected by the iterated
#'     bootstrap.}
#'   \item{`interval`}{`c(lower, upper)` in the units of the data, the
#'     posterior's interval at the calibrated learning rate: the
#'     equal-tailed credible interval of the quantile, the tolerance
#'     interval, or the simultaneous interval of the pair (exact, or from
#'     the final chain with "mcmc").}
#'   \item{`eta`}{the calibrated learning rate on the data scale, the value
#'     to give [gibbs_quantile()], [gibbs_quantile_pair()] or the coverage
#'     functions for the same data; `eta_std = eta * scale` is its value on
#'     the standardized scale.}
#'   \item{`conf`, `conf_work`}{the target and the working level: the share
#'     of the resamples that must cover at the calibrated `eta` (`conf`
#'     itself without the correction).}
#'   \item{`coverage`, `outer_coverage`}{exact method: the share of the `B`
#'     resamples covering at the calibrated `eta`, and (with the correction)
#'     the share of the outer resamples whose intervals, calibrated on their
#'     inner resamples at `conf_work`, covered the data's target.}
#'   \item{`thresholds`, `thresholds_std`}{exact method: for each of the
#'     `B` resamples, the largest learning rate at which its interval covers
#'     (0 when it covers at none; `Inf` when it still covers at the top of
#'     the search, 1e5 on the standardized scale), on both scales.}
#'   \item{`target`, `reference`}{exact method: what the resamples'
#'     intervals were scored against in the units of the data (the exact
#'     posterior median(s) at learning rate 1; `NULL` for a tolerance
#'     interval, scored against the sample itself); `reference` holds the
#'     pair's reference quantiles with either method.}
#'   \item{`correction`}{exact method with the correction: `outer_curve`
#'     (the outer coverage at each working level tried), `reached` (whether
#'     it reached `conf`), `n_outer`, `n_inner`.}
#'   \item{`covering_sets`, `irregular`, `scan`}{exact method: every
#'     resample's covering set of learning rates (`resample`, `lower`,
#'     `upper`), and how they were searched.}
#'   \item{`bootstrap`}{exact method with a bootstrap other than the
#'     plain one: its `name`, the resample size `m` (and the distances of
#'     the choice of m), the fitted `tails` or the smoothing `bandwidth`.}
#'   \item{`diagnostic`, `fallback`, `calibrated_interval`}{the
#'     [tail_diagnostic()] of the data; `"classical"` when it fired and
#'     `fallback = "classical"` replaced the interval by the classical one
#'     (then `interval` is the classical interval and `calibrated_interval`
#'     the calibrated one), `"none"` otherwise.}
#'   \item{`converged`, `iterations`}{"mcmc": whether the recursion stopped
#'     because `eta` changed by less than `tol` (`FALSE`: it stopped at
#'     `max_iter`, with a warning), and the number of iterations run.}
#'   \item{`final_coverage`}{"mcmc": the bootstrap coverage measured in the
#'     last iteration (at the learning rate before that iteration's
#'     update).}
#'   \item{`eta_history`, `eta_history_std`, `coverage_history`}{"mcmc": the
#'     learning rates \eqn{\eta_0, \dots, \eta_k} on both scales
#'     (`eta_init` first, the calibrated value last) and the coverage
#'     measured at each of \eqn{\eta_0, \dots, \eta_{k-1}}.}
#'   \item{`draws`}{posterior draws at the calibrated `eta` in the units of
#'     the data (vector, or matrix with columns `q_lower` and `q_upper`):
#'     independent draws of the exact posterior, or the final chain.}
#'   \item{`sample_share`}{tolerance intervals only: the share of the
#'     observed sample inside the interval.}
#'   \item{`tau`, `content`}{quantile level(s); for a tolerance interval the
#'     levels `(1 - content)/2` and `(1 + content)/2` and the content.}
#'   \item{`center`, `scale`, `scale_method`, `n`}{the standardization and
#'     the number of observations.}
#'   \item{`settings`}{every tuning value used (`eta_init` on the data
#'     scale): `B`, `n_outer`, `n_inner`, `n_draws` for the exact method.}
#'   \item{`progress`}{"mcmc": the progress lines the routine wrote.}
#'   \item{`data`}{the data, as a plain numeric vector.}
#'   \item{`call`}{the call.}
#' }
#'
#' Methods: `print()` (method, interval, calibrated `eta`, and the
#' coverage among the resamples against the target and the working level,
#' or the recursion's convergence); `summary()`, which returns a
#' `summary.pelmark_calibration` object with its own `print()` method (adds
#' posterior summaries, the standardization, the settings, and the working
#' level `conf'` with the outer coverage and the spread of the thresholds
#' (exact), or the last iterations ("mcmc")); `plot()` (base graphics, two
#' panels: the share of resamples covering against `eta` on a log scale,
#' i.e. the spread of the thresholds, with the calibrated `eta`, `conf` and
#' `conf'` marked (exact) or the trajectory of `eta` ("mcmc"); and the
#' posterior draws with the interval and the data as a rug);
#' `as.data.frame()` (exact: one row per resample with its threshold
#' `eta`, `eta_std` and whether it `covers` at the calibrated `eta`;
#' "mcmc": one row per value of `eta`: iteration, `eta`, `eta_std`, and the
#' coverage measured there); `coef()` (posterior median of each quantile);
#' `confint()` (the calibrated interval).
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
#'   (see above); `coef()` a
#'   named numeric vector; `confint()` a one-row matrix with columns `lower`
#'   and `upper`.
#' @examples
#' set.seed(6)
#' fit <- calibrate_quantile(rnorm(40), conf = 0.9)
#' summary(fit)
#' head(as.data.frame(fit))
#' plot(fit)
#' @name pelmark_calibration
NULL

# The result of the three calibrations. `std` is the standardization, `x`
# the data; `sample_share` (tolerance intervals) is the share of the sample
# inside the interval. With method "mcmc", `path` is the recursion's path on
# the standardized scale (see recursion_path()) and the calibration
# functions decide the warnings about the recursion's end
# (warn_calibration()); with method "exact", `eta_std` is the calibrated
# learning rate and `exact` holds the thresholds, the working level and the
# outer coverage (see calibrate_exact()).
new_pelmark_calibration <- function(model, call, path, std, draws, interval,
                                    reference, sample_share, tau, content,
                                    conf, n, x, settings, method = "mcmc",
                                    correct = FALSE, eta_std = path$eta_std,
                                    exact = NULL) {
  common <- list(model = model, method = method, correct = correct,
                 interval = interval, eta = eta_std / std$scale,
                 eta_std = eta_std, conf = conf)
  if (method == "mcmc") {
    specific <- list(
      converged = path$converged, iterations = path$iterations,
      final_coverage = path$final_coverage, conf_work = conf,
      eta_history = path$history / std$scale,
      eta_history_std = path$history,
      coverage_history = path$coverage)
  } else {
    specific <- list(
      coverage = exact$coverage, conf_work = exact$conf_work,
      outer_coverage = exact$outer_coverage,
      thresholds = exact$thresholds_std / std$scale,
      thresholds_std = exact$thresholds_std,
      target = exact$target, correction = exact$correction,
      covering_sets = exact$sets, irregular = exact$irregular,
      scan = exact$scan, bootstrap = exact$bootstrap)
  }
  structure(
    c(common, specific,
      list(draws = draws, reference = reference, sample_share = sample_share,
           tau = tau, content = content, center = std$center,
           scale = std$scale, scale_method = std$method, n = n,
           settings = settings,
           progress = if (method == "mcmc") path$lines else NULL,
           data = x, call = call)),
    class = "pelmark_calibration"
  )
}

#' @rdname pelmark_calibration
#' @export
print.pelmark_calibration <- function(x, digits = 4, ...) {
  cat(sprintf("Calibrated Gibbs posterior: %s (n = %d)\n",
              describe_target(x), x$n))
  cat(sprintf("  method:     %s\n", describe_method(x)))
  share <- if (!is.null(x$sample_share)) {
    sprintf(", holds %s of the sample", percent(x$sample_share))
  } else ""
  cat(sprintf("  interval:   %s%s\n", fmt_interval(x$interval, digits),
              share))
  print_diagnostic_line(x)
  cat(sprintf("  eta:        %s on the data scale (%s standardized)\n",
              fmt(x$eta, digits), fmt(x$eta_std, digits)))
  if (x$method == "exact") {
    cat(sprintf("  coverage:   %s of B = %d resamples at eta, %s\n",
                fmt(x$coverage, digits), x$settings$B, describe_level(x)))
    return(invisible(x))
  }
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

# How the calibration ran, in words.
describe_method <- function(x) {
  if (x$method == "mcmc") {
    return("mcmc (Robbins-Monro recursion over Markov chains)")
  }
  if (x$correct) {
    sprintf(paste0("exact posteriors, level corrected by the iterated ",
                   "bootstrap (%d x %d resamples)"), x$settings$n_outer,
            x$settings$n_inner)
  } else {
    "exact posteriors, no level correction"
  }
}

# The level the resamples were required to reach, against the target.
describe_level <- function(x) {
  if (!x$correct) {
    return(sprintf("target %s", format(x$conf)))
  }
  sprintf("working level %s (outer coverage %s, target %s)",
          format(x$conf_work), format(x$outer_coverage), format(x$conf))
}

#' @rdname pelmark_calibration
#' @export
summary.pelmark_calibration <- function(object, ...) {
  out <- list(target = describe_target(object), model = object$model,
              method = object$method, method_text = describe_method(object),
              correct = object$correct, n = object$n,
              interval = object$interval,
              sample_share = object$sample_share,
              reference = object$reference, tau = object$tau,
              posterior = posterior_table(object$draws, object$tau),
              eta = object$eta, eta_std = object$eta_std,
              center = object$center, scale = object$scale,
              scale_method = object$scale_method, conf = object$conf,
              conf_work = object$conf_work, settings = object$settings,
              diagnostic = object$diagnostic, fallback = object$fallback,
              calibrated_interval = object$calibrated_interval)
  if (object$method == "exact") {
    out <- c(out, list(
      coverage = object$coverage, outer_coverage = object$outer_coverage,
      thresholds = summary(object$thresholds)))
  } else {
    out <- c(out, list(
      final_coverage = object$final_coverage,
      converged = object$converged, iterations = object$iterations,
      history = as.data.frame(object)))
  }
  structure(out, class = "summary.pelmark_calibration")
}

#' @rdname pelmark_calibration
#' @export
print.summary.pelmark_calibration <- function(x, digits = 4, ...) {
  cat(sprintf("Calibrated Gibbs posterior: %s (n = %d)\n", x$target, x$n))
  cat(sprintf("Method: %s\n\n", x$method_text))
  cat(sprintf("Interval: %s", fmt_interval(x$interval, digits)))
  if (!is.null(x$sample_share)) {
    cat(sprintf(" (holds %s of the sample)", percent(x$sample_share)))
  }
  cat("\n")
  print_diagnostic_line(x)
  if (!is.null(x$reference)) {
    kind <- if (x$method == "exact") "exact posterior medians at eta 1" else
      "pilot run"
    cat(sprintf("Reference quantiles (%s): %s\n", kind,
                paste(fmt(x$reference, digits), collapse = ", ")))
  }
  cat("\nPosterior at the calibrated eta:\n")
  print(signif(x$posterior, digits))
  cat(sprintf("\neta: %s on the data scale, %s on the standardized scale\n",
              fmt(x$eta, digits), fmt(x$eta_std, digits)))
  cat(sprintf("standardization: center %s (median), scale %s (%s)\n",
              fmt(x$center, digits), fmt(x$scale, digits), x$scale_method))
  s <- x$settings
  if (x$method == "exact") {
    cat(sprintf("calibration: coverage %s of the B = %d resamples at eta\n",
                fmt(x$coverage, digits), s$B))
    if (x$correct) {
      cat(sprintf(paste0("level: working level conf' = %s, outer coverage ",
                         "%s (target %s) on %d outer x %d inner ",
                         "resamples\n"),
                  format(x$conf_work), format(x$outer_coverage),
                  format(x$conf), s$n_outer, s$n_inner))
    } else {
      cat(sprintf("level: %s, not corrected\n", format(x$conf)))
    }
    cat("\nLargest covered eta of each resample (data scale):\n")
    print(signif(x$thresholds, digits))
    cat(sprintf("\nSettings: B = %d, final draws %d (iid)\n", s$B,
                s$n_draws))
    return(invisible(x))
  }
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
  if (x$method == "exact") {
    return(data.frame(resample = seq_along(x$thresholds),
                      eta = x$thresholds, eta_std = x$thresholds_std,
                      covers = x$thresholds_std >= x$eta_std,
                      row.names = row.names))
  }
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
  if (x$method == "exact") {
    plot_thresholds(x)
  } else {
    plot_history(x)
  }
  cols <- c("grey25", "steelblue")
  draw_histograms(draws_matrix(x$draws), x$interval, x$tau, cols,
                  main = "Posterior at the calibrated eta", data = x$data)
  invisible(x)
}

# The eta trajectory of the recursion (method "mcmc").
plot_history <- function(x) {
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
}

# The spread of the resamples' thresholds (method "exact"): the share of
# resamples whose largest covered eta is at least eta, against eta on a log
# scale, with the calibrated eta, the target and the working level marked.
plot_thresholds <- function(x) {
  t <- sort(x$thresholds[x$thresholds > 0])
  B <- length(x$thresholds)
  share <- (length(t) - seq_along(t) + 1) / B
  graphics::plot(t, share, type = "s", log = "x", ylim = c(0, 1),
                 xlab = "eta (data scale, log)",
                 ylab = "share of resamples covering",
                 main = "Resamples covering at eta")
  graphics::abline(v = x$eta, col = "red", lty = 2)
  graphics::abline(h = x$conf, col = "grey40", lty = 3)
  if (x$correct) graphics::abline(h = x$conf_work, col = "steelblue", lty = 3)
  graphics::mtext(sprintf("eta %s; conf %s%s", fmt(x$eta), format(x$conf),
                          if (x$correct) sprintf(", conf' %s",
                                                 format(x$conf_work)) else ""),
                  side = 3, line = 0.2, cex = 0.8)
}

# The interval a calibration is after, as its print methods name it.
describe_target <- function(x) {
  describe_interval(x$model, x$tau, x$content, x$conf,
                    kind = paste0(interval_kind(x$model), " "))
}
