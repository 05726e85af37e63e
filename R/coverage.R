#' Bootstrap coverage at a given learning rate
#'
#' Estimate how often the interval of a Gibbs posterior at learning rate
#' `eta` reaches its goal when the posterior is built on bootstrap resamples
#' of `x`. These are the quantities that [calibrate_quantile()],
#' [calibrate_tolerance()] and [calibrate_pair()] drive to the target `conf`;
#' use them to check a calibrated `eta` or to trace coverage against `eta`.
#'
#' For each of `B` resamples of `x` (drawn with replacement), a chain of
#' `burn_in + n_samples` steps is run on the resample and its last
#' `n_samples` draws give an interval:
#' * `coverage_quantile()`: the equal-tailed `conf` credible interval of the
#'   `tau`-quantile; it covers when it contains the reference value.
#' * `coverage_tolerance()`: the simultaneous interval of the
#'   `(1 - content)/2` and `(1 + content)/2` quantiles; it covers when it
#'   holds at least the share `content` of the observed sample `x`.
#' * `coverage_pair()`: the simultaneous interval of the `tau[1]`- and
#'   `tau[2]`-quantiles; it covers when it contains both reference values.
#'
#' The reference of `coverage_quantile()` and `coverage_pair()` is by default
#' the one the calibration uses: the posterior median(s) of a pilot chain on
#' the full data at learning rate 1 on the standardized scale (4000 slice
#' sampler draws, or 2000 Metropolis draws after 500 of burn-in). Called
#' after the same `set.seed()` and with the same settings, each function
#' draws the same random numbers as the first iteration of the matching
#' calibration started at `eta_init = eta`, and so returns the coverage that
#' the calibration prints for its first iteration.
#'
#' All work is done on the standardized data \eqn{z = (x - c)/s} at learning
#' rate `eta * s` (see [pelmark-package], "Units"); the coverage itself does
#' not depend on the units of `x`.
#'
#' @inheritParams calibrate_quantile
#' @inheritParams calibrate_tolerance
#' @param tau Quantile level, a single number in (0, 1)
#'   (`coverage_quantile()`), or two increasing levels (`coverage_pair()`).
#' @param eta Learning rate on the scale of `x` (a positive number).
#' @param B Number of bootstrap resamples; the coverage is a multiple of
#'   `1 / B`.
#' @param n_samples,burn_in Draws kept and draws discarded at the start of
#'   each resample's chain.
#' @param w,m Step width of the slice sampler (in units of the robust scale
#'   of `x`) and the limit on its stepping out (the interval around the
#'   current point spans at most `m` widths), as for [gibbs_quantile()].
#' @param proposal_sd Standard deviation of the Metropolis steps, as for
#'   [gibbs_quantile_pair()]; `NULL` (default) sets it from the data.
#' @param reference `NULL` (default) for the pilot-run reference described
#'   in Details, or the value(s) to be covered in the units of `x`: one
#'   number for `coverage_quantile()`, two increasing numbers for
#'   `coverage_pair()`. When given, no pilot chain is run.
#' @return A single number in \[0, 1\]: the share of resamples whose
#'   interval covers.
#' @seealso [calibrate_quantile()], [calibrate_tolerance()],
#'   [calibrate_pair()].
#' @examples
#' set.seed(2)
#' x <- rnorm(40)
#' coverage_quantile(x, tau = 0.5, eta = 3, B = 20, n_samples = 200)
#' coverage_tolerance(x, content = 0.5, eta = 4, B = 20,
#'                    n_samples = 300, burn_in = 100)
#' coverage_pair(x, tau = c(0.25, 0.75), eta = 1.5, B = 20,
#'               n_samples = 300, burn_in = 100)
#' @name coverage
NULL

#' @rdname coverage
#' @export
coverage_quantile <- function(x, tau = 0.5, eta, conf = 0.95, B = 100,
                              n_samples = 500, burn_in = 100, w = 1, m = 10,
                              reference = NULL) {
  x <- check_data(x, na_rm = FALSE)
  tau <- check_unit(tau, "tau")
  eta <- check_eta(eta)
  conf <- check_unit(conf, "conf")
  B <- check_count(B, "B")
  chain <- check_chain("slice", n_samples, burn_in, w = w, m = m)
  check_reference(reference, "quantile")
  check_size(x, "quantile", tau, NULL, conf)
  check_resample_memory(length(x), B)

  std <- standardize(x)
  z <- std$z
  theta_hat <- if (is.null(reference)) {
    stats::median(slice_sample_1d_cpp(stats::median(z), z, tau, 1.0,
                                      chain$w, chain$m, 4000L, -Inf, Inf))
  } else {
    to_std_scale(as.double(reference), std)
  }
  boot_mat <- draw_resamples(z, B)
  bootstrap_coverage_cpp(tau, 1 - conf, B, eta * std$scale, theta_hat,
                         boot_mat, chain$n_samples, chain$burn_in, chain$w,
                         chain$m)
}

#' @rdname coverage
#' @export
coverage_tolerance <- function(x, content = 0.9, eta, conf = 0.95, B = 100,
                               n_samples = 1000, burn_in = 300,
                               proposal_sd = NULL) {
  x <- check_data(x, na_rm = FALSE)
  content <- check_unit(content, "content")
  eta <- check_eta(eta)
  conf <- check_unit(conf, "conf")
  B <- check_count(B, "B")
  chain <- check_chain("metropolis", n_samples, burn_in,
                       proposal_sd = proposal_sd)
  check_size(x, "tolerance", NULL, content, conf)
  check_resample_memory(length(x), B)

  std <- standardize(x)
  tau <- content_levels(content)
  proposal_sd <- chain$proposal_sd
  if (is.null(proposal_sd)) proposal_sd <- default_proposal_sd(std$z, tau)
  boot_mat <- draw_resamples(std$z, B)
  bootstrap_coverage_content_cpp(tau[1L], tau[2L], 1 - conf, B,
                                 eta * std$scale, boot_mat, std$z,
                                 chain$n_samples, chain$burn_in, proposal_sd)
}

#' @rdname coverage
#' @export
coverage_pair <- function(x, tau = c(0.25, 0.75), eta, conf = 0.95,
                          B = 100, n_samples = 1000, burn_in = 300,
                          proposal_sd = NULL, reference = NULL) {
  x <- check_data(x, na_rm = FALSE)
  tau <- check_level_pair(tau, "tau")
  eta <- check_eta(eta)
  conf <- check_unit(conf, "conf")
  B <- check_count(B, "B")
  chain <- check_chain("metropolis", n_samples, burn_in,
                       proposal_sd = proposal_sd)
  check_reference(reference, "pair")
  check_size(x, "pair", tau, NULL, conf)
  check_resample_memory(length(x), B)

  std <- standardize(x)
  z <- std$z
  proposal_sd <- chain$proposal_sd
  if (is.null(proposal_sd)) proposal_sd <- default_proposal_sd(z, tau)
  theta_hat <- if (is.null(reference)) {
    pilot <- sample_joint_quantile_cpp(z, tau[1L], tau[2L], 1.0, 2000L, 500L,
                                       proposal_sd)
    c(stats::median(pilot[, 1L]), stats::median(pilot[, 2L]))
  } else {
    to_std_scale(as.double(unname(reference)), std)
  }
  boot_mat <- draw_resamples(z, B)
  bootstrap_coverage_quantile_cpp(tau[1L], tau[2L], 1 - conf, B,
                                  eta * std$scale, theta_hat, boot_mat,
                                  chain$n_samples, chain$burn_in, proposal_sd)
}

# The two quantile levels that hold the central share `content`, placed
# symmetrically. The coverage routine counts an interval as good when the
# share of the sample inside it is at least tau_upper - tau_lower, computed in
# floating point. The upper level is therefore nudged (by at most a few units
# in the last place) so that this difference is the largest double not above
# `content`: a share of exactly `content`, such as 45 of 50 values for 0.9,
# must count as covered.
content_levels <- function(content) {
  lower <- (1 - content) / 2
  upper <- lower + content
  # upper lies in (0.5, 1), where doubles are 2^-53 apart
  candidates <- upper + (-3:3) * 2^-53
  candidates <- candidates[candidates < 1 & candidates - lower <= content]
  c(lower, max(candidates))
}
