# The default's decisions, in one place. Each calibration at its defaults
# (method "exact", correct = TRUE, fallback "auto") decides, in this order:
#
# | decision                          | what the default does                                  | supported by |
# |-----------------------------------|--------------------------------------------------------|--------------|
# | discrete data                     | data on a lattice with ties are calibrated on a copy    | bench/every-data-study.md |
# |                                   | spread over their lattice cells; limits go to the       |              |
# |                                   | nearest lattice points (data_lattice(), R/discrete.R)   |              |
# | declared support                  | the calibration runs on the whole line and its limits   | bench/every-data-study.md |
# |                                   | and draws are clamped to [lower, upper]                 |              |
# |                                   | (support_limits(), R/calibrate_exact.R)                 |              |
# | bootstrap                         | tolerance intervals and limits: smoothed up to n = 2000 | bench/tails-study-400.md, bench/one-sided-smoothed.md |
# |                                   | (tolerance_bootstrap_default()); quantiles, pairs: plain |              |
# | level                             | the iterated bootstrap's working level                  | bench/correction-design.md, bench/levels-study.md |
# | the level cannot be reached       | the classical interval (calibration_shortfall())        | bench/every-data-study.md |
# | heavy tails at extreme contents   | the classical interval (tolerance_rule)                 | bench/tails-rule-scaled.md |
# | a quantile heavily tied, no lattice| the classical interval (quantile_rule)                  | bench/quantile-ties-rule.md |
# | a quantile interval or bound      | each limit reaches at least the interpolated order      | bench/modes-mixture.md, bench/rank-bounds.md, |
# |                                   | statistic leaving (1 - conf) / 2 of a Binomial(n, tau)  | bench/lattice-bounds.md, |
# |                                   | count beyond it (a bound: 1 - conf), and at most the    | bench/one-sided-bounds.md |
# |                                   | classical interval's or bound's                         |              |
# |                                   | (apply_rank_bounds(), R/rank_bounds.R); on a lattice     |              |
# |                                   | the floor moved to lattice points                       |              |
# | a one-sided limit on tied data,   | moved to the nearest observed value beyond it           | bench/one-sided-ties.md, bench/one-sided-quantile-ties.md |
# |   no lattice                      | (limit_to_observed())                                   |              |
# | the run-time diagnostic           | no warning; kept as `diagnostic`, and the classical     | bench/warnings-hit-rates.md, bench/tails-diagnostic-400.md |
# |                                   | interval with fallback = "classical"                    |              |
# |                                   | (diagnostic_thresholds)                                 |              |
# | Monte Carlo error                 | estimated for each limit (mc_limit_sd()); print says    | bench/mc-error.md |
# |                                   | when it exceeds mc_steady_share of the length           |              |
#
# The studies are scripts and results in bench/ of the package sources.

# The bootstrap calibrate_tolerance() uses when none is given: the smoothed
# one with the exact method and at most smoothed_default_max_n
# observations, the plain one otherwise ("mcmc", larger samples). A
# declared support does not matter: the calibration runs on the whole line
# and the support is applied to its limits. The plain bootstrap cannot place a
# resample's target beyond the sample's few most extreme values, and
# undercovers there: two-sided intervals in 28 of the 64 cells of
# bench/tails-study-400.md (n = 38 to 400) against 8 for the smoothed one,
# one-sided limits at n = 60 in bench/one-sided-smoothed.md. A smoothed
# resample costs n uniforms, n normals and a sort, where a plain one is n
# uniforms tallied over the sorted data; the studies reach n = 400 only.
tolerance_bootstrap_default <- function(method, n) {
  if (identical(method, "exact") &&
      n <= variant_defaults$smoothed_default_max_n) "smoothed" else "plain"
}

# The default's rule for tolerance intervals: the classical interval where
# fewer than `reach_below` observations are expected outside the interval
# (n (1 - content)) and a tail looks heavy, its tail index estimate above
# `xi_scale` / sqrt(k), k the number of exceedances the tail fit rests on
# (tail_count(n): 10 from n = 30 to 66, 60 at n = 400). The estimate's spread
# falls as 1 / sqrt(k), so the threshold does too: 0.28 at n = 60, 0.12
# at n = 400, where a fixed 0.25 left 40% of the t3 samples to a
# calibration that fell short at content 0.99. In the tails study (400
# replications per cell, conf 0.9) the calibration on the smoothed
# bootstrap covered more than 2 SE below conf in 7 of 64 cells, all of them
# t2 or t3 data or rounded data at such reaches. The thresholds were chosen
# on that study's replications and on a second set of data sets: the rule
# of a grid with no such cell in either and the shortest intervals, scored
# on a third (bench/tails-rule.R; bench/tails-rule-scaled.md, and
# bench/tails-rule.md for the fixed thresholds shipped before).
tolerance_rule <- list(reach_below = 10.5, xi_scale = 0.9)

# The tail index above which the tolerance rule calls a tail heavy, for a
# sample of n.
tolerance_rule_xi <- function(n) {
  tolerance_rule$xi_scale / sqrt(tail_count(n))
}

# The default's rule for two-sided quantile intervals: the classical
# interval when at least `ties_min` observations equal the sample quantile
# x_(ceiling(n tau)). On data this tied the bootstrap world is a handful of
# values: in the tails study the calibrated interval on rounded data (step
# 0.5) covered the 0.9-quantile 0.850 ± 0.018 at n = 100, at 1.36 times the
# classical interval's length. ties_min was chosen on that study's
# replications (bench/quantile-ties-rule.R, bench/quantile-ties-rule.md,
# which also scores it on new data sets). Continuous data have no ties.
quantile_rule <- list(ties_min = 8)

# Whether fallback "auto" applies a default's rule: to intervals and
# one-sided bounds of the exact method on the bootstrap the rule was chosen
# on. On one-sided bounds the rules did better than none: tolerance limits
# were more than 2 SE below 0.95 in 1 and 2 of 18 cells of two runs of
# bench/one-sided-rule.R with the rule, 3 and 5 without it; quantile
# bounds on rounded data in bench/one-sided-quantile-ties.md.
rule_applies <- function(fallback, method, on_rule_bootstrap) {
  identical(fallback, "auto") && identical(method, "exact") &&
    isTRUE(on_rule_bootstrap)
}

# The thresholds of the decision, set on the tails study for the default
# calibrations (bench/tails-diagnostic.R, bench/tails-diagnostic-400.md).
diagnostic_thresholds <- list(xi_max = 0.65, skew_max = Inf, weight_max = Inf,
                              beyond_min = -Inf, reach_max = 2.5)


# The share of a two-sided interval's length that the Monte Carlo error of
# a limit may reach before print() says that the limits move with the seed
# more than they should. At the default resamples, the rivers median's upper
# limit moves by 8% of the length over seeds, the tolerance interval's by
# 2% (bench/mc-error.md); more resamples (exact_control()) steady it.
mc_steady_share <- 0.02
