#' Posterior draws for one quantile
#'
#' Draws from the Gibbs posterior of the `tau`-quantile of the population
#' that `x` was sampled from, at a given learning rate `eta`, and reports
#' the equal-tailed credible interval: by default independent draws of the
#' exact posterior, or with `method = "mcmc"` a slice sampler's chain.
#'
#' The posterior density is proportional to
#' \eqn{\exp\{-\eta \sum_i \rho_\tau(x_i - q)\}} with the check loss
#' \eqn{\rho_\tau(u) = u(\tau - 1_{u < 0})} and a flat prior (see
#' [pelmark-package]). Everything runs on the standardized data
#' \eqn{z = (x - c)/s} (see [pelmark-package], "Units") at the learning rate
#' `eta * s`; the draws are mapped back to the units of `x`.
#'
#' The exact method uses that the posterior is piecewise exponential
#' between the order statistics: its distribution function \eqn{F} is
#' known exactly, a draw is \eqn{F^{-1}(U)} with \eqn{U} uniform, and the
#' interval holds the exact posterior quantiles. Bounds restrict the
#' posterior exactly: \eqn{U} is uniform between \eqn{F(lower)} and
#' \eqn{F(upper)}. No chain is run, so `burn_in`, `w`, `m` and `start`
#' (the chain's settings, checked whatever the method) are not used.
#'
#' With `method = "mcmc"` the draws come from a slice sampler's chain; the
#' step width `w` is in units of \eqn{s}.
#'
#' @param x Numeric vector of data: finite values, at least two of them
#'   distinct.
#' @param tau Quantile level, a single number in (0, 1).
#' @param eta Learning rate on the scale of `x` (a positive number), or a
#'   [calibrate_quantile()] result, whose `eta`, `tau` and `conf` are then
#'   used (a calibrated `eta` holds for its own level only, so `tau` and
#'   `conf`, if given too, must be the calibration's). Larger values give a
#'   more concentrated posterior.
#' @param conf Level of the credible interval reported with the draws
#'   (default 0.95). Passing a calibration's number `fit$eta` does not carry
#'   its level along: pass `eta = fit` to get the interval at the
#'   calibrated level.
#' @param n_samples Number of draws kept.
#' @param burn_in Number of draws discarded at the start of the chain.
#' @param w Step width of the slice sampler, in units of the robust scale of
#'   `x`.
#' @param m Limit on the stepping out of the slice sampler: the interval
#'   around the current point spans at most `m` widths.
#' @param start Starting value of the chain, in the units of `x`; `NULL`
#'   (default) starts at the sample median.
#' @param lower_bound,upper_bound Support of the quantile, in the units of
#'   `x`: the posterior is restricted to these bounds (default: the whole
#'   line).
#' @param method `"exact"` (default): independent draws of the exact
#'   posterior by inversion; `"mcmc"`: a slice sampler's chain (the only
#'   method before the exact one existed; with it, the results are those of
#'   earlier versions under the same seed).
#' @param na.rm If `TRUE`, missing values (`NA`, `NaN`) are dropped first
#'   and the result records how many (`n_na`); if `FALSE` (default) they
#'   are refused.
#'
#' @return An object of class `pelmark_draws` (see [pelmark_draws]): a list
#'   with the kept draws (`draws`), the credible interval (`interval`), the
#'   settings and the standardization used.
#' @seealso [calibrate_quantile()] to choose `eta`; [gibbs_quantile_pair()]
#'   for two quantiles at once.
#' @examples
#' set.seed(1)
#' x <- rexp(60)
#' post <- gibbs_quantile(x, tau = 0.5, eta = 5, n_samples = 2000)
#' post
#' confint(post)
#' @export
gibbs_quantile <- function(x, tau = 0.5, eta, conf = 0.95,
                           n_samples = 4000, burn_in = 100, w = 1, m = 10,
                           start = NULL, lower_bound = -Inf,
                           upper_bound = Inf, method = c("exact", "mcmc"),
                           na.rm = FALSE) {
  call <- match.call()
  na <- check_missing(x, na.rm)
  x <- check_data(na$x)
  if (!missing(eta) && inherits(eta, "pelmark_calibration")) {
    from <- eta_from_fit(eta, "quantile", tau, conf, !missing(tau),
                         !missing(conf))
    eta <- from$eta
    tau <- from$tau
    conf <- from$conf
  }
  tau <- check_unit(tau, "tau")
  eta <- check_eta(eta)
  conf <- check_unit(conf, "conf")
  chain <- check_chain("slice", n_samples, burn_in, w = w, m = m)
  check_bounds(lower_bound, upper_bound)
  method <- check_method(method)
  # the exact method runs no chain: a start is checked only when given
  if (method == "mcmc" || !is.null(start)) {
    start <- check_start(start, x, lower_bound, upper_bound)
  }

  std <- standardize(x)
  eta_std <- eta * std$scale
  if (method == "exact") {
    exact <- exact_quantile_draws(std, tau, eta_std, conf, chain$n_samples,
                                  lower_bound, upper_bound)
    return(new_pelmark_draws(
      model = "quantile", call = call,
      draws = to_data_scale(exact$draws, std),
      interval = to_data_scale(exact$limits, std),
      tau = tau, conf = conf, eta = eta, eta_std = eta_std, std = std,
      n = length(x),
      settings = list(n_samples = chain$n_samples, lower_bound = lower_bound,
                      upper_bound = upper_bound),
      method = "exact", n_na = na$n_na))
  }
  draws_std <- slice_sample_1d_cpp(to_std_scale(start, std), std$z, tau,
                                   eta_std, chain$w, chain$m,
                                   chain$n_samples + chain$burn_in,
                                   to_std_scale(lower_bound, std),
                                   to_std_scale(upper_bound, std))
  kept_std <- draws_std[chain$burn_in + seq_len(chain$n_samples)]
  limits_std <- unname(stats::quantile(kept_std,
                                       c((1 - conf) / 2, (1 + conf) / 2)))
  new_pelmark_draws(
    model = "quantile", call = call,
    draws = to_data_scale(kept_std, std),
    interval = to_data_scale(limits_std, std),
    tau = tau, conf = conf, eta = eta, eta_std = eta_std, std = std,
    n = length(x),
    settings = c(chain, list(start = start, lower_bound = lower_bound,
                             upper_bound = upper_bound)),
    n_na = na$n_na
  )
}

#' Posterior draws for a pair of quantiles
#'
#' Draws jointly from the Gibbs posterior of a lower and an upper quantile
#' (levels `tau[1] < tau[2]`) at a given learning rate `eta`, and reports
#' the simultaneous interval: by default independent draws of the exact
#' posterior and its exact simultaneous interval, or with `method = "mcmc"`
#' a random-walk Metropolis chain and the interval that
#' [compute_two_sided_interval()] builds from its draws.
#'
#' In the coordinates \eqn{(q_1, q_2)} the posterior is two independent
#' piecewise-exponential laws restricted to \eqn{q_1 < q_2}; the exact
#' method draws from it by inversion and reports the exact counterpart of
#' [compute_two_sided_interval()]: the interval
#' \eqn{[G_1^{-1}(t), G_2^{-1}(1 - t)]} of the marginals \eqn{G_1, G_2}
#' with the common tail probability \eqn{t} at which the posterior holds
#' both quantiles with probability `conf`. `burn_in` and `proposal_sd` (the
#' chain's settings, checked whatever the method) are then not used.
#'
#' The posterior density of the pair is proportional to
#' \eqn{\exp\{-\eta \sum_i [\rho_{\tau_1}(x_i - q_1) + \rho_{\tau_2}(x_i -
#' q_2)]\}} on \eqn{q_1 < q_2}, with a flat prior. With "mcmc", the chain
#' moves
#' \eqn{(q_1, \log(q_2 - q_1))} by Gaussian steps of standard deviation
#' `proposal_sd` on the standardized data \eqn{z = (x - c)/s} (see
#' [pelmark-package], "Units") at the learning rate `eta * s`, and starts at
#' the sample median with a gap of \eqn{e^{0.1} s}. Draws are mapped back to
#' the units of `x`.
#'
#' @inheritParams gibbs_quantile
#' @param method `"exact"` (default): independent draws of the exact
#'   posterior; `"mcmc"`: the Metropolis chain (the only method before the
#'   exact one existed; with it, the results are those of earlier versions
#'   under the same seed).
#' @param tau Two increasing quantile levels in (0, 1).
#' @param eta Learning rate on the scale of `x` (a positive number), or a
#'   [calibrate_pair()] or [calibrate_tolerance()] result, whose `eta`, `tau`
#'   (for a tolerance interval, its two levels) and `conf` are then used;
#'   `tau` and `conf`, if given too, must be the calibration's.
#' @param conf Level of the simultaneous interval reported with the draws
#'   (default 0.95). Passing a calibration's number `fit$eta` does not carry
#'   its level along: pass `eta = fit` to get the interval at the
#'   calibrated level.
#' @param proposal_sd Standard deviation of the Metropolis steps, both for the
#'   lower quantile (in units of the robust scale of `x`) and for the log of
#'   the gap between the quantiles. `NULL` (default) sets it from the data:
#'   1.7 times the smaller of the standard errors of the sample
#'   `tau[1]`-quantile and of the log gap (both estimated from the order
#'   statistics around the two quantiles), but at least `2 / sqrt(n)`, `n`
#'   the number of observations. Near the centre of light-tailed data that is
#'   about `2 / sqrt(n)`, which keeps the acceptance rate near 0.15 to 0.4; for
#'   quantiles in the tails of heavy-tailed data the posterior is much wider
#'   and the larger step lets the chain cross it. The value used is kept in
#'   the result's `settings`.
#'
#' @return An object of class `pelmark_draws` (see [pelmark_draws]) whose
#'   `draws` is a matrix with columns `q_lower` and `q_upper`.
#' @seealso [calibrate_pair()], [calibrate_tolerance()].
#' @examples
#' set.seed(1)
#' x <- rnorm(80, mean = 10, sd = 2)
#' post <- gibbs_quantile_pair(x, tau = c(0.1, 0.9), eta = 2,
#'                             n_samples = 2000)
#' post
#' summary(post)
#' @export
gibbs_quantile_pair <- function(x, tau = c(0.25, 0.75), eta, conf = 0.95,
                                n_samples = 4000, burn_in = 300,
                                proposal_sd = NULL,
                                method = c("exact", "mcmc"), na.rm = FALSE) {
  call <- match.call()
  na <- check_missing(x, na.rm)
  x <- check_data(na$x)
  if (!missing(eta) && inherits(eta, "pelmark_calibration")) {
    from <- eta_from_fit(eta, c("pair", "tolerance"), tau, conf,
                         !missing(tau), !missing(conf))
    eta <- from$eta
    tau <- from$tau
    conf <- from$conf
  }
  tau <- check_level_pair(tau, "tau")
  eta <- check_eta(eta)
  conf <- check_unit(conf, "conf")
  chain <- check_chain("metropolis", n_samples, burn_in,
                       proposal_sd = proposal_sd)
  method <- check_method(method)

  std <- standardize(x)
  if (method == "exact") {
    eta_std <- eta * std$scale
    draws_std <- exact_draws_cpp(std$z, numeric(), tau, eta_std,
                                 chain$n_samples)
    limits_std <- exact_interval_cpp(std$z, numeric(), tau, eta_std, conf)
    return(new_pelmark_draws(
      model = "pair", call = call,
      draws = pair_matrix(to_data_scale(draws_std, std)),
      interval = to_data_scale(unname(limits_std[1:2]), std),
      tau = tau, conf = conf, eta = eta, eta_std = eta_std, std = std,
      n = length(x), settings = list(n_samples = chain$n_samples),
      method = "exact", n_na = na$n_na))
  }
  if (is.null(chain$proposal_sd)) {
    chain$proposal_sd <- default_proposal_sd(std$z, tau)
  }
  eta_std <- eta * std$scale
  draws_std <- sample_joint_quantile_cpp(std$z, tau[1L], tau[2L], eta_std,
                                         chain$n_samples, chain$burn_in,
                                         chain$proposal_sd)
  limits_std <- pair_interval(draws_std, conf)
  new_pelmark_draws(
    model = "pair", call = call,
    draws = pair_matrix(to_data_scale(draws_std, std)),
    interval = to_data_scale(limits_std, std),
    tau = tau, conf = conf, eta = eta, eta_std = eta_std, std = std,
    n = length(x),
    settings = c(chain, list(acceptance = acceptance_rate(draws_std))),
    n_na = na$n_na
  )
}

# Exact draws of one quantile's posterior on the standardized scale, by
# inversion of its distribution function F restricted to [lower, upper]
# (data scale): U uniform on (F(lower), F(upper)), a draw F^{-1}(U); the
# equal-tailed interval holds the restricted posterior's quantiles.
exact_quantile_draws <- function(std, tau, eta_std, conf, n_draws, lower,
                                 upper) {
  z <- std$z
  cdf <- function(q) exact_cdf_cpp(z, numeric(), tau, eta_std, q, 0L)
  p_lo <- if (is.finite(lower)) cdf(to_std_scale(lower, std)) else 0
  p_hi <- if (is.finite(upper)) cdf(to_std_scale(upper, std)) else 1
  if (!(p_hi > p_lo)) {
    stop(sprintf(paste0(
      "The posterior at eta = %s puts no probability that double precision ",
      "can resolve between `lower_bound` and `upper_bound`; widen them."),
      format(eta_std / std$scale)), call. = FALSE)
  }
  inverse <- function(u) {
    exact_quantile_cpp(z, numeric(), tau, eta_std, p_lo + (p_hi - p_lo) * u,
                       0L)
  }
  u <- stats::runif(n_draws)
  list(draws = inverse(u),
       limits = inverse(c((1 - conf) / 2, (1 + conf) / 2)))
}

# Default Metropolis step on the standardized data z for the levels tau.
# The chain moves the lower quantile and the log of the gap, and one step
# size serves both, so it is set by the narrower of the two posterior
# spreads: 1.7 (about 2.4 / sqrt(2), the usual scale of a two-dimensional
# random walk) times the smaller of the standard errors of the sample
# tau[1]-quantile and of the log gap, estimated from the order statistics.
# Near the centre of light-tailed data that is close to 2 / sqrt(n), the
# fixed step this package used first, which keeps the acceptance rate
# between about 0.15 and 0.4 over the learning rates that calibrations reach
# (see bench/defaults-study.R); it stays the smallest step used. In the
# tails of heavy-tailed data the quantiles are far less certain and the
# larger step lets the chains cross the posterior (see
# bench/study-defaults-check.R).
default_proposal_sd <- function(z, tau) {
  zs <- sort(z)
  sd_lower <- quantile_spread(zs, tau[1L])
  sd_upper <- quantile_spread(zs, tau[2L])
  gap <- stats::quantile(zs, tau[2L], names = FALSE) -
    stats::quantile(zs, tau[1L], names = FALSE)
  sd_log_gap <- sqrt(sd_lower^2 + sd_upper^2) / gap
  step <- 1.7 * min(sd_lower, sd_log_gap)
  floor_step <- 2 / sqrt(length(zs))
  if (!is.finite(step) || step < floor_step) floor_step else step
}

# Standard error of the sample tau-quantile of the sorted values zs: about
# sqrt(n tau (1 - tau)) order statistics either side of position n tau
# span one standard error (the binomial argument behind the order-statistic
# interval), so the local spacing of the order statistics times that count
# estimates it without any assumption on the distribution.
quantile_spread <- function(zs, tau) {
  n <- length(zs)
  half <- sqrt(n * tau * (1 - tau))
  lo <- max(1, floor(n * tau - half))
  hi <- min(n, ceiling(n * tau + half))
  if (hi <= lo) {
    return(0)
  }
  (zs[hi] - zs[lo]) / (hi - lo) * half
}

# The simultaneous interval of the joint models, as a plain c(lower, upper).
pair_interval <- function(draws, conf) {
  ci <- compute_two_sided_interval(draws[, 1L], draws[, 2L], conf)
  c(ci$lower, ci$upper)
}

pair_matrix <- function(m) {
  m <- unname(m)
  colnames(m) <- c("q_lower", "q_upper")
  m
}

# Share of Metropolis steps that moved: a kept row differs from the row
# before it exactly when the step was accepted (a rejected step repeats the
# state). The first kept row has no predecessor among the kept rows.
acceptance_rate <- function(draws) {
  k <- nrow(draws)
  if (k < 2L) {
    return(NA_real_)
  }
  moved <- draws[-1L, 1L] != draws[-k, 1L] | draws[-1L, 2L] != draws[-k, 2L]
  mean(moved)
}
