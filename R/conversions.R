# Methods for the generics of other packages: broom's tidy() and glance()
# (from generics), ggplot2's autoplot(), posterior's as_draws() and
# as_draws_df(), coda's as.mcmc(). Those packages are suggested, not
# required: the methods are registered when the package that owns the
# generic is loaded (S3method(pkg::generic, class) in NAMESPACE), and their
# bodies call that package only through `::`.

#' Calibrations and draws in other packages' formats
#'
#' Methods that hand the results of pelmark to the packages many analyses
#' already use. Each needs the package that owns the generic (all of them
#' are suggested, none is required) and is registered when that package is
#' loaded.
#'
#' * `tidy()` (generics, re-exported by broom): one row per interval, with
#'   broom's column names: `term` (`"q0.5"`; `"q0.25 & q0.75"` for a pair,
#'   whose one interval holds both quantiles at once; `"tolerance(0.9)"`
#'   for a tolerance interval), `estimate` and `estimate.type`, what the
#'   estimate is: for a calibration of one quantile the sample quantile that
#'   `print()` shows (type 7 of [stats::quantile()], what `median()` gives),
#'   for draws the posterior median; `NA` for an interval that bounds two
#'   quantiles together, whose sample quantiles `print()` and posterior
#'   medians [coef()] give. Then `conf.low`, `conf.high`, `conf.level` and
#'   `method` (`"exact"` or `"mcmc"`). `conf.level` may be given: draws
#'   recompute their interval at that level, as [confint()] does; a
#'   calibration refuses any level but the calibrated one, since its
#'   learning rate holds for that level only. A set of levels gives one row
#'   per level.
#' * `glance()`: one row about the fit (one per level for a set): `nobs`,
#'   `model`, `method`, `conf.level`, `eta` and `eta.std` (data and
#'   standardized scale), and for calibrations `correct`, `conf.work` (the
#'   working level), `coverage` (the share of resamples covering at `eta`;
#'   "mcmc": the coverage measured in the last iteration), `outer.coverage`
#'   (level correction), `B`, `converged` and `iterations` ("mcmc"; `NA` for
#'   the exact method, which has no recursion); for draws `n.draws`.
#' * `autoplot()` (ggplot2): for a calibration, `what = "interval"`
#'   (default): the data (all of them), the calibrated interval, the
#'   classical interval and the sample estimate, with a legend and the
#'   data's name on the axis; `what = "posterior"`: a histogram of the
#'   posterior draws with the same lines; `what = "calibration"`: how `eta`
#'   was calibrated, the share of resamples covering against `eta` (exact)
#'   or the recursion's `eta` by iteration ("mcmc"), the tables of
#'   `as.data.frame(what = "history")`. For a set of levels: the intervals
#'   of all levels against `tau` with the classical intervals, the sample
#'   quantiles and the data. For draws: the histogram of the draws with the
#'   interval.
#' * `as_draws()` and `as_draws_df()` (posterior): the draws as a
#'   `draws_df`, one variable per quantile (`q0.5`, or `q0.1` and `q0.9`),
#'   one chain; [posterior::summarise_draws()] then gives their summaries.
#' * `as.mcmc()` (coda): the draws as an `mcmc` object, one column per
#'   quantile.
#'
#' A set of levels ([pelmark_calibration_set]) has no draws of its own: each
#' level's posterior is a different one, at its own learning rate, so draws
#' of the levels side by side would pass for joint draws of the quantiles
#' they are not. `as_draws()`, `as_draws_df()` and `as.mcmc()` refuse a set
#' and say how to convert one level (`x[[2]]`).
#'
#' @param x,object A `pelmark_calibration` or `pelmark_draws` object.
#' @param what For `autoplot()` of a calibration: `"interval"`,
#'   `"posterior"` or `"calibration"`.
#' @param conf.level For `tidy()`: the level of the interval; by default the
#'   object's `conf` (see above).
#' @param ... Unused; for compatibility with the generics.
#' @return `tidy()` and `glance()` a data frame; `autoplot()` a `ggplot`
#'   object; `as_draws()` and `as_draws_df()` a `draws_df`; `as.mcmc()` an
#'   `mcmc` object; for a set of levels the last three signal an error.
#' @seealso [pelmark_calibration], [pelmark_draws].
#' @examples
#' set.seed(6)
#' fit <- calibrate_quantile(rnorm(40), conf = 0.9,
#'                           control = exact_control(B = 200, n_outer = 20,
#'                                                   n_inner = 50))
#' if (requireNamespace("generics", quietly = TRUE)) {
#'   print(generics::tidy(fit))
#'   print(generics::glance(fit))
#' }
#' if (requireNamespace("posterior", quietly = TRUE)) {
#'   print(posterior::summarise_draws(posterior::as_draws(fit)))
#' }
#' if (requireNamespace("coda", quietly = TRUE)) {
#'   print(summary(coda::as.mcmc(fit)))
#' }
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   print(ggplot2::autoplot(fit))
#' }
#' @name pelmark_conversions
NULL

#' @rdname pelmark_conversions
#' @exportS3Method generics::tidy
tidy.pelmark_calibration <- function(x, conf.level = x$conf, ...) {
  if (!missing(conf.level)) {
    check_calibrated_level(conf.level, x$conf, "conf.level")
  }
  tidy_interval(x)
}

#' @rdname pelmark_conversions
#' @exportS3Method generics::tidy
tidy.pelmark_draws <- function(x, conf.level = x$conf, ...) {
  level <- check_unit(conf.level, "conf.level")
  out <- tidy_interval(x)
  if (level != x$conf) {
    iv <- confint(x, level = level)
    out$conf.low <- iv[1L, 1L]
    out$conf.high <- iv[1L, 2L]
    out$conf.level <- level
  }
  out
}

#' @rdname pelmark_conversions
#' @exportS3Method generics::tidy
tidy.pelmark_calibration_set <- function(x, conf.level, ...) {
  if (!missing(conf.level)) {
    check_calibrated_level(conf.level, x[[1L]]$conf, "conf.level")
  }
  do.call(rbind, lapply(unclass(x), tidy_interval))
}

# The interval of a calibration or of draws as one row with broom's names.
# The estimate of one quantile is the sample quantile for a calibration
# (the number its print() shows) and the posterior median for draws, which
# carry no data; `estimate.type` says which.
tidy_interval <- function(x) {
  one <- x$model == "quantile"
  calibration <- inherits(x, "pelmark_calibration")
  estimate <- if (!one) NA_real_ else if (calibration) {
    unname(sample_quantiles(x$data, x$tau))
  } else {
    unname(posterior_medians(x$draws, x$tau))
  }
  type <- if (!one) NA_character_ else if (calibration) {
    sprintf("sample quantile (type %d)", sample_quantile_type)
  } else "posterior median"
  data.frame(term = interval_rowname(x), estimate = estimate,
             estimate.type = type,
             conf.low = x$interval[1L], conf.high = x$interval[2L],
             conf.level = x$conf, method = x$method,
             stringsAsFactors = FALSE)
}

#' @rdname pelmark_conversions
#' @exportS3Method generics::glance
glance.pelmark_calibration <- function(x, ...) {
  mcmc <- x$method == "mcmc"
  data.frame(nobs = x$n, model = x$model, method = x$method,
             correct = x$correct, conf.level = x$conf,
             conf.work = x$conf_work, eta = glance_eta(x),
             eta.std = x$eta_std,
             coverage = if (mcmc) x$final_coverage else x$coverage,
             outer.coverage = if (is.null(x$outer_coverage)) NA_real_ else
               x$outer_coverage,
             B = x$settings$B,
             converged = if (mcmc) x$converged else NA,
             iterations = if (mcmc) x$iterations else NA_integer_,
             stringsAsFactors = FALSE)
}

#' @rdname pelmark_conversions
#' @exportS3Method generics::glance
glance.pelmark_calibration_set <- function(x, ...) {
  do.call(rbind, lapply(unclass(x), glance.pelmark_calibration))
}

#' @rdname pelmark_conversions
#' @exportS3Method generics::glance
glance.pelmark_draws <- function(x, ...) {
  data.frame(nobs = x$n, model = x$model, method = x$method,
             conf.level = x$conf, eta = glance_eta(x), eta.std = x$eta_std,
             n.draws = nrow(draws_matrix(x$draws)),
             stringsAsFactors = FALSE)
}

#' @rdname pelmark_conversions
#' @exportS3Method ggplot2::autoplot
autoplot.pelmark_calibration <- function(object,
                                         what = c("interval", "posterior",
                                                  "calibration"),
                                         ...) {
  what <- check_choice(what, "what", c("interval", "posterior",
                                       "calibration"))
  if (what == "calibration") {
    return(autoplot_history(object))
  }
  v <- interval_view(object)
  if (what == "interval") {
    return(autoplot_interval(v))
  }
  autoplot_posterior(object, v$classical,
                     paste("Posterior at the calibrated eta:", v$title),
                     v$estimate, v$data, v$name)
}

#' @rdname pelmark_conversions
#' @exportS3Method ggplot2::autoplot
autoplot.pelmark_draws <- function(object, ...) {
  autoplot_posterior(object, NULL,
                     sprintf("Posterior draws, %s %s interval",
                             percent(object$conf),
                             interval_kind(object$model)))
}

#' @rdname pelmark_conversions
#' @exportS3Method ggplot2::autoplot
autoplot.pelmark_calibration_set <- function(object, ...) {
  v <- set_view(object)
  .data <- ggplot2::.data
  tab <- v$table
  bars <- rbind(
    data.frame(tau = tab$tau, lower = v$lower, upper = v$upper,
               what = "calibrated interval"),
    if (nrow(v$classical)) {
      data.frame(tau = v$classical$tau + v$offset, lower = v$classical$lower,
                 upper = v$classical$upper, what = "classical interval")
    })
  keys <- c("calibrated interval", "classical interval",
            paste0("sample quantile (type ", sample_quantile_type, ")"),
            "data")
  cols <- stats::setNames(c("steelblue", "grey60", "darkorange", "grey30"),
                          keys)
  ggplot2::ggplot() +
    ggplot2::geom_rug(data = data.frame(value = v$data),
                      ggplot2::aes(y = .data$value, colour = "data"),
                      sides = "l", alpha = 0.5) +
    ggplot2::geom_segment(data = bars,
                          ggplot2::aes(x = .data$tau, xend = .data$tau,
                                       y = .data$lower, yend = .data$upper,
                                       colour = .data$what),
                          linewidth = 2) +
    ggplot2::geom_point(data = data.frame(tau = tab$tau,
                                          value = tab$sample_quantile),
                        ggplot2::aes(x = .data$tau, y = .data$value,
                                     colour = keys[3L]),
                        shape = 4, size = 3) +
    ggplot2::scale_colour_manual(values = cols, breaks = keys, name = NULL) +
    ggplot2::coord_cartesian(ylim = v$ylim) +
    ggplot2::labs(x = "quantile level tau", y = v$name,
                  title = wrap_lines(v$title, 60L)) +
    ggplot2::theme(legend.position = "bottom")
}

# `density` is the computed variable of geom_histogram() that after_stat()
# reads, not an object of this package.
utils::globalVariables("density")

# A title broken into lines of at most `width` characters: ggplot2 does not
# wrap titles, and a long one is cut at the device's edge.
wrap_lines <- function(text, width) {
  paste(strwrap(text, width = width), collapse = "\n")
}

# The default view of a calibration: the data as a strip of points, the
# calibrated and classical intervals as bars above it and the sample
# estimate(s) as dashed lines, one legend for all four.
autoplot_interval <- function(v) {
  .data <- ggplot2::.data
  keys <- c("calibrated interval", "classical interval",
            if (!is.null(v$estimate)) v$estimate_label, "data")
  cols <- stats::setNames(c("steelblue", "grey60",
                            if (!is.null(v$estimate)) "darkorange",
                            "grey30"), keys)
  iv <- clip_to(v$interval, v$xlim)
  bars <- data.frame(lower = iv[1L], upper = iv[2L], y = 3,
                     what = "calibrated interval")
  if (!is.null(v$classical)) {
    cl <- clip_to(v$classical, v$xlim)
    bars <- rbind(bars, data.frame(lower = cl[1L], upper = cl[2L], y = 2,
                                   what = "classical interval"))
  }
  pts <- data.frame(value = v$data,
                    y = 1 + 0.5 * strip_heights(length(v$data)))
  p <- ggplot2::ggplot() +
    ggplot2::geom_point(data = pts, ggplot2::aes(x = .data$value,
                                                 y = .data$y,
                                                 colour = "data"),
                        alpha = 0.5, size = 1) +
    ggplot2::geom_segment(data = bars,
                          ggplot2::aes(x = .data$lower, xend = .data$upper,
                                       y = .data$y, yend = .data$y,
                                       colour = .data$what),
                          linewidth = 3)
  if (!is.null(v$estimate)) {
    p <- p + ggplot2::geom_vline(
      data = data.frame(value = unname(v$estimate), what = v$estimate_label),
      ggplot2::aes(xintercept = .data$value, colour = .data$what),
      linetype = "dashed", linewidth = 0.8)
  }
  p + ggplot2::scale_colour_manual(values = cols, breaks = keys,
                                   name = NULL) +
    ggplot2::scale_y_continuous(breaks = 1:3,
                                labels = c("data", "classical",
                                           "calibrated"),
                                limits = c(0.5, 3.5)) +
    ggplot2::coord_cartesian(xlim = v$xlim, expand = FALSE) +
    ggplot2::labs(x = v$name, y = NULL, title = wrap_lines(v$title, 60L)) +
    ggplot2::theme(legend.position = "bottom")
}

# Histograms of the draws (one fill per quantile) with the interval as red
# lines and, when given, the classical interval as dashed grey lines, the
# sample estimate as dashed orange lines and the data as a rug, the axis
# covering them all.
autoplot_posterior <- function(x, classical, title, estimate = NULL,
                               data = NULL, name = "value") {
  d <- draws_matrix(x$draws)
  long <- data.frame(value = as.vector(d),
                     quantile = factor(rep(quantile_names(x$tau),
                                           each = nrow(d)),
                                       levels = quantile_names(x$tau)))
  .data <- ggplot2::.data
  lines <- data.frame(value = x$interval, what = "interval")
  if (!is.null(classical)) {
    lines <- rbind(lines, data.frame(value = classical, what = "classical"))
  }
  if (!is.null(estimate)) {
    lines <- rbind(lines, data.frame(value = unname(estimate),
                                     what = "sample estimate"))
  }
  lines <- lines[is.finite(lines$value), , drop = FALSE]
  p <- ggplot2::ggplot(long, ggplot2::aes(x = .data$value,
                                          fill = .data$quantile)) +
    ggplot2::geom_histogram(ggplot2::aes(y = ggplot2::after_stat(density)),
                            bins = 40, alpha = 0.6, position = "identity") +
    ggplot2::geom_vline(data = lines,
                        ggplot2::aes(xintercept = .data$value,
                                     colour = .data$what,
                                     linetype = .data$what),
                        linewidth = 0.8) +
    ggplot2::scale_colour_manual(
      values = c(interval = "red", classical = "grey30",
                 `sample estimate` = "darkorange"), name = NULL) +
    ggplot2::scale_linetype_manual(
      values = c(interval = "solid", classical = "dashed",
                 `sample estimate` = "dashed"), name = NULL) +
    ggplot2::labs(x = name, y = "posterior density", fill = NULL,
                  title = wrap_lines(title, 60L))
  if (!is.null(data)) {
    p <- p + ggplot2::geom_rug(data = data.frame(value = data),
                               ggplot2::aes(x = .data$value),
                               inherit.aes = FALSE, alpha = 0.5)
  }
  p
}

# The coverage curve (exact) or the recursion's path ("mcmc").
autoplot_history <- function(x) {
  h <- as.data.frame(x, what = "history")
  .data <- ggplot2::.data
  if (x$method == "exact") {
    ggplot2::ggplot(h, ggplot2::aes(x = .data$eta, y = .data$coverage)) +
      ggplot2::geom_step() +
      ggplot2::scale_x_log10() +
      ggplot2::geom_vline(xintercept = x$eta, colour = "red",
                          linetype = "dashed") +
      ggplot2::geom_hline(yintercept = x$conf_work, colour = "steelblue",
                          linetype = "dotted") +
      ggplot2::labs(x = "eta (data scale, log)",
                    y = "share of bootstrap intervals covering",
                    title = "How eta was chosen",
                    subtitle = paste("the share of the bootstrap resamples",
                                     "whose interval covers, at each eta"))
  } else {
    ggplot2::ggplot(h, ggplot2::aes(x = .data$iteration, y = .data$eta)) +
      ggplot2::geom_line() + ggplot2::geom_point() +
      ggplot2::geom_hline(yintercept = x$eta, colour = "red",
                          linetype = "dashed") +
      ggplot2::labs(x = "iteration", y = "eta (data scale)",
                    title = "How eta was chosen: the recursion")
  }
}

#' @rdname pelmark_conversions
#' @exportS3Method posterior::as_draws
as_draws.pelmark_calibration <- function(x, ...) {
  draws_as_df(x)
}

#' @rdname pelmark_conversions
#' @exportS3Method posterior::as_draws
as_draws.pelmark_draws <- function(x, ...) {
  draws_as_df(x)
}

#' @rdname pelmark_conversions
#' @exportS3Method posterior::as_draws_df
as_draws_df.pelmark_calibration <- function(x, ...) {
  draws_as_df(x)
}

#' @rdname pelmark_conversions
#' @exportS3Method posterior::as_draws_df
as_draws_df.pelmark_draws <- function(x, ...) {
  draws_as_df(x)
}

#' @rdname pelmark_conversions
#' @exportS3Method posterior::as_draws
as_draws.pelmark_calibration_set <- function(x, ...) {
  refuse_set_draws("as_draws", x)
}

#' @rdname pelmark_conversions
#' @exportS3Method posterior::as_draws_df
as_draws_df.pelmark_calibration_set <- function(x, ...) {
  refuse_set_draws("as_draws_df", x)
}

#' @rdname pelmark_conversions
#' @exportS3Method coda::as.mcmc
as.mcmc.pelmark_calibration_set <- function(x, ...) {
  refuse_set_draws("as.mcmc", x)
}

# Draws of several levels are draws of different posteriors: side by side
# in one object they would pass for joint draws of the quantiles.
refuse_set_draws <- function(fun, x) {
  abort_set(fun, x, paste("each level has its own posterior, and its draws",
                          "side by side with another level's would pass for",
                          "joint draws of the quantiles"),
            sprintf(paste0("Convert one level, %s(x[[1]]), or calibrate two ",
                           "quantiles together with calibrate_pair()."), fun))
}

# The draws as one chain, one variable per quantile.
named_draws <- function(x) {
  d <- draws_matrix(x$draws)
  dimnames(d) <- list(NULL, quantile_names(x$tau))
  d
}

draws_as_df <- function(x) {
  posterior::as_draws_df(named_draws(x))
}

#' @rdname pelmark_conversions
#' @exportS3Method coda::as.mcmc
as.mcmc.pelmark_calibration <- function(x, ...) {
  coda::mcmc(named_draws(x))
}

#' @rdname pelmark_conversions
#' @exportS3Method coda::as.mcmc
as.mcmc.pelmark_draws <- function(x, ...) {
  coda::mcmc(named_draws(x))
}

# eta on the data scale for glance(): NA where eta_std / scale overflows a
# double (the value is then only known on the standardized scale, in
# `eta.std`), rather than an Inf that reads as a real learning rate.
glance_eta <- function(x) {
  if (eta_overflows(x$eta, x$eta_std)) NA_real_ else x$eta
}
