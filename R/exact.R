# Calibration of the learning rate with the exact posteriors: the
# prototype exact_calibrate() and the helpers the exact method of the
# calibrate_*() functions shares with it (see calibrate_exact.R).
#
# The resamples are held fixed: whether resample b's interval covers its
# target is then a deterministic function of eta, its covering set a union
# of eta-intervals (found by a grid scan in log eta and bisection at every
# change). The coverage at eta is the share of resamples whose set holds
# eta; the calibrated eta is the largest eta where it reaches `conf`. No
# recursion, gain, tolerance or floor is involved. Everything runs on the
# standardized data z (see standardize.R); eta is reported on both scales.
#
# Targets of the resamples' intervals:
# * quantile: the exact posterior median at eta = 1 on z (the counterpart of
#   the pilot chain of the mcmc calibration), or the sample's tau-quantile
#   (`target = "sample_quantile"`, type 7 as stats::quantile());
# * pair: the exact posterior medians at eta = 1 of the two marginals;
# * tolerance: the observed sample, which the interval must hold a share
#   `content` of.

# The compiled routines (src/posterior_exact.cpp, src/thresholds_exact.cpp,
# src/level_correction.cpp, src/resample_check.cpp; kernels in
# inst/include/pelmark/exact_posterior.h, exact_calibration.h and
# exact_correction.h).
# `weights` may be numeric(0) (every value weight 1); `tau` holds one level
# (one quantile) or two increasing levels (the pair, both joint models);
# `margin` picks the pair's marginal (1 lower, 2 upper; ignored for one level).
# Every routine also takes `bounds = NULL` last (or c(lower, upper): the
# posterior's support), and the quantile routines `side` (0 equal-tailed,
# 1 upper bound, 2 lower bound) before it.
#   exact_cdf_cpp(x, weights, tau, eta, q, margin)       CDF at each q
#   exact_quantile_cpp(x, weights, tau, eta, p, margin)  quantile at each p
#   exact_interval_cpp(x, weights, tau, eta, conf)       c(lower, upper, tail):
#     one level: the equal-tailed interval, tail = (1 - conf)/2; two levels:
#     the simultaneous interval, tail = the common tail level t*
#   exact_draws_cpp(x, weights, tau, eta, n_draws)       iid draws by
#     inversion: a vector, or an n_draws x 2 matrix (L from its marginal,
#     then U given L), two uniforms per pair
#   exact_thresholds_quantile_cpp(x, tau, conf, B, target, eta_range,
#                                 grid_step, eta_check, scan)
#   exact_thresholds_pair_cpp(x, tau_lower, tau_upper, conf, B, target,
#                             eta_range, grid_step, eta_check, scan)
#   exact_thresholds_content_cpp(x, tau_lower, tau_upper, conf, B, eta_range,
#                                grid_step, eta_check, scan)
#     draw B resamples of x (n uniforms each from the resample stream; see
#     exact_uniforms_cpp() below) and
#     return list(eta = the calibrated eta (NA if no eta reaches conf, Inf if
#     the grid's top still does), coverage = the coverage there, eta_b = each
#     resample's largest covered eta (0: none, Inf: covered at the grid's
#     top), sets = data.frame(resample, lower, upper) of the covering sets,
#     irregular = number of sets not of the form (0, eta_b] (scan only, else
#     NA), coverage_check = the coverage scored directly at each eta of
#     eta_check on the same resamples). `scan = FALSE` takes every set as
#     (0, eta_b] and brackets eta_b (grid_step: the bracket's step factor);
#     `scan = TRUE` scans the grid (grid_step: its step factor) and bisects
#     at every change. The content routine scores against x itself. From
#     20,000 values on, a resample's counts are drawn on demand (binomial
#     splits on the resamples' uniform stream, R's rbinom for large means)
#     instead of by n uniforms; from that size on the correction routines
#     draw their outer resamples on demand too, and the inner ones on demand
#     from the outer counts. The quantile routines (and the two below that
#     take given or smoothed resamples) take a last `descent_step`: 0, or
#     the largest factor a bracket steps down by (the scan's step where the
#     sets start above 0, see exact_descent_step()).
#   exact_coverage_quantile_cpp(x, tau, conf, B, target, eta, side)
#     how many of the B resamples exact_thresholds_quantile_cpp() draws from
#     the same seed cover at eta (below 20,000 values, where a resample is
#     the same whatever is read of it); the check of exact_calibration_run()
#   exact_correction_quantile_cpp(x, tau, conf, target, eta_range,
#                                 grid_step, scan, n_outer, n_inner)
#   exact_correction_pair_cpp(x, tau_lower, tau_upper, conf, target,
#                             eta_range, grid_step, scan, n_outer, n_inner)
#   exact_correction_content_cpp(x, tau_lower, tau_upper, conf, eta_range,
#                                grid_step, scan, n_outer, n_inner)
#     the level correction (see correct_level()): list(counts = the counts
#     k of inner sets from the one conf needs to n_inner, covered = an
#     n_outer x length(counts) logical matrix, whether outer resample b's
#     calibrated eta at count k lies in its covering set against `target`);
#     the quantile routine's `order_share` scores a one-sided tolerance
#     limit's inner resamples against their outer resample's order statistic
#   exact_thresholds_given_cpp(values, resamples, model, tau, conf, target,
#                              reference, eta_range, grid_step, scan, side,
#                              bounds)
#     the covering sets of resamples given by the caller (count vectors over
#     `values`, or value vectors), for the bootstraps of bootstrap_variants.R
#   exact_lazy_resamples_cpp(x, tau, conf, target, B, eta_range, grid_step)
#     a check of the resamples drawn on demand: thresholds of the quantile
#     model from the counts the search read and from the same counts in
#     full, and every resample's counts (not used by the calibrations)
#   exact_correction_pattern_cpp(x, conf, n_outer, n_inner, max_pieces,
#                                plain)
#     a check of the level correction's scanned inner sets, found only as far
#     as its decisions need, against the full sweep (`plain`), on made-up
#     covering sets of up to max_pieces pieces (not used by the calibrations)
#   exact_correction_kept_check_cpp(x, tau, conf, n_outer, n_inner,
#                                   max_bytes, sweep_first)
#     a check of the level correction's scanned inner sets on at least
#     20,000 values, their resamples drawn on demand and kept (within
#     max_bytes written; NA: the calibrations' bound): the decisions found
#     only as far as needed and those of a full sweep of the same
#     resamples, made after the decisions or before them (`sweep_first`,
#     the decisions then giving slots' pages back) (not used by the
#     calibrations)
#   exact_radix_sort_cpp(x)
#     x sorted by the radix sort of the smoothed bootstrap's resamples (a
#     check; not used by the calibrations)
#   exact_uniforms_cpp(n)
#     the first n uniforms of the stream the threshold and correction
#     routines draw their resamples from, seeded from R's generator as they
#     seed it (two of R's uniforms); for checks that rebuild resamples

# The grid of eta (standardized scale): its range, the step of the scan
# (method "scan") and of the bracketing (method "monotone").
exact_grid_defaults <- list(eta_range = c(1e-4, 1e5), scan_step = 2,
                            bracket_step = 4)

# Whether every covering set of the quantile model can be taken to reach
# down to eta = 0: as eta -> 0 the posterior puts the share 1 - tau below
# any point inside the data, so a set can start above 0 only when 1 - tau
# lies outside [(1 - conf)/2, 1 - (1 - conf)/2] (or on its edge); then the
# scan is used. bench/exact-monotonicity.R shows the evidence.
exact_quantile_monotone <- function(tau, conf, side = "two.sided") {
  if (side != "two.sided") {
    # one-sided bounds: one tail share 1 - conf, the other 0; in the limit
    # F(theta) = 1 - tau must satisfy F >= a_lower and 1 - F >= a_upper
    # strictly (bench/one-sided-monotonicity.R checks the rule)
    alpha <- 1 - conf
    return(if (side == "upper") tau > alpha else (1 - tau) > alpha)
  }
  a <- (1 - conf) / 2
  (1 - tau) > a && (1 - tau) < 1 - a
}

# The target (standardized scale) the quantile model's resamples are scored
# against.
exact_quantile_target <- function(z, tau, target) {
  switch(target,
    posterior_median = exact_quantile_cpp(z, numeric(), tau, 1, 0.5, 0L),
    sample_quantile = unname(stats::quantile(z, tau, names = FALSE))
  )
}

exact_pair_target <- function(z, tau, support = NULL) {
  c(exact_quantile_cpp(z, numeric(), tau, 1, 0.5, 1L, support),
    exact_quantile_cpp(z, numeric(), tau, 1, 0.5, 2L, support))
}

# Calibrate one model exactly on B resamples. Returns the calibrated eta
# (standardized and data scale), the coverage at it, every resample's
# covering set and largest covered eta, and the interval at the calibrated
# eta on the data scale.
exact_calibrate <- function(x, model = c("quantile", "tolerance", "pair"),
                            tau = 0.5, content = 0.9, conf = 0.95, B = 1000,
                            target = c("posterior_median", "sample_quantile"),
                            method = c("auto", "monotone", "scan"),
                            eta_range = exact_grid_defaults$eta_range,
                            grid_step = NULL, eta_check = numeric()) {
  model <- match.arg(model)
  target <- match.arg(target)
  method <- match.arg(method)
  if (method == "auto") {
    method <- if (model == "quantile" && !exact_quantile_monotone(tau, conf))
      "scan" else "monotone"
  }
  scan <- method == "scan"
  if (is.null(grid_step)) {
    grid_step <- if (scan) exact_grid_defaults$scan_step
                 else exact_grid_defaults$bracket_step
  }
  x <- check_data(x)
  conf <- check_unit(conf, "conf")
  B <- check_count(B, "B")
  std <- standardize(x)
  z <- std$z
  if (model == "quantile") {
    tau <- check_unit(tau, "tau")
    theta <- exact_quantile_target(z, tau, target)
    fit <- exact_thresholds_quantile_cpp(z, tau, conf, B, theta, eta_range,
                                         grid_step, eta_check, scan)
    levels <- tau
  } else if (model == "pair") {
    tau <- check_level_pair(tau, "tau")
    theta <- exact_pair_target(z, tau)
    fit <- exact_thresholds_pair_cpp(z, tau[1L], tau[2L], conf, B, theta,
                                     eta_range, grid_step, eta_check, scan)
    levels <- tau
  } else {
    content <- check_unit(content, "content")
    levels <- content_levels(content)
    theta <- NULL
    fit <- exact_thresholds_content_cpp(z, levels[1L], levels[2L], conf, B,
                                        eta_range, grid_step, eta_check, scan)
  }
  # eta* is Inf when a share conf of the resamples still covers at the
  # grid's top (possible for the tolerance model: as eta grows its interval
  # shrinks to the sample quantiles, which can hold the content); the
  # interval is then taken at the grid's top, and `eta_at_top` says so.
  eta_at_top <- isTRUE(fit$eta == Inf)
  eta_used <- if (eta_at_top) eta_range[2L] else fit$eta
  interval <- if (is.na(eta_used)) c(NA_real_, NA_real_)
              else exact_interval_cpp(z, numeric(), levels, eta_used, conf)[1:2]
  list(model = model, eta_std = fit$eta, eta = fit$eta / std$scale,
       coverage = fit$coverage, interval = to_data_scale(unname(interval), std),
       target = if (is.null(theta)) NULL else to_data_scale(theta, std),
       eta_b = fit$eta_b, sets = fit$sets, irregular = fit$irregular,
       coverage_check = fit$coverage_check, std = std, levels = levels,
       conf = conf, B = B, method = method, eta_at_top = eta_at_top)
}
