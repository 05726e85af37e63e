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
#'   broom's column names: `term` (`"q0.5"`; `"q0.25-q0.75"` for a pair;
#'   `"tolerance(0.9)"` for a tolerance interval), `estimate` (the posterior
#'   median of the quantile at the calibrated `eta`; `NA` for an interval
#'   that bounds two quantiles together, whose medians [coef()] gives),
#'   `conf.low`, `conf.high`, `conf.level` and `method` (`"exact"` or
#'   `"mcmc"`).
#' * `glance()`: one row about the fit: `nobs`, `model`, `method`,
#'   `conf.level`, `eta` and `eta.std` (data and standardized scale), and
#'   for calibrations `correct`, `conf.work` (the working level), `coverage`
#'   (the share of resamples covering at `eta`; "mcmc": the coverage
#'   measured in the last iteration), `outer.coverage` (level correction),
#'   `B`, `converged` and `iterations` ("mcmc"; `NA` for the exact method,
#'   which has no recursion); for draws `n.draws`.
#' * `autoplot()` (ggplot2): `what = "posterior"` (default), a histogram of
#'   the posterior draws with the interval as red lines (and, for
#'   calibrations, the classical interval as dashed lines when it exists);
#'   `what = "coverage"` (calibrations), the share of resamples covering
#'   against `eta` (exact) or the recursion's `eta` by iteration ("mcmc"),
#'   the tables of `as.data.frame(what = "history")`.
#' * `as_draws()` and `as_draws_df()` (posterior): the draws as a
#'   `draws_df`, one variable per quantile (`q0.5`, or `q0.1` and `q0.9`),
#'   one chain; [posterior::summarise_draws()] then gives their summaries.
#' * `as.mcmc()` (coda): the draws as an `mcmc` object, one column per
#'   quantile.
#'
#' @param x,object A `pelmark_calibration` or `pelmark_draws` object.
#' @param what For `autoplot()`: `"posterior"` or `"coverage"` (the latter
#'   for calibrations only).
#' @param ... Unused; for compatibility with the generics.
#' @return `tidy()` and `glance()` a data frame; `autoplot()` a `ggplot`
#'   object; `as_draws()` and `as_draws_df()` a `draws_df`; `as.mcmc()` an
#'   `mcmc` object.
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
tidy.pelmark_calibration <- function(x, ...) {
  tidy_interval(x)
}

#' @rdname pelmark_conversions
#' @exportS3Method generics::tidy
tidy.pelmark_draws <- function(x, ...) {
  tidy_interval(x)
}

#' @rdname pelmark_conversions
#' @exportS3Method generics::tidy
tidy.pelmark_calibration_set <- function(x, ...) {
  do.call(rbind, lapply(unclass(x), tidy_interval))
}

# The interval of a calibration or of draws as one row with broom's names.
tidy_interval <- function(x) {
  estimate <- if (x$model == "quantile") {
    unname(posterior_medians(x$draws, x$tau))
  } else NA_real_
  data.frame(term = interval_rowname(x), estimate = estimate,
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
                                         what = c("posterior", "coverage"),
                                         ...) {
  what <- check_choice(what, "what", c("posterior", "coverage"))
  if (what == "coverage") {
    return(autoplot_history(object))
  }
  cl <- classical_beside(object$model, object$data, object$tau,
                         object$content, object$conf)
  autoplot_posterior(object, cl$interval,
                     sprintf("Posterior at the calibrated eta: %s",
                             describe_target(object)))
}

#' @rdname pelmark_conversions
#' @exportS3Method ggplot2::autoplot
autoplot.pelmark_draws <- function(object, ...) {
  autoplot_posterior(object, NULL,
                     sprintf("Posterior draws, %s %s interval",
                             percent(object$conf),
                             interval_kind(object$model)))
}

# `density` is the computed variable of geom_histogram() that after_stat()
# reads, not an object of this package.
utils::globalVariables("density")

# Histograms of the draws (one fill per quantile) with the interval as red
# lines and, when given, the classical interval as dashed grey lines.
autoplot_posterior <- function(x, classical, title) {
  d <- draws_matrix(x$draws)
  long <- data.frame(value = as.vector(d),
                     quantile = factor(rep(quantile_names(x$tau),
                                           each = nrow(d)),
                                       levels = quantile_names(x$tau)))
  .data <- ggplot2::.data
  p <- ggplot2::ggplot(long, ggplot2::aes(x = .data$value,
                                          fill = .data$quantile)) +
    ggplot2::geom_histogram(ggplot2::aes(y = ggplot2::after_stat(density)),
                            bins = 40, alpha = 0.6, position = "identity") +
    ggplot2::geom_vline(xintercept = x$interval, colour = "red",
                        linewidth = 0.8) +
    ggplot2::labs(x = "value", y = "density", fill = NULL, title = title)
  if (!is.null(classical)) {
    p <- p + ggplot2::geom_vline(xintercept = classical, colour = "grey30",
                                 linetype = "dashed")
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
                    y = "share of resamples covering",
                    title = "Resamples covering at eta")
  } else {
    ggplot2::ggplot(h, ggplot2::aes(x = .data$iteration, y = .data$eta)) +
      ggplot2::geom_line() + ggplot2::geom_point() +
      ggplot2::geom_hline(yintercept = x$eta, colour = "red",
                          linetype = "dashed") +
      ggplot2::labs(x = "iteration", y = "eta (data scale)",
                    title = "Calibration of eta")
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
