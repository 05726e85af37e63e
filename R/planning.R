#' How many observations an interval needs
#'
#' The smallest sample size at which an interval of a given kind exists:
#' below it no interval built from the order statistics of the sample can
#' reach the confidence `conf` for every continuous population, whatever
#' the data, and the calibrations and [classical_quantile()],
#' [classical_tolerance()] and [classical_pair()] refuse the sample.
#'
#' Two-sided intervals need the range \eqn{[x_{(1)}, x_{(n)}]} to reach
#' `conf`:
#' * tolerance interval with content \eqn{p} (Wilks):
#'   \eqn{1 - n p^{n-1} + (n - 1) p^n \ge conf};
#' * the `tau`-quantile: \eqn{1 - \tau^n - (1 - \tau)^n \ge conf};
#' * the pair of `tau[1]`- and `tau[2]`-quantiles:
#'   \eqn{1 - (1 - \tau_1)^n - \tau_2^n + (\tau_2 - \tau_1)^n \ge conf}.
#'
#' One-sided limits (`side = "upper"` or `"lower"`) need one extreme order
#' statistic to reach `conf`: an upper tolerance limit \eqn{x_{(n)}} for the
#' content \eqn{p} holds it with probability \eqn{1 - p^n} (the same for a
#' lower limit \eqn{x_{(1)}}); an upper bound \eqn{x_{(n)}} of the
#' `tau`-quantile holds with probability \eqn{1 - \tau^n}, a lower bound
#' \eqn{x_{(1)}} with \eqn{1 - (1 - \tau)^n}.
#'
#' The calibrated intervals and limits are refused below the same sizes as
#' the classical ones (the rule is shared): below them the bootstrap, which
#' cannot see beyond the sample's range, has nothing to calibrate against.
#'
#' @param model `"tolerance"`, `"quantile"` or `"pair"`: the kind of
#'   interval, as for [coverage_study()].
#' @param content Content(s) of a tolerance interval, in (0, 1).
#' @param conf Confidence level(s), in (0, 1).
#' @param tau Quantile level(s) in (0, 1) for `"quantile"`; two increasing
#'   levels for `"pair"`.
#' @param side `"two.sided"` (default), `"upper"` or `"lower"` (tolerance
#'   limits and quantile bounds; a pair has two sides by nature).
#' @return A data frame with one row per combination of the levels
#'   (`content` or `tau`, crossed with `conf`): `model`, `side`, the
#'   level(s), `conf`, `classical` (the smallest `n` at which the classical
#'   interval exists) and `calibrated` (the smallest `n` the calibration
#'   accepts).
#' @seealso [classical_tolerance()], [calibrate_tolerance()].
#' @examples
#' # Wilks: 38 observations for 90% content at 90% confidence, 59 for a
#' # one-sided 95% / 95% limit
#' sample_size_needed("tolerance", content = c(0.9, 0.95), conf = 0.9)
#' sample_size_needed("tolerance", content = 0.95, conf = 0.95,
#'                    side = "upper")
#' sample_size_needed("quantile", tau = c(0.5, 0.9, 0.99), conf = 0.95)
#' @export
sample_size_needed <- function(model = c("tolerance", "quantile", "pair"),
                               content = 0.9, conf = 0.95, tau = 0.5,
                               side = c("two.sided", "upper", "lower")) {
  model <- check_choice(model, "model", c("tolerance", "quantile", "pair"))
  conf <- check_units(conf, "conf")
  side <- check_choice(side, "side", c("two.sided", "upper", "lower"))
  if (model == "pair") {
    tau <- check_level_pair(tau, "tau")
    if (side != "two.sided") {
      abort_arg("side", "\"two.sided\" for a pair of quantiles",
                describe_value(side))
    }
    return(data.frame(
      model = model, side = side, tau_lower = tau[1L], tau_upper = tau[2L],
      conf = conf,
      classical = vapply(conf, function(cf) {
        min_sample_size("pair", tau, NULL, cf)
      }, 0),
      calibrated = vapply(conf, function(cf) {
        min_sample_size("pair", tau, NULL, cf)
      }, 0),
      stringsAsFactors = FALSE))
  }
  if (model == "tolerance") {
    levels <- check_units(content, "content")
    level_name <- "content"
  } else {
    levels <- check_units(tau, "tau")
    level_name <- "tau"
  }
  grid <- expand.grid(level = levels, conf = conf, KEEP.OUT.ATTRS = FALSE)
  # The calibrations refuse below the same sizes (see check_size()).
  classical <- mapply(function(p, cf) {
    min_sample_size(model, p, p, cf, side)
  }, grid$level, grid$conf)
  calibrated <- classical
  out <- data.frame(model = model, side = side, level = grid$level,
                    conf = grid$conf, classical = classical,
                    calibrated = calibrated, stringsAsFactors = FALSE)
  names(out)[3L] <- level_name
  out
}
