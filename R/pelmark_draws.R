#' Posterior draws objects
#'
#' [gibbs_quantile()] and [gibbs_quantile_pair()] return an object of class
#' `pelmark_draws`, a list with these elements:
#' \describe{
#'   \item{`model`}{`"quantile"` or `"pair"`.}
#'   \item{`method`}{`"exact"` (independent draws of the exact posterior)
#'     or `"mcmc"` (a chain).}
#'   \item{`draws`}{the kept draws in the units of the data: a numeric vector
#'     (one quantile) or a matrix with columns `q_lower` and `q_upper`.}
#'   \item{`interval`}{`c(lower, upper)`: the equal-tailed credible interval
#'     (one quantile) or the simultaneous interval (pair), at level `conf`:
#'     the exact posterior's, or with "mcmc" from the draws (by
#'     [compute_two_sided_interval()] for a pair).}
#'   \item{`tau`, `conf`}{quantile level(s) and interval level.}
#'   \item{`eta`, `eta_std`}{the learning rate on the data scale and on the
#'     standardized scale (`eta_std = eta * scale`).}
#'   \item{`center`, `scale`, `scale_method`}{the standardization
#'     `z = (x - center) / scale` (see [pelmark-package], "Units").}
#'   \item{`n`, `n_na`}{number of observations, and of missing values
#'     dropped (`na.rm = TRUE`).}
#'   \item{`settings`}{the number of draws and (one quantile) the bounds;
#'     with "mcmc" the sampler settings, and for a pair also the share of
#'     accepted Metropolis steps (`acceptance`).}
#'   \item{`call`}{the call.}
#' }
#'
#' Methods: `print()`; `summary()`, which returns a `summary.pelmark_draws`
#' object with its own `print()` method (posterior summaries per quantile);
#' `plot()` (trace and histogram with the interval, base graphics);
#' `as.data.frame(what = )` (`"draws"`, default: one row per draw;
#' `"interval"`: one row with the interval, its level and `eta`, as for
#' [pelmark_calibration]); `tidy()`, `glance()`, `autoplot()`,
#' `as_draws()`, `as_draws_df()` and `as.mcmc()` with the suggested
#' packages installed (see [pelmark_conversions]); `coef()` (posterior median of each
#' quantile); `confint()` (the interval, recomputed from the draws for any
#' `level`).
#'
#' @param x,object A `pelmark_draws` object.
#' @param digits Number of significant digits to print.
#' @param level Level of the interval; by default the `conf` of the object.
#' @param parm Ignored (all quantiles are returned).
#' @param row.names,optional `row.names` replaces the row names of the
#'   result; `optional` is ignored.
#' @param what `"draws"` or `"interval"`: the table `as.data.frame()`
#'   returns.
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

# The result of gibbs_quantile() and gibbs_quantile_pair(); `std` is the
# standardization (see standardize()).
new_pelmark_draws <- function(model, call, draws, interval, tau, conf, eta,
                              eta_std, std, n, settings, method = "mcmc",
                              n_na = 0L) {
  structure(
    list(model = model, method = method, draws = draws, interval = interval, tau = tau,
         conf = conf, eta = eta, eta_std = eta_std, center = std$center,
         scale = std$scale, scale_method = std$method, n = n,
         n_na = n_na, settings = settings, call = call),
    class = "pelmark_draws"
  )
}

#' @rdname pelmark_draws
#' @export
print.pelmark_draws <- function(x, digits = 4, ...) {
  cat(sprintf("Gibbs posterior draws for %s (n = %d%s)\n",
              name_quantiles(x$tau), x$n, describe_missing(x)))
  cat(sprintf("  eta:       %s\n",
              fmt_eta(x$eta, x$eta_std, x$scale, digits)))
  extra <- if (!is.null(x$settings$acceptance)) {
    sprintf(", acceptance %s", format(x$settings$acceptance, digits = 2))
  } else ""
  if (x$method == "exact") {
    cat(sprintf("  draws:     %d independent draws of the exact posterior\n",
                x$settings$n_samples))
  } else {
    cat(sprintf("  draws:     %d kept after %d burn-in%s\n",
                x$settings$n_samples, x$settings$burn_in, extra))
  }
  cat(sprintf("  median:    %s\n",
              paste(fmt(coef(x), digits), collapse = ", ")))
  cat(sprintf("  interval:  %s (%s %s)\n",
              fmt_interval(x$interval, digits), percent(x$conf),
              interval_kind(x$model)))
  invisible(x)
}

#' @rdname pelmark_draws
#' @export
summary.pelmark_draws <- function(object, ...) {
  structure(
    list(model = object$model, method = object$method, tau = object$tau,
         conf = object$conf,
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
  cat(sprintf("\n%s %s interval: %s\n", percent(x$conf),
              interval_kind(x$model), fmt_interval(x$interval, digits)))
  cat(sprintf("eta: %s\n",
              fmt_eta(x$eta, x$eta_std, x$scale, digits, both = TRUE)))
  cat(sprintf("standardization: center %s (median), scale %s (%s)\n",
              fmt(x$center, digits), fmt(x$scale, digits), x$scale_method))
  s <- x$settings
  if (x$method == "exact") {
    cat(sprintf("exact posterior: %d independent draws by inversion\n",
                s$n_samples))
  } else if (x$model == "quantile") {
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
  posterior_medians(object$draws, object$tau)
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
  interval_matrix(iv, interval_rowname(object))
}

#' @rdname pelmark_draws
#' @export
as.data.frame.pelmark_draws <- function(x, row.names = NULL,
                                        optional = FALSE,
                                        what = c("draws", "interval"), ...) {
  what <- check_choice(what, "what", c("draws", "interval"))
  out <- if (what == "draws") draws_frame(x$draws, x$model) else
    interval_row(x)
  if (!is.null(row.names)) row.names(out) <- row.names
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

