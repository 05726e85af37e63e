#' Calibrate the learning rate for a quantile's credible interval
#'
#' Finds the learning rate `eta` at which the equal-tailed `conf` credible
#' interval of the `tau`-quantile's Gibbs posterior covers as often as it
#' claims to under the bootstrap, and reports that interval at the
#' calibrated `eta`. Two methods do this; `eta` and the interval mean the
#' same in both.
#'
#' @section The exact method (default):
#' The posterior of a quantile is known in closed form (piecewise
#' exponential between the order statistics), so no Markov chain is needed.
#' On the standardized data \eqn{z = (x - c)/s} (see [pelmark-package],
#' "Units"):
#' 1. the target the resamples' intervals are scored against is the exact
#'    posterior median of the `tau`-quantile at learning rate 1 (the
#'    counterpart of the mcmc method's pilot chain);
#' 2. `B` bootstrap resamples ([exact_control()]) are drawn once; for each,
#'    the largest `eta` at
#'    which its interval still covers the target (its threshold
#'    \eqn{\eta_b}) is found exactly (bracketing and root finding on
#'    \eqn{\log \eta}). At extreme levels (such as the 0.99-quantile at
#'    `conf = 0.95`) a resample covers only above some small `eta`, too.
#'    That lower end lies far below the calibrated `eta`, so it is not
#'    searched, and the covering sets report it as 0. Below 20,000 values
#'    the resamples are drawn again and scored at the calibrated `eta`; if
#'    fewer cover there than the sets from 0 claim, every set is searched
#'    in full over the grid of `eta`;
#' 3. the coverage at `eta` is the share of resamples that cover there, so
#'    the calibrated `eta` is an order statistic of the thresholds: the
#'    largest `eta` at which a share `conf'` of the resamples covers, where
#'    `conf'` is the working level (`conf` itself with
#'    `exact_control(correct = FALSE)`).
#'    Only the smallest thresholds are read, so only those are searched:
#'    once as many are known as the lowest working level reads, a resample
#'    is first scored at the largest of them, and one that still covers
#'    there keeps that value as a lower bound of its threshold
#'    (`threshold_bound`), at one evaluation instead of a search;
#' 4. the interval is the exact equal-tailed `conf` credible interval at
#'    that `eta`, and `n_draws` independent draws of the exact posterior
#'    (by inversion of its distribution function) are returned for plots.
#' There is no gain, tolerance, iteration cap or floor, and the result does
#' not depend on when a noisy estimate happens to hit the target.
#'
#' From 20,000 values on, steps 1 to 3 run on the data binned by rank
#' (`rank_bins` in [exact_control()]): each run of k consecutive order
#' statistics is moved to its middle one, with k about 1/32 of the
#' posterior's spread in ranks, \eqn{\sqrt{n \tau (1 - \tau)}}{sqrt(n tau
#' (1 - tau))} (k = 2 for the median of 20,000 values, 15 for a million).
#' Step 4 uses the data themselves. Where the posterior at the calibrated
#' `eta` spreads over fewer than 16 bins per standard deviation, the
#' calibration is run again on the data themselves. The result's
#' `rank_bin` is the k used.
#'
#' The thresholds are searched for `eta` between 1e-4 and 1e5 on the
#' standardized scale. On data with many ties a resample can cover at every
#' `eta` up to the top of that range (its quantile is the target's own
#' value); such a threshold counts as infinite, and when the calibrated
#' `eta` would be infinite it is set to the top, 1e5, where the posterior
#' is concentrated on the sample quantile. When no `eta` makes the working
#' level's share of the resamples cover, or the level correction falls
#' short even at a working level of 1, the calibration cannot deliver its
#' level and the classical interval is returned instead (see `fallback`).
#' Below the sample size at which
#' some interval between order statistics reaches `conf`
#' ([sample_size_needed()]) the calibration is refused: the bootstrap,
#' which cannot see beyond the sample's range, has nothing to calibrate
#' against there.
#'
#' @section The level correction (`exact_control(correct = TRUE)`, default):
#' The bootstrap takes the sample for the population, and a calibration
#' that reaches `conf` among the resamples covers less often than `conf` in
#' repeated sampling (see `bench/correction-design.md` in the package
#' sources for the measured shortfall). The iterated bootstrap corrects the
#' level: each of `n_outer` resamples of the data plays the population; its
#' own `n_inner` resamples are calibrated against its target, and the
#' working level `conf'` is the smallest share of them (a multiple of
#' `1 / n_inner`, at least `conf`) at which a share `conf` of the outer
#' resamples' intervals cover the data's target. The credible level stays
#' at `conf`: `conf'` only sets the share of resamples that must cover, so
#' every `conf'` is one order statistic of the same inner thresholds. Only
#' the shares from `conf` up matter, so an outer resample's inner resamples
#' are drawn only until enough of them miss its own threshold to settle
#' every such share (on average a fraction of `n_inner`). The
#' data are then calibrated at `conf'`. When even `conf' = 1` leaves the
#' outer coverage below `conf` a warning says so. With `correct = FALSE`
#' in [exact_control()]
#' the calibration reaches `conf` among the resamples and no more. The
#' working level is itself an estimate from `n_outer` outer resamples (a
#' binomial standard error of about 0.03 in their coverage at the default
#' 100), so it differs between seeds: its standard deviation over seeds
#' is about three steps of `1 / n_inner` at the defaults (0.013 to 0.015,
#' 2.6 to 3.1 steps, on 200 seeds in most cells of
#' `bench/working-level-noise.md`; less where it sits near 1). A larger
#' `n_outer` steadies it at a proportional cost.
#'
#' On more than 50,000 values (`correction_size` in [exact_control()]) the
#' correction runs on 50,000 order statistics spread evenly over the data,
#' as it would on a sample of that size, against that sample's target, and
#' the data are calibrated at the working level it finds. The working level
#' settles as n grows: its mean over data sets was 0.957 to 0.961 at
#' n = 10^4 to 10^6 in every cell of `bench/working-level-by-n.md`. The
#' result's `correction$size` is the size the correction ran on.
#'
#' @section Discrete data:
#' Data with ties whose values lie on a lattice `a + k * h` (counts,
#' rounded measurements) are calibrated on a continuous copy: each value is
#' spread uniformly over its lattice cell (`n` uniforms drawn first). The
#' copy's population quantile lies in the cell of the data's, and a value
#' of the copy in `[L, U]` rounds to a value of the data in `[round(L),
#' round(U)]`, so the copy's limits, moved to the nearest lattice points (a
#' half-way one outward), cover the data's quantile (or hold the data's
#' content) at least as often as the copy's limits cover the copy's. The
#' limits land on values the data can take, and a tolerance interval's
#' content counts the atoms at both its ends. The result keeps the lattice
#' (`lattice`: its `origin` and `step`). Without a declared support a limit
#' may be a lattice point beyond the data (a count limit of -1): declare
#' `lower = 0` for counts.
#'
#' @section Tied data off a lattice:
#' When many observations share the sample quantile's value but the data
#' lie on no lattice (a pile of zeros beside continuous values), the
#' bootstrap sees a handful of values and the
#' calibration cannot tell how often its interval covers. By default
#' (`fallback = "auto"`) a two-sided interval of the exact method on the
#' plain bootstrap is then replaced by the classical interval: when at
#' least 8 observations equal the sample quantile \eqn{x_{(\lceil n\tau
#' \rceil)}}. The result says so (`fallback`, `fallback_reason`, and a line
#' of the printout) and keeps the calibrated interval as
#' `calibrated_interval`. In the tails study (rounded normal data, step
#' 0.5, 400 replications per cell, conf 0.9; `bench/quantile-ties-rule.md`
#' in the package sources) the calibrated interval for the 0.9-quantile
#' at n = 100 covered 0.850 ± 0.018 at a median length of 0.68, against
#' 0.985 and 0.5 for the classical interval. The threshold 8 was chosen on
#' that study's replications; on new data sets of the same cells the cell
#' went from 0.833 ± 0.019 to 0.970 ± 0.009 with the rule, and no cell
#' was low. The rule costs length where the calibrated interval was
#' shorter: the median of 100 rounded values, 0.44 without it and 0.5 with
#' it. Continuous data have no ties, so the rule never fires on them.
#' `fallback = "none"` keeps the calibrated interval.
#'
#' One-sided bounds get the same rule, and on tied data a bound the rule
#' leaves is moved outward to the nearest observed value (`fallback` is
#' then `"observed"`): on a discrete population a bound between two support
#' points has the coverage of the inner one, so a bound just short of the
#' true quantile misses it by a whole step. Upper bounds on rounded data
#' (conf 0.9, tau 0.5 and 0.9, n = 30, 100 and 400, two runs of 400
#' replications per cell; `bench/one-sided-quantile-ties.md`) covered the
#' 0.9-quantile 0.71 to 0.86 without either; with both, every cell covered
#' 0.948 to 1, at the classical bound's median distance.
#'
#' @section Several modes:
#' The bootstrap measures how often the calibrated interval covers the
#' sample's own quantile. Where the population's density near its quantile
#' differs from what the sample shows, a trough between two modes above
#' all, it misjudges: when more observations fall in one mode than n tau,
#' the sample's quantile sits in that mode and the population's lies across
#' the trough several ranks away. In the every-data study the calibrated
#' interval covered the median of an equal mixture of N(0, 1) and N(4, 1)
#' 0.922 ± 0.013 (n = 40) and 0.925 ± 0.013 (n = 150) at conf 0.95, its
#' misses all on data sets with 4 or more observations more on one side of
#' the target than n / 2 (`bench/modes-mixture.md` in the package
#' sources). By default (`fallback = "auto"`) a two-sided interval of the
#' exact method therefore reaches at least its rank
#' floor: the interpolated order statistics \eqn{x_{(r)}, x_{(s)}} with
#' \eqn{P(K < r) = P(K \ge s) = (1 - conf) / 2} for \eqn{K \sim}
#' Binomial(n, tau), the count of observations below the population's
#' quantile whatever the population; a limit inside it is moved out to it.
#' The floor lies inside the classical interval, and a limit beyond the
#' classical interval's is moved in to it: the interval is never longer than
#' the classical one, whose level is at least `conf` on any continuous data,
#' and always holds the floor. The result says so (`fallback`
#' `"rank bounds"`, `fallback_reason`, a line of the printout) and keeps the
#' calibrated interval as `calibrated_interval`. `fallback = "none"` keeps
#' the calibrated interval. A one-sided bound (`side = "upper"` or
#' `"lower"`) is held the same way between the interpolated order statistic
#' leaving \eqn{1 - conf} of the count beyond it and the classical bound;
#' its open end is left alone (the mixture's median, n = 40 and 150: lower
#' bounds covered 0.920 and 0.925 without this; `bench/one-sided-bounds.md`).
#' On data on a lattice (see "Tied data") the
#' floor is moved to the nearest lattice points, as the limits are. On
#' discrete data the count of observations below the quantile is binomial
#' with a probability of at most tau, and the count at or below it with one
#' of at least tau, so an order-statistic interval covers at least as often
#' as its binomial level says. The bounds' costs and gains by cell are in
#' `bench/rank-bounds.md` and, on a lattice, `bench/lattice-bounds.md`.
#'
#' @section The mcmc method:
#' The calibration works on the standardized data with Markov chains:
#' 1. a pilot chain of 4000 slice-sampler draws at learning rate 1 fixes the
#'    reference value, the median of the pilot draws;
#' 2. `B` bootstrap resamples of \eqn{z} are drawn once (the settings
#'    named here are those of [recursion_control()]);
#' 3. iteration \eqn{j = 1, 2, \dots} estimates the coverage \eqn{c_j} of the
#'    credible interval at the current learning rate over the `B` resamples
#'    (one chain of `burn_in + n_samples` draws each) and moves it by
#'    \eqn{\eta \leftarrow \eta + gain \, (c_j - conf) / (j + 1)^{decay}}
#'    (a value at or below 0 becomes 0.0001);
#' 4. the recursion stops when \eqn{\eta} changes by less than `min_step`
#'    (converged) or after `max_iter` iterations (not converged: a warning is
#'    given and the result says so);
#' 5. a chain of `burn_in + n_draws` draws on the full data at the final
#'    learning rate gives the reported draws and interval.
#'
#' If the recursion ends at the floor 0.0001 (the coverage stayed below the
#' target even for an almost flat posterior), a warning says so: the
#' interval is then not usable. The level correction is not available with
#' this method ([exact_control()] is refused with it).
#'
#' The defaults of the tuning values come from a small study described in
#' [pelmark-package], "Default settings".
#'
#' The learning rates of the recursion (`eta_init`, and the steps set by
#' `gain` and `min_step`) live on the standardized scale, where the defaults
#' suit data of any units; the result reports both `eta_std` and `eta = eta_std /
#' s`, the learning rate for `x` itself. The same data in other units
#' (`a + b * x`, `b > 0`) give, under the same seed, the same iterations and
#' the interval in the new units.
#'
#' @param x Numeric vector of data: finite values, at least two of them
#'   distinct, and enough of them for the requested confidence (the function
#'   says how many when there are too few).
#' @param tau Quantile level, a number in (0, 1); several distinct levels
#'   give one calibration per level (see [pelmark_calibration_set]).
#' @param conf Target coverage of the interval, a single number in (0, 1).
#' @param method `"exact"` (default): thresholds of the learning rate on
#'   the exact posteriors; `"mcmc"`: the Robbins-Monro recursion over Markov
#'   chains. See the sections above.
#' @param control The settings of the method: `NULL` (default) for its
#'   defaults, [exact_control()] for the exact method (resamples, level
#'   correction, draws) or [recursion_control()] for "mcmc" (the
#'   recursion, its chains and samplers). A control of the other method's
#'   kind, or a plain list, is refused.
#' @param ... Not used. The settings that were once arguments here
#'   (`B`, `n_outer`, `tol`, `m`, ...) are refused with the control
#'   that now takes them.
#' @param side `"two.sided"` (default): the equal-tailed credible interval;
#'   `"upper"`: the one-sided upper credible bound, the `conf`-quantile of
#'   the posterior, \eqn{(-\infty, F^{-1}(conf)]}; `"lower"`: the lower
#'   bound \eqn{[F^{-1}(1 - conf), \infty)}. A one-sided bound is calibrated
#'   for its own tail (exact method only): a resample's bound covers the
#'   target when \eqn{F(\theta) \le conf} (upper) or \eqn{F(\theta) \ge
#'   1 - conf} (lower), and the level correction scores the outer resamples
#'   the same way. Its open end is the end of the support (`-Inf`, `Inf`,
#'   or `lower`/`upper` when given).
#' @param lower,upper The support of the quantity (exact method only;
#'   "mcmc" refuses finite bounds). The calibration runs on the whole line
#'   and its limits and draws are then clamped to `[lower, upper]` (on
#'   discrete data, to the lattice points within it). The population lies
#'   within its support, so clamping changes neither the content of a
#'   tolerance interval nor whether a quantile is held: a declared support
#'   shortens the interval where it reaches beyond a bound, never lowers
#'   its coverage and costs no time. Under one seed the result equals the
#'   call without bounds, clamped. Data outside the support are refused.
#'   For counts use `lower = 0`, for proportions `lower = 0, upper = 1`.
#' @param na.rm If `TRUE`, missing values (`NA`, `NaN`) are dropped before
#'   anything else and the result records how many (`n_na`, shown by
#'   `print()`); if `FALSE` (default) they are refused. Infinite values are
#'   refused either way.
#' @param bootstrap The resamples of the exact method: `"plain"` (default),
#'   resamples of size `n` from the data; `"m_out_of_n"`, resamples of a
#'   size `m < n` chosen from the data by Bickel and Sakov's rule;
#'   `"smoothed"`, resamples from a kernel-smoothed copy of the data;
#'   `"tail"`, resamples from the data with generalized Pareto tails fitted
#'   beyond high thresholds. The last three are candidates for populations
#'   where the plain bootstrap undercovers (`bench/tails-study.md` in the
#'   package sources compares them); with `correct = TRUE` they are
#'   calibrated at the working level of the plain iterated bootstrap. They
#'   serve one-sided limits too (scored against the resampled population's
#'   quantile at the limit's level). Only `"plain"` is available with
#'   "mcmc".
#' @param fallback `"auto"` (default): for an interval or a one-sided bound
#'   of the exact method on the plain bootstrap, the classical
#'   distribution-free one ([classical]) when the data are heavily tied at
#'   the sample quantile, an interval or bound
#'   held between its rank floor and the classical one (see "Several
#'   modes"; `fallback` is then `"rank bounds"`), and a one-sided bound on
#'   other tied data moved to
#'   the nearest observed value beyond it (see "Tied data"), labelled as
#'   such; wherever the calibration cannot reach its level (no `eta` makes
#'   the working level's share of the resamples cover, or the level
#'   correction falls short at a working level of 1), the classical
#'   interval, labelled as such with the reason; and otherwise as `"none"`.
#'   `"none"` returns the calibrated interval (the [tail_diagnostic()] of
#'   the data is kept as `diagnostic`, with no warning);
#'   `"classical"` returns the classical interval whenever that diagnostic
#'   fires.
#'
#' @return An object of class `pelmark_calibration` (see
#'   [pelmark_calibration]); with several levels in `tau`, an object of
#'   class `pelmark_calibration_set` (see [pelmark_calibration_set]): level
#'   `j` is calibrated after level `j - 1` on the same random stream, so
#'   under one seed the levels equal separate calls made one after the
#'   other without reseeding.
#' @seealso [calibrate_tolerance()], [calibrate_pair()],
#'   [coverage_quantile()], [gibbs_quantile()].
#' @examples
#' set.seed(2)
#' x <- rexp(50)
#' # exact posteriors, level corrected (the defaults)
#' fit <- calibrate_quantile(x, tau = 0.9, conf = 0.9)
#' fit
#' confint(fit)
#' # a one-sided upper bound for the 0.9-quantile, on data known to be >= 0
#' up <- calibrate_quantile(x, tau = 0.9, conf = 0.9, side = "upper",
#'                          lower = 0,
#'                          control = exact_control(B = 200, n_outer = 20,
#'                                                  n_inner = 100))
#' up
#' # the chains' recursion, with small settings
#' fit_mcmc <- calibrate_quantile(x, tau = 0.5, conf = 0.9, method = "mcmc",
#'                                control = recursion_control(
#'                                  B = 40, n_samples = 200, burn_in = 100))
#' @export
calibrate_quantile <- function(x, tau = 0.5, conf = 0.95,
                               side = c("two.sided", "upper", "lower"),
                               lower = -Inf, upper = Inf, na.rm = FALSE,
                               method = c("exact", "mcmc"),
                               bootstrap = "plain",
                               fallback = c("auto", "none", "classical"),
                               control = NULL, ...) {
  call <- match.call()
  check_no_dots(match.call(expand.dots = FALSE)$..., names(sys.call()),
                "calibrate_quantile", method)
  level <- function(t, check_only = FALSE) {
    call_t <- call
    call_t$tau <- t
    calibrate_quantile_level(x, t, conf, side, lower, upper, na.rm, method,
                             bootstrap, fallback, control, call_t,
                             check_only)
  }
  if (is.numeric(tau) && length(tau) > 1L && is.null(dim(tau))) {
    tau <- check_levels(tau, "tau")
    # every level's arguments are checked before the first level draws
    for (t in tau) level(t, check_only = TRUE)
    return(new_pelmark_calibration_set(lapply(tau, level), call))
  }
  calibrate_quantile_level(x, tau, conf, side, lower, upper, na.rm, method,
                           bootstrap, fallback, control, call)
}

# One level of calibrate_quantile(); with `check_only`, the checks alone.
calibrate_quantile_level <- function(x, tau, conf, side, lower, upper, na.rm,
                                     method, bootstrap, fallback, control,
                                     call, check_only = FALSE) {
  na <- check_missing(x, na.rm)
  x <- check_data(na$x)
  tau <- check_unit(tau, "tau")
  conf <- check_unit(conf, "conf")
  method <- check_method(method)
  side <- check_side(side)
  support <- check_support(lower, upper, x)
  check_mcmc_scope(method, side, support)
  control <- check_control(control, method)
  bootstrap <- check_bootstrap(bootstrap, method, side, support)
  fallback <- check_fallback(fallback, c("auto", "none", "classical"))
  # the quantile rule was chosen on the plain bootstrap; it holds for
  # one-sided bounds too
  by_rule <- rule_applies(fallback, method, identical(bootstrap, "plain"))
  shortfall <- fallback != "none"
  if (fallback == "auto") fallback <- "none"
  check_size(x, "quantile", tau, NULL, conf, side)
  if (check_only) {
    return(invisible(NULL))
  }
  if (method == "exact") {
    return(diagnose_fit(calibrate_exact(x, call, "quantile", tau, NULL, conf,
                                        exact_run(control, bootstrap),
                                        control$correct, side, support,
                                        na$n_na), fallback, by_rule,
                       shortfall))
  }

  tuning <- recursion_tuning(control, "quantile")
  w <- control$slice_width
  m <- control$slice_max_steps
  std <- standardize(x)
  z <- std$z
  alpha <- 1 - conf
  start <- recursion_start(tuning, std, "quantile", tau, conf)
  eta_init_std <- start$eta_init_std
  tuning$gain <- start$gain
  trace <- run_recursion(std, tuning$verbose, function(verbose) {
    calibrate_quantile_trace_cpp(z, tau, alpha, eta_init_std, tuning$B,
                                 tuning$max_iter, tuning$tol, tuning$gain,
                                 tuning$decay, tuning$n_samples,
                                 tuning$burn_in, w, m, verbose)
  })
  path <- recursion_path(trace)

  chain <- slice_sample_1d_cpp(stats::median(z), z, tau, path$eta_std, w, m,
                               tuning$burn_in + tuning$n_draws, -Inf, Inf)
  kept <- chain[tuning$burn_in + seq_len(tuning$n_draws)]
  limits <- unname(stats::quantile(kept, c(alpha / 2, 1 - alpha / 2)))

  fit <- new_pelmark_calibration(
    model = "quantile", call = call, path = path, std = std,
    draws = to_data_scale(kept, std),
    interval = to_data_scale(limits, std),
    reference = NULL, sample_share = NULL, tau = tau, content = NULL,
    conf = conf, n = length(x), x = x,
    settings = calibration_settings(tuning, eta_init_std, std,
                                    list(w = w, m = m)),
    n_na = na$n_na
  )
  warn_calibration(fit, "calibrate_quantile")
  diagnose_fit(fit, fallback)
}

#' Calibrate a two-sided tolerance interval
#'
#' Finds the learning rate `eta` at which the tolerance interval built from
#' the joint Gibbs posterior of the `(1 - content)/2` and `(1 + content)/2`
#' quantiles holds at least the share `content` of the population with
#' confidence `conf` under the bootstrap, then reports the tolerance interval
#' at the calibrated `eta`.
#'
#' On a resample, the interval counts as covering when it holds at least
#' the share `content` of the population the resample was drawn from: the
#' smoothed copy of the data on the smoothed bootstrap (the default, see
#' "The default bootstrap"), the observed sample on the plain one (with the
#' level correction, an outer resample plays the population of its inner
#' ones).
#'
#' The exact method (default) and its level correction are those of
#' [calibrate_quantile()]: the joint posterior of the two quantiles is known
#' in closed form (two independent piecewise-exponential laws restricted to
#' lower < upper), the interval at a given `eta` is the exact counterpart of
#' [compute_two_sided_interval()] (the common tail probability at which the
#' posterior holds both quantiles with probability `conf`), and the draws
#' are independent draws of that posterior.
#'
#' With `method = "mcmc"`, each posterior (on a bootstrap resample or on
#' the full data) is sampled by random-walk Metropolis
#' ([gibbs_quantile_pair()]); its draws are turned into one interval by
#' [compute_two_sided_interval()] at level `conf`: the interval from a low
#' value of the lower quantile to a high value of the upper quantile that
#' holds both quantiles together in a share `conf` of the draws. There is
#' no pilot run. The recursion, its stopping rule and
#' the final run are those of [calibrate_quantile()].
#'
#' @section One-sided limits:
#' With `side = "upper"` the result is an upper tolerance limit `U`: it
#' holds the share `content` = p of the population when `U` is at or above
#' the population's p-quantile, so it is the one-sided upper credible bound
#' of the p-quantile (see [calibrate_quantile()]), calibrated so that on a
#' resample it holds at least the share p of the observed sample (`U` at or
#' above the sample's order statistic \eqn{x_{(k)}}, k the smallest count
#' with \eqn{k/n \ge p}). `side = "lower"` gives the lower limit from the
#' (1 - p)-quantile, against \eqn{x_{(n+1-k)}}. The interval's other end is
#' the end of the support. Exact method only.
#'
#' @section The default bootstrap:
#' On an unbounded support and up to n = 2000 observations, the exact method
#' calibrates tolerance intervals and one-sided limits on the smoothed
#' bootstrap (`bootstrap = "smoothed"`) at the working level of the plain
#' iterated bootstrap: a
#' resample's interval is scored against the smoothed population's
#' quantiles, which the plain bootstrap, confined to the sample's values,
#' cannot place beyond its few most extreme observations.
#'
#' * Two-sided intervals (`bench/tails-study-400.md` in the package sources;
#'   contents 0.9, 0.95 and 0.99 at conf 0.9, eight populations, n from 38
#'   to 400, 400 replications per cell): the plain bootstrap covered more
#'   than two standard errors below 0.9 in 28 of the 64 cells, the smoothed
#'   one in 8 (t2 data, t3 data at content 0.99, rounded data at n = 100
#'   and content 0.95), at median lengths of 0.54 to 1.05 times the
#'   classical interval's.
#' * One-sided limits (`bench/one-sided-study.md`,
#'   `bench/one-sided-smoothed.md`; upper limits, content and confidence
#'   0.95, 200 replications per cell): the plain bootstrap covered 0.865 to
#'   0.905 at n = 60 on normal, exponential, lognormal and rounded data, the
#'   smoothed one 0.925 to 0.985, with median distances above the true
#'   quantile 0.65 to 0.99 times the classical limit's.
#'
#' `bootstrap = "plain"` gives the plain calibration; "mcmc" always uses
#' it, and so does the default on more than 2000 observations (a declared
#' support does not change the choice): a smoothed resample costs n normal draws and
#' a sort, and the studies above reach n = 400 only. The smoothed bootstrap
#' costs more: 0.03, 0.04 and 0.23 s at n = 50, 200 and 2000 against 0.02,
#' 0.02 and 0.06 s for the plain one (`bench/smoothed-default-speed.md`).
#'
#' @section Heavy tails at extreme contents:
#' Where few observations lie outside the interval, the bootstrap sees
#' little of the tails that decide its coverage, and on heavy-tailed data the
#' calibration falls short. By default (`fallback = "auto"`) a two-sided
#' interval on the default bootstrap is therefore replaced by the classical
#' interval when fewer than 10.5 observations are expected outside it
#' (\eqn{n(1 - content) < 10.5}: n below 105 at content 0.9, 210 at 0.95,
#' 1050 at 0.99) and the larger of the two tails' index estimates of
#' [tail_diagnostic()] is above \eqn{0.9 / \sqrt{k}}, k the number of
#' exceedances each tail fit rests on (15% of n, at least 10): 0.28 from n =
#' 30 to 66, 0.23 at n = 100, 0.12 at n = 400, 0.07 at n = 1000. The
#' estimate's spread falls as \eqn{1 / \sqrt{k}}, and so does the threshold.
#' The result says so (`fallback`, `fallback_reason`, and a line of the
#' printout), keeps the calibrated interval as `calibrated_interval`, and
#' does not warn.
#'
#' The thresholds were chosen on two runs of the tails study's 64 tolerance
#' cells on different data sets (400 replications each, conf 0.9;
#' `bench/tails-rule-scaled.md` in the package sources): the rule of a grid
#' with no cell more than two standard errors below 0.9 in either run and
#' the shortest intervals. On a third run, on data sets no rule was chosen
#' on, the smoothed bootstrap alone was low in 7 cells (t2 data, t3 data at
#' contents 0.95 and 0.99, rounded data at n = 100 and content 0.95) and the
#' default with the rule in none; t3 data at content 0.99 covered 0.900 ±
#' 0.015 at n = 388 and 400. The rule shipped before, a fixed threshold of
#' 0.25, left t3 data at content 0.99 low in that run and the one before
#' (0.868 and 0.865). The price is length: the mean ratio of median lengths
#' to the classical interval's went from 0.90 to 0.95 in the third run, and
#' the rule replaced 25% of the intervals (in the cells within its reach, 57%
#' to 99% of the t2 samples, 31% to 79% of the lognormal ones, at most 10%
#' of the normal ones). `fallback = "none"` keeps the calibrated interval.
#'
#' The same rule applies to a one-sided limit on the default bootstrap,
#' with the limit's own tail: the classical limit when fewer than 10.5
#' observations are expected beyond it (again \eqn{n(1 - content) < 10.5})
#' and that tail's index estimate is above \eqn{0.9 / \sqrt{k}}. Upper
#' limits at confidence 0.95 on normal, exponential, lognormal, rounded, t3
#' and t2 data (n = 60 and 200 at content 0.95, n = 400 at 0.99; 400
#' replications per cell, `bench/one-sided-rule.md` and
#' `bench/one-sided-rule-scaled.md`) were more than two standard errors
#' below 0.95 in 3 and 5 of the 18 cells in two runs without the rule and
#' in 1 and 1 with it: rounded data at n = 400 and content 0.99 (0.795 and
#' 0.782), which the rule does not reach and the move below mends.
#' On a third run's data sets the default with the former fixed threshold
#' (0.25) was low in 2 cells (t3 and t2 data at n = 400 and content 0.99:
#' 0.920 and 0.905), the present default in none (0.935 and 0.948).
#'
#' On tied data a one-sided limit the rule leaves is moved outward to the
#' nearest observed value (`fallback` is then `"observed"`, and the
#' printout says so): on a discrete population the content changes only at
#' its support points, so a limit just short of the true quantile misses
#' it by a whole step. On the rounded cells above it covered 0.995 and
#' 0.983 moved (`bench/one-sided-ties.md`), as the classical limit did,
#' and at the classical limit's median distance; data without ties are
#' left as they are.
#'
#' @inheritParams calibrate_quantile
#' @param side `"two.sided"` (default), `"upper"` or `"lower"`: see
#'   "One-sided limits".
#' @param bootstrap As for [calibrate_quantile()]; `NULL` (default) is
#'   `"smoothed"` with the exact method and at most 2000 observations, and
#'   `"plain"` otherwise (see "The default bootstrap").
#' @param fallback `"auto"` (default): for an interval or a one-sided limit
#'   on the default bootstrap (exact method), the classical one where the
#'   studies showed the calibration falls short, heavy tails with few
#'   observations outside the interval (see "Heavy tails at extreme
#'   contents"), labelled as such; the classical one too wherever the
#'   calibration cannot reach its level (see [calibrate_quantile()]); and
#'   otherwise as `"none"`. `"none"`
#'   returns the calibrated interval, with a warning recommending the
#'   classical one when [tail_diagnostic()] fires; `"classical"` returns
#'   the classical interval whenever the diagnostic fires.
#' @param content Share of the population the interval should hold, a single
#'   number in (0, 1).
#' @param conf Confidence that the interval holds the share `content`.
#' @return An object of class `pelmark_calibration` (see
#'   [pelmark_calibration]).
#' @seealso [calibrate_quantile()], [calibrate_pair()],
#'   [coverage_tolerance()].
#' @examples
#' set.seed(2)
#' x <- rnorm(60, mean = 100, sd = 15)
#' tol_fit <- calibrate_tolerance(x, content = 0.9, conf = 0.9)
#' tol_fit
#' confint(tol_fit)
#' # counts: limits stay within the support [0, Inf)
#' counts <- rpois(100, 3)
#' small <- exact_control(B = 200, n_outer = 20, n_inner = 100)
#' calibrate_tolerance(counts, content = 0.9, lower = 0, control = small)
#' # an upper limit only
#' calibrate_tolerance(x, content = 0.9, conf = 0.9, side = "upper",
#'                     control = small)
#' @export
calibrate_tolerance <- function(x, content = 0.9, conf = 0.95,
                                side = c("two.sided", "upper", "lower"),
                                lower = -Inf, upper = Inf, na.rm = FALSE,
                                method = c("exact", "mcmc"),
                                bootstrap = NULL,
                                fallback = c("auto", "none", "classical"),
                                control = NULL, ...) {
  call <- match.call()
  check_no_dots(match.call(expand.dots = FALSE)$..., names(sys.call()),
                "calibrate_tolerance", method)
  na <- check_missing(x, na.rm)
  x <- check_data(na$x)
  content <- check_unit(content, "content")
  conf <- check_unit(conf, "conf")
  method <- check_method(method)
  side <- check_side(side)
  support <- check_support(lower, upper, x)
  check_mcmc_scope(method, side, support)
  control <- check_control(control, method)
  default_bootstrap <- is.null(bootstrap)
  if (default_bootstrap) {
    bootstrap <- tolerance_bootstrap_default(method, length(x))
  }
  bootstrap <- check_bootstrap(bootstrap, method, side, support)
  fallback <- check_fallback(fallback, c("auto", "none", "classical"))
  # the tolerance rule was chosen on the default bootstrap; it holds for
  # one-sided limits too
  by_rule <- rule_applies(fallback, method, default_bootstrap)
  shortfall <- fallback != "none"
  if (fallback == "auto") fallback <- "none"
  check_size(x, "tolerance", NULL, content, conf, side)
  if (method == "exact") {
    return(diagnose_fit(calibrate_exact(
      x, call, "tolerance", exact_levels("tolerance", NULL, content, side),
      content, conf, exact_run(control, bootstrap), control$correct, side,
      support, na$n_na), fallback, by_rule, shortfall))
  }

  tuning <- recursion_tuning(control, "tolerance")
  proposal_sd <- control$proposal_sd
  std <- standardize(x)
  z <- std$z
  alpha <- 1 - conf
  tau <- content_levels(content)
  if (is.null(proposal_sd)) proposal_sd <- default_proposal_sd(z, tau)
  start <- recursion_start(tuning, std, "tolerance", tau, conf, default = 4)
  eta_init_std <- start$eta_init_std
  tuning$gain <- start$gain
  trace <- run_recursion(std, tuning$verbose, function(verbose) {
    calibrate_content_trace_cpp(z, tau[1L], tau[2L], alpha, eta_init_std,
                                tuning$B, tuning$max_iter, tuning$tol,
                                tuning$gain, tuning$decay, proposal_sd,
                                tuning$n_samples, tuning$burn_in, verbose)
  })
  path <- recursion_path(trace)

  draws <- sample_joint_cpp(z, tau[1L], tau[2L], path$eta_std,
                            tuning$n_draws, tuning$burn_in, proposal_sd)
  limits <- pair_interval(draws, conf)
  interval <- to_data_scale(limits, std)

  fit <- new_pelmark_calibration(
    model = "tolerance", call = call, path = path, std = std,
    draws = pair_matrix(to_data_scale(draws, std)),
    interval = interval, reference = NULL,
    sample_share = mean(x >= interval[1L] & x <= interval[2L]),
    tau = tau, content = content, conf = conf, n = length(x), x = x,
    settings = calibration_settings(tuning, eta_init_std, std,
                                    list(proposal_sd = proposal_sd,
                                         acceptance = acceptance_rate(draws))),
    n_na = na$n_na
  )
  warn_calibration(fit, "calibrate_tolerance")
  diagnose_fit(fit, fallback)
}

#' Calibrate a simultaneous interval for a pair of quantiles
#'
#' Finds the learning rate `eta` at which the simultaneous interval built
#' from the joint Gibbs posterior of the `tau[1]`- and `tau[2]`-quantiles
#' contains both quantiles with bootstrap frequency `conf`, then reports that
#' interval at the calibrated `eta`.
#'
#' The exact method (default) and its level correction are those of
#' [calibrate_quantile()] and [calibrate_tolerance()]; the reference pair
#' the resamples' intervals are scored against is the pair of exact
#' posterior medians of the two quantiles at learning rate 1 (returned as
#' `reference`), each outer resample's own in the level correction.
#'
#' With `method = "mcmc"`, a pilot chain on the full data at learning rate 1 (standardized scale;
#' 500 burn-in and 2000 kept Metropolis draws) fixes the reference pair, the
#' posterior medians of the two quantiles (returned as `reference`). On each
#' bootstrap resample the interval of [compute_two_sided_interval()] counts
#' as covering when its lower limit is at or below the reference lower
#' quantile and its upper limit at or above the reference upper quantile.
#' The recursion, its stopping rule and the final run are those of
#' [calibrate_quantile()].
#'
#' @inheritParams calibrate_tolerance
#' @param bootstrap As for [calibrate_quantile()] (default `"plain"`).
#' @param fallback `"auto"` (default): the classical interval, labelled as
#'   such, wherever the calibration cannot reach its level (see
#'   [calibrate_quantile()]), and otherwise as `"none"`; `"none"` and
#'   `"classical"` as for [calibrate_quantile()].
#' @param tau Two increasing quantile levels in (0, 1).
#' @param conf Target coverage of the interval.
#' @return An object of class `pelmark_calibration` (see
#'   [pelmark_calibration]).
#' @seealso [calibrate_quantile()], [calibrate_tolerance()],
#'   [coverage_pair()].
#' @examples
#' set.seed(3)
#' x <- rgamma(60, shape = 3)
#' pair_fit <- calibrate_pair(x, tau = c(0.25, 0.75), conf = 0.9)
#' pair_fit
#' @export
calibrate_pair <- function(x, tau = c(0.25, 0.75), conf = 0.95,
                           lower = -Inf, upper = Inf, na.rm = FALSE,
                           method = c("exact", "mcmc"), bootstrap = "plain",
                           fallback = c("auto", "none", "classical"),
                           control = NULL, ...) {
  call <- match.call()
  check_no_dots(match.call(expand.dots = FALSE)$..., names(sys.call()),
                "calibrate_pair", method)
  na <- check_missing(x, na.rm)
  x <- check_data(na$x)
  tau <- check_level_pair(tau, "tau")
  conf <- check_unit(conf, "conf")
  method <- check_method(method)
  support <- check_support(lower, upper, x)
  check_mcmc_scope(method, "two.sided", support)
  control <- check_control(control, method)
  bootstrap <- check_bootstrap(bootstrap, method, "two.sided", support)
  fallback <- check_fallback(fallback, c("auto", "none", "classical"))
  shortfall <- fallback != "none"
  if (fallback == "auto") fallback <- "none"
  check_size(x, "pair", tau, NULL, conf)
  if (method == "exact") {
    return(diagnose_fit(calibrate_exact(x, call, "pair", tau, NULL, conf,
                                        exact_run(control, bootstrap),
                                        control$correct, "two.sided",
                                        support, na$n_na), fallback, FALSE,
                       shortfall))
  }

  tuning <- recursion_tuning(control, "pair")
  proposal_sd <- control$proposal_sd
  std <- standardize(x)
  z <- std$z
  alpha <- 1 - conf
  if (is.null(proposal_sd)) proposal_sd <- default_proposal_sd(z, tau)
  start <- recursion_start(tuning, std, "pair", tau, conf)
  eta_init_std <- start$eta_init_std
  tuning$gain <- start$gain
  trace <- run_recursion(std, tuning$verbose, function(verbose) {
    calibrate_pair_trace_cpp(z, tau[1L], tau[2L], alpha, eta_init_std,
                             tuning$B, tuning$max_iter, tuning$tol,
                             tuning$gain, tuning$decay, proposal_sd,
                             tuning$n_samples, tuning$burn_in, verbose)
  })
  path <- recursion_path(trace)

  draws <- sample_joint_quantile_cpp(z, tau[1L], tau[2L], path$eta_std,
                                     tuning$n_draws, tuning$burn_in,
                                     proposal_sd)
  limits <- pair_interval(draws, conf)

  fit <- new_pelmark_calibration(
    model = "pair", call = call, path = path, std = std,
    draws = pair_matrix(to_data_scale(draws, std)),
    interval = to_data_scale(limits, std),
    reference = to_data_scale(trace$theta_hat_vec, std),
    sample_share = NULL, tau = tau, content = NULL, conf = conf,
    n = length(x), x = x,
    settings = calibration_settings(tuning, eta_init_std, std,
                                    list(proposal_sd = proposal_sd,
                                         acceptance = acceptance_rate(draws))),
    n_na = na$n_na
  )
  warn_calibration(fit, "calibrate_pair")
  diagnose_fit(fit, fallback)
}

# The settings an exact calibration runs with: the control's counts, whether
# large samples are binned by rank, the size of the sample the level
# correction runs on, and the bootstrap. A control saved before a setting
# existed runs with that setting's default.
exact_run <- function(control, bootstrap) {
  fields <- c("B", "n_outer", "n_inner", "n_draws", "verbose", "rank_bins",
              "correction_size")
  settings <- unclass(control)
  missing <- setdiff(fields, names(settings))
  if (length(missing)) settings[missing] <- unclass(exact_control())[missing]
  c(settings[fields], list(bootstrap = bootstrap))
}

# The recursion's settings for one model: the control's, with the chains'
# lengths the model's defaults where the control leaves them NULL (short
# chains for the slice sampler of one quantile, longer ones for the
# Metropolis sampler of two), checked together.
recursion_tuning <- function(control, model) {
  one <- model == "quantile"
  n_samples <- control$n_samples
  if (is.null(n_samples)) n_samples <- if (one) 500L else 1000L
  burn_in <- control$burn_in
  if (is.null(burn_in)) burn_in <- if (one) 100L else 300L
  check_recursion(control$B, control$max_iter, control$min_step,
                  control$gain, control$decay, control$eta_init, n_samples,
                  burn_in, control$n_draws, control$verbose)
}

# The settings a calibration reports: those of the recursion and its chains,
# the starting learning rate on the data scale, then the sampler's.
calibration_settings <- function(tuning, eta_init_std, std, sampler) {
  c(tuning[c("B", "max_iter", "tol", "gain", "decay", "n_samples", "burn_in",
             "n_draws")],
    list(eta_init = eta_init_std / std$scale), sampler)
}

# Warns when the recursion ended where its interval cannot be trusted: at
# the floor of the learning rate, or at max_iter without converging. `fun`
# names the calibration in the messages.
warn_calibration <- function(fit, fun) {
  if (fit$eta_std <= 1e-4) {
    # The recursion replaces a learning rate at or below 0 by 0.0001; ending
    # there means the coverage stayed below the target even for an almost
    # flat posterior, typically because short chains cannot explore such a
    # posterior. The interval is then meaningless.
    warning(sprintf(paste0(
      "%s() ended at the smallest learning rate the recursion allows ",
      "(0.0001 on the standardized scale): the coverage stayed below the ",
      "target. Start higher, lower the gain, or lengthen the chains ",
      "(`eta_init`, `gain`, `n_samples`, `burn_in` of recursion_control())."),
      fun), call. = FALSE)
  }
  if (!fit$converged) {
    k <- fit$iterations
    history <- fit$eta_history_std
    change <- if (k >= 1L) abs(history[k + 1L] - history[k]) else NA_real_
    settings <- fit$settings
    conf <- fit$conf
    hint <- if (!isTRUE(all.equal(settings$B * conf,
                                  round(settings$B * conf)))) {
      sprintf(paste0(" With B = %d no coverage equals conf = %s exactly; ",
                     "a B with B * conf whole lets the recursion stop ",
                     "sooner."), settings$B, format(conf))
    } else ""
    warning(sprintf(paste0(
      "%s() did not converge: it stopped at max_iter = %d while eta ",
      "(standardized scale) still moved by %s >= min_step = %s. The result ",
      "holds the last eta; increase `max_iter` (or `B` for a steadier ",
      "coverage) in recursion_control() and see plot() of the result.%s"),
      fun, settings$max_iter, format(change, digits = 3),
      format(settings$tol), hint), call. = FALSE)
  }
  invisible(fit)
}

# The starting learning rate on the standardized scale: the user's value
# (data scale) times s, or the default for the model.
initial_eta <- function(eta_init, std, default = 1) {
  if (is.null(eta_init)) default else eta_init * std$scale
}
