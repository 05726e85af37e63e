#' pelmark: calibrated Gibbs posterior inference for quantiles
#'
#' Credible intervals for a quantile, tolerance intervals and simultaneous
#' intervals for a pair of quantiles from a Gibbs (generalized Bayes)
#' posterior whose learning rate is calibrated by the bootstrap, so that the
#' intervals reach their nominal frequentist coverage without a model for the
#' data's distribution.
#'
#' @section The model:
#' For data \eqn{x_1, \dots, x_n} and a quantile level \eqn{\tau}, the
#' \eqn{\tau}-quantile \eqn{q} of the population minimizes the expected check
#' loss \eqn{E\,\rho_\tau(X - q)}, \eqn{\rho_\tau(u) = u\,(\tau - 1_{u <
#' 0})}. Instead of a likelihood, the Gibbs posterior uses the empirical
#' loss:
#' \deqn{\pi_\eta(q \mid x) \propto \exp\Big\{-\eta \sum_{i=1}^n
#'   \rho_\tau(x_i - q)\Big\},}
#' with a flat prior and no model for the shape of the distribution. Two
#' quantiles \eqn{q_1 < q_2} at levels \eqn{\tau_1 < \tau_2} get the joint
#' posterior \eqn{\exp\{-\eta \sum_i [\rho_{\tau_1}(x_i - q_1) +
#' \rho_{\tau_2}(x_i - q_2)]\}}, sampled in the coordinates \eqn{(q_1,
#' \log(q_2 - q_1))}, which keep the pair ordered.
#'
#' One quantile is sampled by slice sampling ([gibbs_quantile()]) and
#' summarized by its equal-tailed credible interval. A pair is sampled by
#' random-walk Metropolis ([gibbs_quantile_pair()]) and summarized by one
#' simultaneous interval ([compute_two_sided_interval()]): a low value of the
#' lower quantile and a high value of the upper quantile that hold both
#' quantiles together in a share `conf` of the draws. With the levels
#' \eqn{(1 - p)/2} and \eqn{(1 + p)/2} this interval is a tolerance interval
#' meant to hold at least the share \eqn{p} (the content) of the population.
#'
#' @section The learning rate eta:
#' \eqn{\eta} plays the part of the sample size's weight in a likelihood: it
#' sets how concentrated the posterior is, and so how wide its intervals
#' are. No value of \eqn{\eta} is right a priori. A loss is not a log
#' likelihood, and the posterior's spread depends on \eqn{\eta} times the
#' local density of the data near the quantile, which is unknown. Too small
#' an \eqn{\eta} gives intervals that are too wide (over-coverage); too large
#' gives intervals that are too narrow (under-coverage).
#'
#' @section Calibration:
#' The calibrations choose \eqn{\eta} by matching frequentist coverage
#' under the bootstrap. `B` resamples of the data are drawn once. At a
#' given \eqn{\eta}, a posterior is sampled on every resample, its interval
#' is computed, and the coverage is the share of resamples whose interval
#' reaches its goal, judged against the data at hand:
#' * one quantile ([calibrate_quantile()]): the interval contains a
#'   reference value, the posterior median of a pilot run on the full data;
#' * a tolerance interval ([calibrate_tolerance()]): the interval holds at
#'   least the share `content` of the observed sample;
#' * a pair ([calibrate_pair()]): the interval contains both reference
#'   quantiles of a pilot run.
#'
#' The default, exact method finds for every resample the range of
#' \eqn{\eta} over which its interval covers, exactly, and takes the
#' largest \eqn{\eta} at which the required share covers, after correcting
#' that share by the iterated bootstrap (see [calibrate_quantile()]). With
#' `method = "mcmc"`, a Robbins-Monro recursion moves \eqn{\eta} towards
#' the target `conf`:
#' \deqn{\eta_j = \eta_{j-1} + \frac{gain}{(j + 1)^{decay}}\,(c_j - conf),}
#' where \eqn{c_j} is the coverage at \eqn{\eta_{j-1}}: coverage above the
#' target raises \eqn{\eta} (narrower intervals), coverage below lowers it.
#' A value at or below 0 is replaced by 0.0001. The recursion stops when
#' \eqn{|\eta_j - \eta_{j-1}| <} `min_step` (converged) or after `max_iter`
#' iterations (not converged; the functions warn). A coverage is a multiple
#' of \eqn{1/B}, so a change of \eqn{\eta} is either 0 (coverage exactly on
#' target) or at least \eqn{gain / ((j + 1)^{decay} B)}; with the defaults
#' (`B` = 100, `gain` = 20, `decay` = 0.51, the usual choice for this
#' recursion, `min_step` = 0.01; the settings of [recursion_control()]) the
#' latter stays above `min_step` for hundreds of
#' iterations, so the recursion stops when a coverage lands exactly on the
#' target, which it does within the default `max_iter` in most runs (see
#' "Default settings"). Choose `B` with `B * conf` a whole number. Finally,
#' a fresh posterior run on the full data at the calibrated \eqn{\eta} gives
#' the reported interval. Every result repeats exactly under [set.seed()].
#'
#' @section Units:
#' The check loss scales with the data: for \eqn{x = c + s z} (\eqn{s > 0})
#' the posterior of the data \eqn{x} at learning rate \eqn{\eta} is the
#' posterior of \eqn{z} at \eqn{\eta s}, moved and stretched by the same map.
#' The samplers' tuning values (`w`, `proposal_sd`) and the recursion's steps
#' (`eta_init`, `gain`, `min_step`) are in fixed units, so every function
#' works on the standardized data \eqn{z = (x - c)/s}, with \eqn{c} the median and
#' \eqn{s} the MAD (scaled to the standard deviation for normal data; when
#' the MAD is 0, the IQR / 1.349, then the standard deviation), and maps
#' back:
#' * draws and interval limits in the units of \eqn{x}: \eqn{c + s \times}
#'   the value on the \eqn{z} scale;
#' * learning rate for \eqn{x}: `eta` \eqn{=} `eta_std` \eqn{/ s}.
#'
#' Results report both `eta` and `eta_std`; functions that take an `eta`
#' ([gibbs_quantile()], the coverage functions) take it on the data scale, so
#' the `eta` of a calibration can be passed on as it is. `w`, `proposal_sd`,
#' `gain` and `min_step` are read on the standardized scale, which makes the
#' defaults fit data in any units: the same data in other units (\eqn{a + b
#' x}, \eqn{b > 0}) give, under the same seed, the same iterations and the
#' same intervals in the new units (up to rounding in the last digits).
#'
#' @section Default settings:
#' The exact method (the default of the calibrations; its settings are
#' those of [exact_control()]) takes `B` = 1000
#' resamples of the data, corrects the level on `n_outer` = 100 outer
#' resamples with `n_inner` = 200 inner resamples each, and returns
#' `n_draws` = 4000 independent draws of the exact posterior; it has no
#' other tuning values (`bench/correction-design.md` in the source
#' repository measures its coverage). Tolerance intervals calibrate on the
#' smoothed bootstrap (see [calibrate_tolerance()], "The default
#' bootstrap"). Two rules return the classical interval instead, labelled,
#' where the studies showed the calibration falls short (`fallback =
#' "auto"`; `"none"` turns them off): a tolerance interval or limit on
#' heavy-tailed data with fewer than 10.5 observations expected outside it
#' ([calibrate_tolerance()], "Heavy tails at extreme contents"), and a
#' quantile interval when at least 8 observations equal the sample quantile
#' and the data lie on no lattice ([calibrate_quantile()], "Tied data off a
#' lattice"). On other such tied data a one-sided bound or limit is moved
#' out to the nearest observed value. Data on a lattice (counts, rounded
#' values) are calibrated on a continuous copy and their limits moved to
#' lattice points ([calibrate_quantile()], "Discrete data"); a declared
#' support clamps the limits; and wherever the calibration cannot reach its
#' level the classical interval is returned, labelled. `R/defaults.R` in the
#' sources lists every decision of the default with the study behind it.
#'
#' The settings below are those of `method = "mcmc"` ([recursion_control()]),
#' all on the standardized scale: `B` = 100 resamples; `decay` = 0.51,
#' `min_step` = 0.01,
#' `max_iter` = 100; the recursion starts at the exact calibration's `eta`
#' without level correction (`eta_init = "exact"`) and `gain` = `NULL`
#' sets the gain to that starting value. The study below ran with the
#' earlier defaults `gain` = 20 and `eta_init` = 1, or 4 for tolerance
#' intervals, whose learning rates calibrate higher and which the
#' recursion raises only slowly (a coverage above the target exceeds it by
#' at most `1 - conf`); `recursion_control(eta_init = NULL, gain = 20)`
#' restores them. The
#' bootstrap chains have 500 draws after 100 of burn-in for the slice
#' sampler (`slice_width` = 1, `slice_max_steps` = 10) and 1000 after 300
#' for the Metropolis
#' sampler; the final run has `n_draws` = 4000. The Metropolis step
#' `proposal_sd` is not fixed: it follows the posterior's spread, 1.7
#' times the smaller of the standard errors of the lower quantile and of
#' the log gap between the quantiles, both estimated from the order
#' statistics, with \eqn{2/\sqrt{n}} only as its smallest value (see
#' [gibbs_quantile_pair()]).
#'
#' The chains' settings were chosen by a small study
#' (`bench/defaults-study.R` in the source repository), run when the
#' Metropolis step was still the fixed \eqn{2/\sqrt{n}} (the data-driven
#' step above stays close to it near the centre of light-tailed data): 51
#' calibrations per model over n = 20, 100, 500
#' and 2000 and normal, exponential and \eqn{t_3} samples (the median at
#' `conf` 0.95, the quartiles at 0.95, tolerance content 0.9 at confidence
#' 0.95, or 0.75 at 0.9 for n = 20). With those settings every run converged
#' within 60 iterations: medians and quartile pairs after a median of 3 to 6
#' and at most 24 iterations, tolerance intervals after a median of 4 to 18 and at
#' most 58. In a screen at n = 100, a gain of 10 left 67% (starting at 1)
#' and 42% (starting at 4) of the tolerance calibrations unconverged after
#' 60 iterations, and a gain of 20 started at 1 left 8%; gains of 5 to 20
#' made no difference for medians and pairs, which all converged within 30
#' iterations. `max_iter` = 100 leaves a margin over the 58 iterations of
#' the slowest run. Calibrated values of `eta_std` ranged from 0.7 to 4 for
#' medians and pairs and from 3 to 15 for tolerance intervals. At every n up
#' to 2000, a run took a median of 0.3 to 0.5 seconds (at most 2.5) for
#' medians and pairs and of 0.4 to 1.3 seconds (at most 6) for tolerance
#' intervals.
#'
#' @section Confidence levels, work sizes and extreme data:
#' * `conf` must be at least 0.5 for every calibrated, classical and
#'   coverage-checked interval (and in studies). Below 1/2 an interval is
#'   more likely to miss its target than to cover it: a one-sided bound
#'   lies on the wrong side of the estimate, a central interval shrinks to
#'   a point near the posterior median (which need not hold the sample
#'   quantile), a tolerance interval more likely fails its content, and
#'   the level correction (working levels in steps of `1 / n_inner`) and
#'   the sample sizes of [sample_size_needed()] have no sound meaning there.
#'   Such levels are refused with a message, not answered.
#' * Every setting that sizes the work (`B`, `n_outer` x `n_inner`,
#'   `n_draws` with `burn_in`, and the counts of the internal routines) is
#'   checked, before anything is drawn, against the memory it would need
#'   (about 64 bytes per exact resample, 16 per pair of outer and inner
#'   resamples, 64 per draw, 8 per value of each resample of the "mcmc"
#'   method). Beyond the limit, `getOption("pelmark.memory_limit")` bytes
#'   (default 4 GiB), the call is refused with the memory it would need and
#'   the setting to lower. Long loops look for a user interrupt as they go.
#' * Finite data so wide that the standardized copy, or n times its range,
#'   overflows a double (values near +-1.8e308) are refused as such, with
#'   the remedy: divide the data by a power of ten and multiply the
#'   interval back. Data so small that `eta` overflows on the data scale
#'   (subnormal values, around 1e-315) are calibrated as usual on the
#'   standardized scale; `print()` then shows `eta` on that scale with a
#'   note, and `glance()` gives `eta = NA` beside `eta.std`.
#' * Several levels within a few ulps of each other (`c(0.3, 0.1 + 0.2)`)
#'   are one level and are refused as duplicates.
#'
#' @section Getting started:
#' ```
#' set.seed(1)
#' x <- rgamma(80, shape = 2, scale = 3)
#' fit <- calibrate_quantile(x, tau = 0.5, conf = 0.95)
#' fit
#' plot(fit)
#' tol <- calibrate_tolerance(x, content = 0.8, conf = 0.9)
#' tol
#' plot(tol)
#' ```
#' See `vignette("pelmark")` for a worked example.
#'
#' @keywords internal
#' @useDynLib pelmark, .registration = TRUE
#' @importFrom Rcpp sourceCpp
#' @importFrom stats coef confint
"_PACKAGE"
