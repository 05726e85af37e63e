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
#'     the final chain with "mcmc"). A one-sided limit has the end of the
#'     support (`-Inf`, `Inf`, or the bound given) on its open side.}
#'   \item{`mc_sd`}{exact method: `c(lower = , upper = )`, the Monte Carlo
#'     standard deviation of each reported limit (`NA` for the open end of
#'     a one-sided limit or where it was not estimated); `NULL` for "mcmc"
#'     and for the classical interval of a fallback.}
#'   \item{`side`, `support`}{`"two.sided"`, `"upper"` or `"lower"`, and
#'     the support `c(lower, upper)` the posterior was restricted to.}
#'   \item{`n_na`}{the number of missing values dropped (`na.rm = TRUE`).}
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
#'   \item{`thresholds`, `thresholds_std`, `threshold_bound`}{exact
#'     method: for each of the `B` resamples, the largest learning rate at
#'     which its interval covers (0 when it covers at none; `Inf` when it
#'     still covers at the top of the search, 1e5 on the standardized
#'     scale), on both scales. The calibration reads only the smallest
#'     thresholds (the calibrated `eta` is one of them), so only those are
#'     searched: a resample whose interval still covers at the largest of
#'     the smallest found so far gets that value as a lower bound of its
#'     threshold, and `threshold_bound` is `TRUE` for it. Every lower bound
#'     is at least the calibrated `eta`.}
#'   \item{`target`, `reference`}{exact method: what the resamples'
#'     intervals were scored against in the units of the data (the exact
#'     posterior median(s) at learning rate 1; `NULL` for a tolerance
#'     interval, scored against the sample itself); `reference` holds the
#'     pair's reference quantiles with either method.}
#'   \item{`correction`}{exact method with the correction: `outer_curve`
#'     (the outer coverage at each working level tried), `reached` (whether
#'     it reached `conf`), `n_outer`, `n_inner`, and `size`, the number of
#'     order statistics it ran on (n, or `correction_size` in
#'     [exact_control()] on larger samples).}
#'   \item{`covering_sets`, `irregular`, `scan`}{exact method: every
#'     resample's covering set of learning rates (`resample`, `lower`,
#'     `upper`), and how they were searched. With the plain bootstrap each
#'     set's upper end is searched alone (`scan = FALSE`, `irregular = NA`),
#'     so `lower` is 0, also at extreme levels, whose sets start above 0 but
#'     far below the calibrated `eta`. `scan = TRUE` where every set was
#'     searched in full over the grid: at extreme levels with the other
#'     bootstraps, or where the check of [calibrate_quantile()] ("The exact
#'     method") found a lower end above the calibrated `eta`.}
#'   \item{`rank_bin`}{exact method: the number of consecutive order
#'     statistics per bin of the data the learning rate was calibrated on
#'     (1: the data themselves; see `rank_bins` in [exact_control()]).}
#'   \item{`bootstrap`}{exact method with a bootstrap other than the
#'     plain one: its `name`, the resample size `m` (and the distances of
#'     the choice of m), the fitted `tails` or the smoothing `bandwidth`.}
#'   \item{`diagnostic`, `fallback`, `calibrated_interval`,
#'     `fallback_reason`}{the [tail_diagnostic()] of the data; `"classical"`
#'     when the interval was replaced by the classical one, because the
#'     diagnostic fired with `fallback = "classical"` or because the
#'     default's rule for tolerance intervals took it (then
#'     `fallback_reason` says why; see [calibrate_tolerance()]), with
#'     `interval` the classical interval and `calibrated_interval` the
#'     calibrated one; `"observed"` when the default moved a one-sided
#'     tolerance limit or quantile bound on tied data to the nearest
#'     observed value beyond it (`calibrated_interval` the calibrated one;
#'     see [calibrate_tolerance()], "Heavy tails at extreme contents", and
#'     [calibrate_quantile()], "Tied data"); `"rank bounds"` when the
#'     default moved a limit of a quantile interval or bound out to its
#'     rank floor or in to the classical interval (`calibrated_interval`
#'     the calibrated one; see [calibrate_quantile()], "Several modes");
#'     `"none"` otherwise.}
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
#' Methods:
#' * `print()` leads with what the interval is for, in words ("95%
#'   interval for the median of rivers"), and the interval (a one-sided
#'   limit as "at most" or "at least"), with the Monte Carlo error of its
#'   limits when the calibration estimated it (`mc_sd`): each limit is then
#'   printed to the decimal place of the leading digit of its error (limits
#'   on the data's lattice as lattice values, and never so coarsely that the
#'   two limits print alike). A pair's interval is said to hold both
#'   quantiles at once. Then the sample quantile(s) (type 7 of
#'   [stats::quantile()], R's default and what `median()` gives; the same
#'   definition in `tidy()`, the tables of sets and the plots) or, for a
#'   tolerance interval, the share of the sample inside it; the classical
#'   distribution-free interval of the same kind ([classical_quantile()],
#'   [classical_tolerance()], [classical_pair()]; a short line says so when
#'   none exists at this sample size); the sample size, the method, and
#'   last the calibrated `eta` on the data scale.
#' * `summary()` returns a `summary.pelmark_calibration` object (the same
#'   pieces, plus posterior summaries, `eta` on both scales, the
#'   standardization, the settings, and the calibration's details: the
#'   share of resamples covering, the working level with the outer
#'   coverage and the quartiles and extremes of the thresholds (exact), or
#'   the recursion's last iterations ("mcmc")); its `print()` method shows
#'   them, and `print()` of the calibration shows their first lines.
#' * `plot(which = )`: `"interval"` (default), the data (all of them, as a
#'   strip of points), the calibrated interval, the classical interval and
#'   the sample estimate, with a legend and the data's name on the axis;
#'   `"posterior"`, the posterior draws with the same lines and the data as
#'   a rug; `"calibration"`, how `eta` was chosen: the share of resamples
#'   covering against `eta` on a log scale, with the calibrated `eta` and
#'   the levels marked (exact), or the trajectory of `eta` ("mcmc"). Several
#'   give panels side by side.
#' * `as.data.frame(what = )`: `"interval"` (default), one row with the
#'   limits `lower` and `upper`, `conf`, `model`, the level(s) (`tau`;
#'   `tau_lower` and `tau_upper` for a pair; `content` for a tolerance
#'   interval), `method`, `eta` (data scale) and `n`; `"draws"`, one row
#'   per posterior draw (`draw`, then `q`, or `q_lower` and `q_upper`);
#'   `"history"`, how the coverage among the resamples depends on `eta`:
#'   for "mcmc" the recursion's path, one row per value of `eta`
#'   (`iteration`, `eta`, `eta_std`, and the `coverage` measured there, NA
#'   at the last); the exact method has no path, and gives instead the
#'   coverage curve that it reads the calibrated `eta` from, one row per
#'   point where the curve steps (`eta`, `eta_std`, and the share
#'   `coverage` of the `B` resamples covering at that `eta`, up to the
#'   smallest threshold known only as a lower bound, beyond which the curve
#'   is not known); `"thresholds"` (exact method only), one row per resample
#'   with its threshold `eta`, `eta_std`, whether it is only a lower `bound`,
#'   and whether the resample `covers` at the calibrated `eta`.
#' * `coef()` (posterior median of each quantile); `confint()` (the
#'   calibrated interval; any other `level` is refused, since the learning
#'   rate holds for its own level only).
#' * With the suggested packages installed: `tidy()` and `glance()`
#'   (generics/broom), `autoplot()` (ggplot2), `as_draws()` and
#'   `as_draws_df()` (posterior) and `as.mcmc()` (coda); see
#'   [pelmark_conversions].
#'
#' @param x,object A `pelmark_calibration` object.
#' @param digits Number of significant digits to print.
#' @param classical Whether to compute and show the classical interval
#'   beside the calibrated one (`TRUE`, default).
#' @param level Must be missing or equal to the calibrated `conf`: the
#'   interval is only calibrated at that level.
#' @param parm Ignored.
#' @param row.names,optional `row.names` replaces the row names of the
#'   result; `optional` is ignored (the column names are always set).
#' @param which For `plot()`: one or more of `"interval"`, `"posterior"`
#'   and `"calibration"` (see above).
#' @param what Which table `as.data.frame()` returns: `"interval"`,
#'   `"draws"`, `"history"` or `"thresholds"` (see above).
#' @param ... Unused; for compatibility with the generics.
#' @return `print()` and `plot()` return `x` invisibly; `summary()` a
#'   `summary.pelmark_calibration` object; `as.data.frame()` a data frame
#'   (see above); `coef()` a
#'   named numeric vector; `confint()` a one-row matrix with columns `lower`
#'   and `upper`.
#' @examples
#' set.seed(6)
#' fit <- calibrate_quantile(rnorm(40), conf = 0.9)
#' fit
#' summary(fit)
#' as.data.frame(fit)
#' head(as.data.frame(fit, what = "draws"))
#' head(as.data.frame(fit, what = "history"))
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
                                    exact = NULL, side = "two.sided",
                                    support = c(-Inf, Inf), n_na = 0L,
                                    mc_sd = NULL) {
  common <- list(model = model, method = method, correct = correct,
                 interval = interval, mc_sd = mc_sd,
                 eta = eta_std / std$scale,
                 eta_std = eta_std, conf = conf, side = side,
                 support = support, n_na = n_na)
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
      threshold_bound = exact$threshold_bound,
      target = exact$target, correction = exact$correction,
      covering_sets = exact$sets, irregular = exact$irregular,
      scan = exact$scan, bootstrap = exact$bootstrap,
      reached = exact$reached, best_share = exact$best_share,
      rank_bin = if (is.null(exact$rank_bin)) 1L else exact$rank_bin)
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
print.pelmark_calibration <- function(x, digits = 4, classical = TRUE, ...) {
  s <- summary(x, classical = classical)
  print_headline(s, digits)
  invisible(x)
}

# What print() shows of a calibration, and what its summary starts with:
# first, in words, what the interval is for, with the interval itself and
# its Monte Carlo error; then the sample estimate (or the share of the
# sample inside a tolerance interval), the classical interval beside it, the
# data and the method; the learning rate eta last, since it matters only to
# those who reuse it. Problems of the calibration (a fallback, a recursion
# that did not converge, a level correction that fell short) get lines of
# their own.
print_headline <- function(s, digits) {
  cat(sprintf("%s: %s%s\n", s$purpose, describe_limits(s, digits),
              describe_mc_error(s$interval, s$mc_sd)))
  cat(describe_mc_steadiness(s$interval, s$mc_sd))
  print_diagnostic_line(s)
  if (s$model == "pair") {
    lim <- fmt_limits(s$interval, s$mc_sd, s$lattice, digits)
    w <- quantile_word(s$tau)
    cat(sprintf(paste0("  both at once:     the %s is at least %s and the %s ",
                       "at most %s,\n                    together with %s ",
                       "confidence (not an interval for their difference)\n"),
                w[1L], lim[1L], w[2L], lim[2L], percent(s$conf)))
  }
  if (!is.null(s$sample_share)) {
    cat(sprintf("  in the sample:    %s of the observations lie inside\n",
                percent(s$sample_share)))
  }
  if (!is.null(s$sample_quantile)) {
    cat(sprintf("  %-17s %s (type %d, R's default, as quantile() gives)\n",
                paste0(sample_label(s$tau), ":"),
                paste(fmt(s$sample_quantile, digits), collapse = ", "),
                sample_quantile_type))
  }
  if (!is.null(s$classical)) {
    cat(sprintf("  classical:        %s\n",
                describe_classical(s$classical, digits)))
  }
  cat(sprintf("  data:             n = %d%s\n", s$n, describe_missing(s)))
  if (!is.null(s$support) && any(is.finite(s$support))) {
    cat(sprintf("  support:          %s\n", fmt_interval(s$support, digits)))
  }
  cat(sprintf("  method:           calibrated Gibbs posterior; %s\n",
              s$method_text))
  if (identical(s$converged, FALSE)) {
    cat(sprintf("  converged:        NO, stopped at max_iter = %d\n",
                s$iterations))
  }
  if (isTRUE(s$correct) && !isTRUE(s$correction_reached)) {
    cat(sprintf(paste0("  level:            correction fell short (outer ",
                       "coverage %s, target %s)\n"),
                format(s$outer_coverage), format(s$conf)))
  }
  cat(sprintf("  eta:              %s\n",
              fmt_eta(s$eta, s$eta_std, s$scale, digits)))
}

# The interval as the first line shows it: "[376, 483]" for a two-sided
# interval, "at most 1502" or "at least 235" for a one-sided limit.
describe_limits <- function(s, digits) {
  lim <- fmt_limits(s$interval, s$mc_sd, s$lattice, digits)
  side <- if (is.null(s$side)) "two.sided" else s$side
  switch(side,
         upper = paste("at most", lim[2L]),
         lower = paste("at least", lim[1L]),
         sprintf("[%s, %s]", lim[1L], lim[2L]))
}

# The classical interval (or one-sided limit) of a calibration's kind at
# its level, or the sample size at which one would exist.
classical_beside <- function(model, x, tau, content, conf,
                             side = "two.sided") {
  n <- length(x)
  need <- min_sample_size(model, tau, content, conf, side)
  if (n < need) {
    return(list(interval = NULL, need = need))
  }
  plan <- if (side == "two.sided") {
    switch(model,
           quantile = order_quantile(n, tau, conf),
           pair = order_pair(n, tau, conf),
           tolerance = order_tolerance(n, content, conf))
  } else if (model == "tolerance") {
    order_tolerance_limit(n, content, conf, side)
  } else {
    order_quantile_plan(n, tau, conf, side)
  }
  iv <- order_interval(x, plan)
  list(interval = unname(iv[1:2]), order = plan$order,
       confidence = plan$confidence, need = need)
}

describe_classical <- function(cl, digits) {
  if (is.null(cl$interval)) {
    return(sprintf("none at this n (needs n >= %s)",
                   format(cl$need, scientific = FALSE)))
  }
  used <- cl$order[!is.na(cl$order)]
  iv <- cl$interval
  shown <- if (all(is.finite(iv))) fmt_interval(iv, digits) else
    if (is.finite(iv[2L])) paste("at most", fmt(iv[2L], digits)) else
      paste("at least", fmt(iv[1L], digits))
  sprintf("%s (order statistic%s %s, exact level %s)",
          shown, if (length(used) > 1L) "s" else "",
          paste(used, collapse = " and "), format(cl$confidence, digits = 3))
}

# How the calibration ran, in words.
describe_method <- function(x) {
  if (x$method == "mcmc") {
    return("mcmc (Robbins-Monro recursion over Markov chains)")
  }
  text <- if (x$correct) {
    sprintf(paste0("exact posteriors, level corrected by the iterated ",
                   "bootstrap (%d x %d resamples)"), x$settings$n_outer,
            x$settings$n_inner)
  } else {
    "exact posteriors, no level correction"
  }
  # the resamples the data's calibration drew, when not the plain ones
  # (the plain bootstrap records no `bootstrap`)
  b <- x$bootstrap
  if (is.null(b)) return(text)
  paste0(text, "; ", switch(b$name,
    smoothed = "smoothed bootstrap",
    m_out_of_n = sprintf("m-out-of-n bootstrap (m = %d)", as.integer(b$m)),
    tail = "bootstrap with fitted tails"))
}

#' @rdname pelmark_calibration
#' @export
summary.pelmark_calibration <- function(object, classical = TRUE, ...) {
  classical <- check_flag(classical, "classical")
  out <- list(target = describe_target(object),
              purpose = describe_purpose(object$model, object$tau,
                                         object$content, object$conf,
                                         side_of(object),
                                         data_name(object$call)),
              mc_sd = object$mc_sd, lattice = data_lattice(object$data),
              model = object$model,
              side = object$side, support = object$support,
              n_na = object$n_na,
              method = object$method, method_text = describe_method(object),
              correct = object$correct, n = object$n,
              interval = object$interval,
              sample_share = object$sample_share,
              sample_quantile = if (object$model == "tolerance") NULL else
                sample_quantiles(object$data, object$tau),
              classical = if (classical) {
                classical_beside(object$model, object$data, object$tau,
                                 object$content, object$conf,
                                 if (is.null(object$side)) "two.sided" else
                                   object$side)
              } else NULL,
              reference = object$reference, tau = object$tau,
              content = object$content,
              posterior = posterior_table(object$draws, object$tau),
              eta = object$eta, eta_std = object$eta_std,
              center = object$center, scale = object$scale,
              scale_method = object$scale_method, conf = object$conf,
              conf_work = object$conf_work, settings = object$settings,
              diagnostic = object$diagnostic, fallback = object$fallback,
              calibrated_interval = object$calibrated_interval,
              fallback_reason = object$fallback_reason)
  if (object$method == "exact") {
    out <- c(out, list(
      coverage = object$coverage, outer_coverage = object$outer_coverage,
      rank_bin = object$rank_bin, correction_size = object$correction$size,
      correction_reached = if (object$correct) {
        isTRUE(object$correction$reached)
      } else NA,
      thresholds = spread_summary(
        object$thresholds[!threshold_bounds(object)]),
      thresholds_bounded = sum(threshold_bounds(object)),
      thresholds_bound_min = min_bound(object),
      thresholds_std = spread_summary(
        object$thresholds_std[!threshold_bounds(object)]),
      thresholds_bound_min_std = min_bound(object, object$thresholds_std)))
  } else {
    out <- c(out, list(
      final_coverage = object$final_coverage,
      converged = object$converged, iterations = object$iterations,
      history = as.data.frame(object, what = "history")))
  }
  structure(out, class = "summary.pelmark_calibration")
}

#' @rdname pelmark_calibration
#' @export
print.summary.pelmark_calibration <- function(x, digits = 4, ...) {
  print_headline(x, digits)
  if (!is.null(x$reference)) {
    kind <- if (x$method == "exact") "exact posterior medians at eta 1" else
      "pilot run"
    cat(sprintf("  reference:        %s (%s)\n",
                paste(fmt(x$reference, digits), collapse = ", "), kind))
  }
  cat("\nPosterior at the calibrated eta:\n")
  print(signif(x$posterior, digits))
  cat("\nCalibration:\n")
  cat(sprintf("  eta:              %s\n",
              fmt_eta(x$eta, x$eta_std, x$scale, digits, both = TRUE)))
  cat(sprintf("  standardization:  center %s (median), scale %s (%s)\n",
              fmt(x$center, digits), fmt(x$scale, digits), x$scale_method))
  s <- x$settings
  if (x$method == "exact") {
    cat(sprintf("  resamples:        %s of the B = %d cover at eta%s\n",
                fmt(x$coverage, digits), s$B,
                if (isTRUE(x$rank_bin > 1L)) sprintf(paste0(
                  ", drawn from the data\n                    binned ",
                  "by rank (%d order statistics a bin)"),
                  x$rank_bin) else ""))
    if (x$correct) {
      cat(sprintf(paste0("  level:            working level %s (the share ",
                         "of resamples that must cover), chosen so that ",
                         "%s of\n                    the outer resamples' ",
                         "intervals cover (target %s; %d outer x %d ",
                         "inner resamples)%s\n"),
                  format(x$conf_work), format(x$outer_coverage),
                  format(x$conf), s$n_outer, s$n_inner,
                  if (isTRUE(x$correction_size < x$n)) sprintf(paste0(
                    ",\n                    on %s order statistics ",
                    "spread evenly over the data"),
                    format(x$correction_size, big.mark = ",")) else ""))
    } else {
      cat(sprintf("  level:            %s, not corrected\n", format(x$conf)))
    }
    # on the data scale unless eta_std / scale overflows there (tiny data)
    std_scale <- any(is.infinite(x$thresholds) &
                       is.finite(x$thresholds_std)) ||
      (is.infinite(x$thresholds_bound_min) &&
         is.finite(x$thresholds_bound_min_std))
    shown <- if (std_scale) x$thresholds_std else x$thresholds
    bound_min <- if (std_scale) x$thresholds_bound_min_std else
      x$thresholds_bound_min
    scale_name <- if (std_scale) "standardized scale" else "data scale"
    if (x$thresholds_bounded > 0L) {
      cat(sprintf(paste0("\nLargest covered eta of the %d resamples searched ",
                         "(%s); the other %d cover up to %s or ",
                         "beyond:\n"),
                  s$B - x$thresholds_bounded, scale_name,
                  x$thresholds_bounded, fmt(bound_min, digits)))
    } else {
      cat(sprintf("\nLargest covered eta of each resample (%s):\n",
                  scale_name))
    }
    print(signif(shown, digits))
    if (std_scale) {
      cat(sprintf(paste0("(on the data scale these are eta_std / %s, ",
                         "which overflow a double)\n"),
                  format(x$scale, digits = digits)))
    }
    cat(sprintf("\nSettings: B = %d, final draws %d (iid)\n", s$B,
                s$n_draws))
    return(invisible(x))
  }
  status <- if (x$converged) {
    sprintf("converged after %d iterations", x$iterations)
  } else {
    sprintf("NOT converged: stopped at max_iter = %d", x$iterations)
  }
  cat(sprintf(paste0("  recursion:        %s; bootstrap coverage %s at the ",
                     "last iteration's eta, target %s\n"),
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
                                              optional = FALSE,
                                              what = c("interval", "draws",
                                                       "history",
                                                       "thresholds"),
                                              ...) {
  what <- check_choice(what, "what",
                       c("interval", "draws", "history", "thresholds"))
  out <- switch(what,
    interval = interval_row(x),
    draws = draws_frame(x$draws, x$model),
    history = if (x$method == "exact") coverage_curve(x) else
      recursion_history(x),
    thresholds = {
      if (x$method != "exact") {
        abort_arg("what", paste('"interval", "draws" or "history" for a',
                                'calibration by the "mcmc" method, which',
                                'has no thresholds'), '"thresholds"')
      }
      data.frame(resample = seq_along(x$thresholds), eta = x$thresholds,
                 eta_std = x$thresholds_std, bound = threshold_bounds(x),
                 covers = x$thresholds_std >= x$eta_std)
    })
  if (!is.null(row.names)) row.names(out) <- row.names
  out
}

# One row per value of eta the recursion visited (method "mcmc"): the
# iteration, eta on both scales, and the coverage measured there (NA at the
# last value, where none was measured).
recursion_history <- function(x) {
  k <- length(x$eta_history)
  data.frame(iteration = seq_len(k) - 1L, eta = x$eta_history,
             eta_std = x$eta_history_std,
             coverage = c(x$coverage_history, NA_real_)[seq_len(k)])
}

# The exact method runs no recursion; its counterpart is the coverage
# curve: the share of the B resamples covering at eta, a step function of
# eta that changes only at the ends of the covering sets. One row per
# finite, positive end, in increasing eta, with the share covering there,
# up to the smallest threshold known only as a lower bound (beyond it the
# share is not known).
coverage_curve <- function(x) {
  sets <- x$covering_sets
  ends <- sort(unique(c(sets$lower, sets$upper)))
  ends <- ends[is.finite(ends) & ends > 0 &
                 ends <= min_bound(x, x$thresholds_std)]
  B <- length(x$thresholds)
  data.frame(eta = ends / x$scale, eta_std = ends,
             coverage = sets_holding(sets, ends) / B)
}

# The interval as one row: limits, level, what it is for, and how it was
# calibrated.
interval_row <- function(x) {
  out <- data.frame(lower = x$interval[1L], upper = x$interval[2L],
                    conf = x$conf, model = x$model,
                    stringsAsFactors = FALSE)
  if (x$model == "quantile") {
    out$tau <- x$tau
  } else if (x$model == "pair") {
    out$tau_lower <- x$tau[1L]
    out$tau_upper <- x$tau[2L]
  } else {
    out$content <- x$content
  }
  out$method <- x$method
  out$eta <- x$eta
  out$n <- x$n
  out
}

#' @rdname pelmark_calibration
#' @export
plot.pelmark_calibration <- function(x,
                                     which = c("interval", "posterior",
                                               "calibration"), ...) {
  which <- check_choices(which, "which",
                         c("interval", "posterior", "calibration"),
                         missing(which))
  op <- graphics::par(mfrow = c(1L, length(which)), mar = c(4, 6.5, 4, 1),
                      cex.main = if (length(which) > 1L) 0.95 else 1.2)
  on.exit(graphics::par(op))
  v <- interval_view(x)
  for (panel in which) {
    switch(panel,
      interval = plot_interval_view(v),
      posterior = {
        graphics::par(mar = c(4, 4, 4, 1))
        draw_histograms(draws_matrix(x$draws), x$interval, x$tau,
                        c("grey25", "steelblue"),
                        main = wrap_title("Posterior at the calibrated eta"),
                        data = x$data, xlab = v$name,
                        classical = v$classical, estimate = v$estimate)
      },
      calibration = {
        graphics::par(mar = c(4, 4, 4, 1))
        if (x$method == "exact") plot_thresholds(x) else plot_history(x)
      })
  }
  invisible(x)
}

# What the default plots of a calibration show, shared by plot() and
# autoplot(): the data (all of them), the interval, the classical interval
# of the same kind (NULL when none exists at this n), the sample
# estimate(s) and their label, the variable's name, a title, and a range
# of x covering all of these. Open ends of one-sided limits are drawn to
# the edge of that range.
interval_view <- function(x) {
  cl <- classical_beside(x$model, x$data, x$tau, x$content, x$conf,
                         side_of(x))$interval
  est <- if (x$model == "tolerance") NULL else
    sample_quantiles(x$data, x$tau)
  finite <- c(x$data, x$interval, cl, est)
  finite <- finite[is.finite(finite)]
  r <- range(finite)
  pad <- 0.04 * max(diff(r), abs(r) * 1e-8, .Machine$double.xmin)
  xlim <- c(r[1L] - pad, r[2L] + pad)
  name <- data_name(x$call)
  list(data = x$data, interval = x$interval, classical = cl,
       estimate = est,
       estimate_label = if (is.null(est)) NULL else
         paste0(sample_label(x$tau), " (type ", sample_quantile_type, ")"),
       name = name, xlim = xlim,
       title = describe_purpose(x$model, x$tau, x$content, x$conf,
                                side_of(x), name))
}

# An interval's limits with open ends at the edges of the plotted range.
clip_to <- function(iv, xlim) {
  c(max(iv[1L], xlim[1L]), min(iv[2L], xlim[2L]))
}

# A title broken into lines that fit the current plot region's width.
wrap_title <- function(title, cex = graphics::par("cex.main")) {
  width <- graphics::par("pin")[1L] / (0.55 * graphics::par("csi") * cex)
  paste(strwrap(title, width = max(15, floor(width))), collapse = "\n")
}

# Heights that spread n points over a strip without random numbers (so
# that plotting leaves the random stream alone): the fractional parts of
# multiples of the golden ratio, in (-1/2, 1/2).
strip_heights <- function(n) {
  ((seq_len(n) * 0.6180339887498949) %% 1) - 0.5
}

# The default panel: the data as a strip of points, the calibrated and the
# classical interval as bars above it, the sample estimate(s) as dashed
# lines, with a legend.
plot_interval_view <- function(v) {
  # a legend of 4 keys in two columns on a wide panel, one on a narrow one,
  # in the room above the bars
  ncol <- if (graphics::par("pin")[1L] > 5) 2L else 1L
  top <- 3.5 + 0.45 * ceiling(4 / ncol)
  graphics::plot(NA, xlim = v$xlim, ylim = c(0.5, top), yaxt = "n",
                 xlab = v$name, ylab = "", main = wrap_title(v$title),
                 xaxs = "i")
  graphics::axis(2, at = 1:3, labels = c("data", "classical", "calibrated"),
                 las = 1, tick = FALSE)
  graphics::points(v$data, 1 + 0.5 * strip_heights(length(v$data)),
                   pch = 16, cex = 0.6,
                   col = grDevices::adjustcolor("grey30", alpha.f = 0.5))
  if (!is.null(v$classical)) {
    cl <- clip_to(v$classical, v$xlim)
    graphics::segments(cl[1L], 2, cl[2L], 2, lwd = 5, col = "grey60",
                       lend = 1)
  }
  iv <- clip_to(v$interval, v$xlim)
  graphics::segments(iv[1L], 3, iv[2L], 3, lwd = 5, col = "steelblue",
                     lend = 1)
  if (!is.null(v$estimate)) {
    graphics::abline(v = v$estimate, col = "darkorange", lty = 2, lwd = 2)
  }
  keys <- c("calibrated interval", "classical interval", v$estimate_label,
            "data")
  cols <- c("steelblue", "grey60", if (!is.null(v$estimate)) "darkorange",
            "grey30")
  graphics::legend("top", legend = keys, col = cols, bty = "n", cex = 0.8,
                   ncol = ncol, lty = c(1, 1, if (!is.null(v$estimate)) 2,
                                         NA),
                   lwd = c(5, 5, if (!is.null(v$estimate)) 2, NA),
                   pch = c(NA, NA, if (!is.null(v$estimate)) NA, 16))
}

# The eta trajectory of the recursion (method "mcmc").
plot_history <- function(x) {
  k <- length(x$eta_history)
  iterations <- seq_len(k) - 1L
  graphics::plot(iterations, x$eta_history, type = "b", pch = 20, xaxt = "n",
                 xlab = "iteration", ylab = "eta (data scale)",
                 main = wrap_title(if (x$converged) {
                   "How eta was chosen: the recursion"
                 } else {
                   "How eta was chosen: the recursion (not converged)"
                 }))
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
  # beyond the smallest lower bound the shares are not known
  known <- t <= min_bound(x)
  # and the curve is shown where it is known: from 1 down to the levels
  bottom <- if (all(known)) 0 else
    max(0, min(share[known], x$conf, x$conf_work) - 0.05)
  graphics::plot(t[known], share[known], type = "s", log = "x",
                 ylim = c(bottom, 1),
                 xlab = "eta (data scale, log)",
                 ylab = "share of bootstrap intervals covering",
                 main = wrap_title("How eta was chosen"))
  graphics::abline(v = x$eta, col = "red", lty = 2)
  graphics::abline(h = x$conf, col = "grey40", lty = 3)
  if (x$correct) graphics::abline(h = x$conf_work, col = "steelblue", lty = 3)
  graphics::mtext(sprintf("chosen eta %s; level %s%s", fmt(x$eta),
                          format(x$conf),
                          if (x$correct) sprintf(", working level %s",
                                                 format(x$conf_work)) else ""),
                  side = 3, line = 0.2, cex = 0.8)
}

# The spread of the resamples' thresholds: their quartiles and extremes.
# No mean: a threshold is Inf when a resample covers at every eta searched,
# and one such resample would make the mean Inf.
spread_summary <- function(v) {
  stats::setNames(stats::quantile(v, c(0, 0.25, 0.5, 0.75, 1), names = FALSE,
                                  type = sample_quantile_type),
                  c("Min.", "1st Qu.", "Median", "3rd Qu.", "Max."))
}

# Which thresholds of an exact calibration are only lower bounds (none in
# results made before the calibration searched only the smallest), and the
# smallest of those bounds among `values` (the thresholds on the data
# scale, or thresholds_std on the standardized one; Inf when there are
# none).
threshold_bounds <- function(x) {
  if (is.null(x$threshold_bound)) logical(length(x$thresholds)) else
    x$threshold_bound
}
min_bound <- function(x, values = x$thresholds) {
  b <- threshold_bounds(x)
  if (any(b)) min(values[b]) else Inf
}

# The side of a calibration (results made before one-sided limits have
# none: two-sided).
side_of <- function(x) {
  if (is.null(x$side)) "two.sided" else x$side
}

# The interval a calibration is after, as its print methods name it.
describe_target <- function(x) {
  side <- if (is.null(x$side)) "two.sided" else x$side
  describe_interval(x$model, x$tau, x$content, x$conf,
                    kind = paste0(interval_kind(x$model), " "), side = side)
}

# ", 3 NAs removed" after the sample size when na.rm dropped any.
describe_missing <- function(x) {
  k <- if (is.null(x$n_na)) 0L else x$n_na
  if (k == 0L) "" else sprintf(", %d NA%s removed", k, if (k > 1L) "s" else "")
}
