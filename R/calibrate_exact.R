# The exact method of the three calibrations: thresholds of the learning
# rate on fixed resamples with the exact posteriors, and the iterated
# bootstrap correction of the level. Everything here works on the
# standardized data z (see standardize.R).
#
# Random numbers, in order: the B resamples of z (drawn by the threshold
# routine), then, with the correction, for each outer resample its n
# uniforms followed by the inner resamples drawn from it (by the correction
# routine; from exact_lazy_min_size values on, both drawn on demand by
# binomial splits of their counts); then the final draws. The B resamples of the data come first, so that the corrected and
# the uncorrected calibration share them (and their thresholds) under one
# seed.

# Default numbers of resamples of the exact method: the data's, and the
# outer and inner ones of the level correction.
exact_defaults <- list(B = 1000L, n_outer = 100L, n_inner = 200L)

# The levels whose posterior the model is about: tau, or the two levels of
# a tolerance interval, or the one level of a one-sided tolerance limit
# (content p: the p-quantile for an upper limit, the (1 - p)-quantile for a
# lower one).
exact_levels <- function(model, tau, content, side = "two.sided") {
  if (model != "tolerance") {
    return(tau)
  }
  switch(side, two.sided = content_levels(content), upper = content,
         lower = 1 - content)
}

# One-sided limits score one quantile's posterior, whatever the model: a
# one-sided tolerance limit is the bound of the quantile at its level.
exact_one_level <- function(model, side) {
  model == "quantile" || side != "two.sided"
}

# The side as the threshold routine of one quantile takes it.
side_code <- function(side) {
  match(side, c("two.sided", "upper", "lower")) - 1L
}

# The order statistic a one-sided tolerance limit must reach on the
# population `z` (the sample, or an outer resample) to hold a share p of it:
# x_(k) for an upper limit, x_(n + 1 - k) for a lower one, k the smallest
# count with k / n >= p (the comparison the two-sided content score makes).
content_order_target <- function(z, level, side) {
  n <- length(z)
  p <- if (side == "upper") level else 1 - level
  k <- required_count(p, n)
  s <- sort(z)
  if (side == "upper") s[k] else s[n + 1L - k]
}

# What the interval of a resample drawn from the population `z` is scored
# against: the exact posterior median at eta = 1 of the population's
# quantile (the counterpart of the mcmc method's pilot chain), both
# marginals' for a pair, and nothing for a tolerance interval (there the
# population itself is the reference: the interval must hold a share
# `content` of it).
# A one-sided tolerance limit is scored against the population's order
# statistic (content_order_target()). `support` is the posterior's support
# on the scale of z.
exact_score_target <- function(z, model, levels, side = "two.sided",
                               support = c(-Inf, Inf)) {
  if (model == "tolerance" && side != "two.sided") {
    return(content_order_target(z, levels, side))
  }
  switch(model,
    quantile = exact_quantile_cpp(z, numeric(), levels, 1, 0.5, 0L, support),
    pair = exact_pair_target(z, levels, support),
    tolerance = NULL
  )
}

# Whether the covering sets are searched by the scan (see R/exact.R). A
# bounded support changes where the posterior goes as eta -> 0 (towards the
# unbounded side, or uniform on a bounded support), so covering sets need
# not reach down to 0 and are always scanned. On the whole line every set
# is searched from its upper end alone, taken as (0, eta_b]: at extreme
# levels (exact_sets_from_zero() FALSE) a set starts above 0, but the lower
# ends lie far below the calibrated eta (11 times or more on the 9,000
# data sets of bench/upper-ends.md, which exact_calibration_run() checks
# below the size of resamples drawn on demand), so the calibration does
# not read them, and a scan of the whole grid, which finds them, costs ten
# to forty times as much.
exact_uses_scan <- function(model, levels, conf, side = "two.sided",
                            support = c(-Inf, Inf)) {
  any(is.finite(support))
}

# Whether every covering set reaches down to eta = 0 (one quantile's or a
# one-sided limit's sets start above 0 at extreme levels; see
# exact_quantile_monotone()).
exact_sets_from_zero <- function(model, levels, conf, side = "two.sided") {
  !exact_one_level(model, side) ||
    exact_quantile_monotone(levels, conf, side)
}

# The largest factor by which the bracketing of an upper end steps down
# (0: no limit, the steps double). A set that starts above 0 could be
# jumped over by doubled steps from above its upper end to below its lower
# end; steps of one scan step at most miss only a set that the scan's grid
# would miss too.
exact_descent_step <- function(model, levels, conf, side = "two.sided",
                               scan = FALSE) {
  if (scan || exact_sets_from_zero(model, levels, conf, side)) 0 else
    exact_grid_defaults$scan_step
}

# The covering sets of B resamples of `z`, drawn by the threshold routine
# of the model, against `target` at credible level `conf`. With `keep` > 0
# only the `keep` smallest thresholds are found; the others are lower
# bounds (`bound`), at least the keep-th smallest (see smallest_needed()).
exact_thresholds <- function(z, model, levels, conf, B, target, scan,
                             side = "two.sided", support = c(-Inf, Inf),
                             keep = 0L) {
  grid <- exact_grid_defaults
  step <- if (scan) grid$scan_step else grid$bracket_step
  if (exact_one_level(model, side)) {
    return(exact_thresholds_quantile_cpp(
      z, levels, conf, B, target, grid$eta_range, step, numeric(), scan,
      side_code(side), support, keep,
      exact_descent_step(model, levels, conf, side, scan)))
  }
  switch(model,
    pair = exact_thresholds_pair_cpp(z, levels[1L], levels[2L], conf, B,
                                     target, grid$eta_range, step,
                                     numeric(), scan, support, keep),
    tolerance = exact_thresholds_content_cpp(z, levels[1L], levels[2L], conf,
                                             B, grid$eta_range, step,
                                             numeric(), scan, support, keep)
  )
}

# How many of B thresholds a calibration at any working level from `conf`
# up reads: the calibrated eta at conf' is the (B - k + 1)-th smallest
# threshold, k = required_count(conf', B), so the smallest
# B - required_count(conf, B) + 1 suffice. The rest need only be known to
# lie above them, which costs one evaluation of the score per resample
# instead of a search.
smallest_needed <- function(conf, B) {
  as.integer(max(B - required_count(conf, B) + 1L, 0L))
}

# Smallest count k of B resamples whose share k / B reaches `share` (the
# comparison the threshold routines make).
required_count <- function(share, B) {
  k <- max(0, ceiling(share * B) - 1)
  while (k <= B && k / B < share) k <- k + 1
  k
}

# For each count k in `need`, the largest eta held by at least k of the
# covering sets (closed intervals `lower`..`upper`, one or more per
# resample; a data frame or a list of the two vectors); NA when no eta is.
# Read from above, the number of sets holding eta can rise only at an upper
# end, so the answer is an upper end: the first at which the running
# maximum of the count reaches k.
eta_with_count <- function(sets, need) {
  value <- c(sets$upper, sets$lower)
  n_sets <- length(sets$upper)
  step <- c(rep(1L, n_sets), rep(-1L, n_sets))
  # descending value; at equal values the additions first
  o <- order(-value, -step)
  value <- value[o]
  count <- cumsum(step[o])
  # the count at a value is the one after its last addition
  best <- cummax(count)
  i <- findInterval(need - 0.5, best) + 1L
  out <- rep(NA_real_, length(need))
  ok <- i <= length(value)
  out[ok] <- value[i[ok]]
  out
}

# Number of covering sets holding each eta.
sets_holding <- function(sets, eta) {
  vapply(eta, function(e) sum(sets$lower <= e & e <= sets$upper), 0)
}

# For each of `n_outer` resamples of z and each count k of its `n_inner`
# inner resamples from the one conf needs up to n_inner, whether the outer
# resample's calibrated eta at k lies in its covering set against z's
# target: list(counts = the k, covered = an n_outer x length(counts)
# logical matrix). One compiled routine per model (src/level_correction.cpp)
# draws the outer resamples and their inner ones.
correction_covered <- function(z, model, levels, conf, target, scan, n_outer,
                               n_inner, side = "two.sided",
                               support = c(-Inf, Inf)) {
  grid <- exact_grid_defaults
  step <- if (scan) grid$scan_step else grid$bracket_step
  if (exact_one_level(model, side)) {
    # a one-sided tolerance limit scores the inner resamples against their
    # outer resample's order statistic holding the content
    share <- if (model == "tolerance") {
      if (side == "upper") levels else 1 - levels
    } else 0
    return(exact_correction_quantile_cpp(
      z, levels, conf, target, grid$eta_range, step, scan, n_outer, n_inner,
      side_code(side), support, share,
      exact_descent_step(model, levels, conf, side, scan)))
  }
  switch(model,
    pair = exact_correction_pair_cpp(z, levels[1L], levels[2L], conf, target,
                                     grid$eta_range, step, scan, n_outer,
                                     n_inner, support),
    tolerance = exact_correction_content_cpp(z, levels[1L], levels[2L], conf,
                                             grid$eta_range, step, scan,
                                             n_outer, n_inner, support)
  )
}

# The level correction by the iterated bootstrap, with the credible level
# held at `conf`: each of `n_outer` resamples of z plays the population; its
# own `n_inner` resamples give thresholds, and the working level conf' sets
# the share of them that must cover (the calibrated eta of the outer
# resample at conf' is the largest eta held by that share of the inner
# covering sets). The outer resample's interval at that eta covers the
# population's target (z's) exactly when the eta lies in the outer
# resample's covering set against z's target. conf' is the smallest share
# k / n_inner (k >= the count conf needs) at which a share `conf` of the
# outer resamples covers; every k is tried, so there is no grid. When even
# k = n_inner falls short, conf' = 1 and the outer coverage says by how
# much.
correct_level <- function(z, model, levels, conf, target, scan, n_outer,
                          n_inner, side = "two.sided",
                          support = c(-Inf, Inf)) {
  res <- correction_covered(z, model, levels, conf, target, scan, n_outer,
                            n_inner, side, support)
  ks <- res$counts
  share <- colSums(res$covered) / n_outer
  hit <- which(share >= conf)
  j <- if (length(hit)) hit[1L] else length(ks)
  list(conf_work = ks[j] / n_inner, outer_coverage = share[j],
       outer_curve = data.frame(conf_work = ks / n_inner, coverage = share),
       reached = length(hit) > 0L, n_outer = n_outer, n_inner = n_inner,
       size = length(z), counts = ks, covered = res$covered)
}

# The level correction of a large sample on `size` of its order statistics
# spread evenly over it (thinned_by_rank()), binned by rank (`binned`) as a
# calibration of that size would be (exact_bin_width()), against that
# sample's own target (calibration_data()).
thin_correction <- function(z_sorted, model, levels, conf, scan, n_outer,
                            n_inner, side, size, binned) {
  z_thin <- thinned_by_rank(z_sorted, size)
  k <- if (binned) exact_bin_width(length(z_thin), model, levels) else 1L
  data <- calibration_data(z_thin, z_thin, model, levels, side, k)
  correct_level(data$z, model, levels, conf, data$target, scan, n_outer,
                n_inner, side)
}

# Sorting. The routines that read only the data's distinct values and
# their counts (the target, the interval, the draws) sort what they are
# given, unless it is sorted already: they get one sorted copy, z_sorted,
# made once per calibration. The threshold and correction routines read the
# data's order only where they draw resamples by element (one uniform per
# element, below exact_lazy_min_size values); from that size on their
# resamples (the correction's outer and inner ones) are drawn on demand
# from the counts, so they get the sorted copy too (by_counts_copy()).

# The size from which the threshold and correction routines draw
# resamples on demand (exact::kLazyDrawMinSize in the C++ headers).
exact_lazy_min_size <- 20000L

# What the threshold and correction routines are given: the sorted copy
# where their resamples read only counts, else the data in their order.
by_counts_copy <- function(z, z_sorted) {
  if (length(z) >= exact_lazy_min_size) z_sorted else z
}

# Large samples binned by rank. A resample's threshold depends on its
# counts in a window of the posterior, whose spread in ranks at the
# calibrated eta is about sqrt(n tau (1 - tau)) (the sample quantile's
# own): about 500 order statistics for the median of a million values, of
# which the searches read some thousands per resample. Moving each run of k
# consecutive order statistics to its middle one, with k a small fraction
# of that spread, leaves what the thresholds read nearly unchanged and cuts
# the distinct values the resamples draw counts for by k. The bins are
# wide enough to matter only from exact_bin_min_size values on (k = 2 for
# the median at 20,000), where the resamples are drawn from counts.

# The bins' width as a share of the spread: 1/32 of it.
exact_bin_resolution <- 32

# The fewest bins per posterior standard deviation (in ranks, at the
# calibrated eta) that a binned calibration is kept with; below, it is run
# again on the data themselves. Half the resolution: the spread may be
# narrower than sqrt(n tau (1 - tau)) where eta is calibrated larger.
exact_bin_check <- 16

# The size from which quantiles and pairs may be binned.
exact_bin_min_size <- exact_lazy_min_size

# The number k of consecutive order statistics per bin (1: no bins): a
# quantile or a pair on the plain bootstrap from exact_bin_min_size values
# on, with k from the level nearest 0 or 1. A tolerance interval is never
# binned: its posteriors are calibrated to far larger eta, and their
# spread in ranks need not follow sqrt(n tau (1 - tau)) (17 order
# statistics for the upper limit of content 0.9 on a million
# chi-squared(1) values, against 218).
exact_bin_width <- function(n, model, levels) {
  if (model == "tolerance" || n < exact_bin_min_size) return(1L)
  k <- floor(sqrt(n * min(levels * (1 - levels))) / exact_bin_resolution)
  as.integer(max(1, k))
}

# The sorted z binned by rank: each run of k consecutive values (the last
# one shorter) replaced by its middle value, so that the copy keeps n
# values, in increasing order, on about n / k distinct ones. Values tied
# across a run keep their value.
rank_binned <- function(z_sorted, k) {
  n <- length(z_sorted)
  if (k < 2L || n == 0L) return(z_sorted)
  first <- seq.int(1L, n, by = k)
  last <- pmin(first + (k - 1L), n)
  rep.int(z_sorted[(first + last) %/% 2L], last - first + 1L)
}

# The m order statistics of the sorted z spread evenly over it, the
# ceiling((i - 1/2) n / m)-th for i = 1..m: a sample of size m with the
# data's shape, on which the level correction of a larger sample runs
# (its working level no longer changes with n there). All of z when n <= m.
thinned_by_rank <- function(z_sorted, m) {
  n <- length(z_sorted)
  if (!(n > m)) return(z_sorted)
  z_sorted[ceiling((seq_len(m) - 0.5) * (n / m))]
}

# What a calibration's threshold and correction routines read, and the
# target they score against: z binned by rank in runs of k (k > 1), else
# the sorted copy or z in its order (by_counts_copy()).
calibration_data <- function(z, z_sorted, model, levels, side, k) {
  data <- if (k > 1L) rank_binned(z_sorted, k) else by_counts_copy(z, z_sorted)
  list(z = data,
       target = exact_score_target(if (k > 1L) data else z_sorted, model,
                                   levels, side))
}

# Whether the posterior on z at eta spreads over at least exact_bin_check
# bins of k order statistics per standard deviation, in each marginal: the
# distance in ranks between its quantiles at pnorm(-1) and pnorm(1), over
# two.
exact_bins_fine <- function(z_sorted, model, levels, eta_std, k) {
  margins <- if (model == "pair") 1:2 else 0L
  p <- stats::pnorm(c(-1, 1))
  for (m in margins) {
    q <- exact_quantile_cpp(z_sorted, numeric(), levels, eta_std, p, m)
    r <- findInterval(q, z_sorted)
    if ((r[2L] - r[1L]) / 2 < exact_bin_check * k) return(FALSE)
  }
  TRUE
}

# The exact calibration of one model on z, on the whole line: thresholds
# of B resamples, the working level (conf itself, or corrected), the
# calibrated eta (the largest eta held by the share conf' of the covering
# sets), the interval at it and n_draws iid draws of the posterior there. A
# declared support is applied to the limits afterwards (support_limits()).
#
# At extreme levels the sets start above 0 but are searched from their
# upper ends alone (exact_uses_scan()). Below the size of resamples drawn
# on demand, the B resamples are drawn again afterwards and scored at the
# calibrated eta: where fewer of them cover there than the sets taken from
# 0 claim (a lower end above it, which the studies have not met), the
# calibration is run again with the scan, from the same random numbers.
#
# With `rank_bins`, a quantile or a pair on a large sample is calibrated on
# z binned by rank (exact_bin_width(), rank_binned()): the resamples, their
# targets and the correction's are those of the binned copy; the interval
# and the draws are those of z at the calibrated eta. Where the posterior
# there spreads over too few bins (exact_bins_fine()), the calibration is
# run again on z, from the same random numbers. `rank_bin` in the result is
# the k used (1: none).
#
# On more than `correction_size` values the level correction runs on that
# many order statistics spread evenly over z (thinned_by_rank()), binned
# as a calibration of that size would be, against their own target.
exact_calibration_run <- function(z, model, levels, conf, B, correct,
                                  n_outer, n_inner, n_draws,
                                  side = "two.sided", z_sorted = sort(z),
                                  rank_bins = FALSE, correction_size = Inf) {
  scan <- exact_uses_scan(model, levels, conf, side)
  k <- if (rank_bins) exact_bin_width(length(z), model, levels) else 1L
  check <- !scan && !exact_sets_from_zero(model, levels, conf, side) &&
    length(z) < exact_lazy_min_size
  state <- if (check || k > 1L) rng_state()
  repeat {
    data <- calibration_data(z, z_sorted, model, levels, side, k)
    z_counts <- data$z
    target <- data$target
    fit <- exact_thresholds(z_counts, model, levels, conf, B, target, scan,
                            side, keep = smallest_needed(conf, B))
    correction <- NULL
    conf_work <- conf
    if (correct) {
      correction <- if (length(z) > correction_size) {
        thin_correction(z_sorted, model, levels, conf, scan, n_outer,
                        n_inner, side, correction_size, binned = k > 1L)
      } else {
        correct_level(z_counts, model, levels, conf, target, scan, n_outer,
                      n_inner, side)
      }
      conf_work <- correction$conf_work
    }
    # A covering set open to the top of the search (every eta there
    # covers) has upper end Inf; the calibrated eta is then the top itself.
    cal <- calibrated_eta(fit$sets, conf_work, B)
    eta_std <- cal$eta_std
    held <- sets_holding(fit$sets, eta_std)
    if (k > 1L) {
      if (exact_bins_fine(z_sorted, model, levels, eta_std, k)) {
        # the target reported is the data's own
        target <- exact_score_target(z_sorted, model, levels, side)
        break
      }
      assign(".Random.seed", state, envir = globalenv())
      k <- 1L
      next
    }
    if (!check || !(eta_std < exact_grid_defaults$eta_range[2L])) break
    # the count the calibrated eta rests on, and the count of resamples
    # that truly cover there
    need <- if (cal$reached) required_count(conf_work, B) else held
    truly <- with_rng_state(state, exact_coverage_quantile_cpp(
      z_counts, levels, conf, B, target, eta_std, side_code(side)))
    if (truly >= need) {
      held <- truly
      break
    }
    assign(".Random.seed", state, envir = globalenv())
    scan <- TRUE
    check <- FALSE
  }
  limits <- exact_limits(z_sorted, levels, eta_std, conf, side,
                         c(-Inf, Inf))
  draws <- exact_draws_cpp(z_sorted, numeric(), levels, eta_std, n_draws,
                           c(-Inf, Inf))
  list(eta_std = eta_std, coverage = held / B,
       reached = cal$reached, best_share = cal$best_share,
       thresholds = fit$eta_b, threshold_bound = fit$bound, sets = fit$sets,
       irregular = fit$irregular, scan = scan, target = target,
       conf_work = conf_work,
       correction = correction, limits = unname(limits[1:2]),
       draws = draws, rank_bin = k)
}

# R's random-number state, made first where there is none yet (by one
# uniform), so that what follows can be drawn again from it.
rng_state <- function() {
  env <- globalenv()
  if (!exists(".Random.seed", envir = env, inherits = FALSE)) stats::runif(1L)
  get(".Random.seed", envir = env, inherits = FALSE)
}

# Evaluates `expr` from the random-number state `state`, and leaves the
# caller's state as it was.
with_rng_state <- function(state, expr) {
  env <- globalenv()
  now <- get(".Random.seed", envir = env, inherits = FALSE)
  on.exit(assign(".Random.seed", now, envir = env))
  assign(".Random.seed", state, envir = env)
  expr
}

# The exact interval at eta, c(lower, upper): the equal-tailed or
# simultaneous interval, or a one-sided bound, (lower end of the support,
# F^{-1}(conf)] for an upper bound and [F^{-1}(1 - conf), upper end) for a
# lower one (exact_limits_at_cpp(), which takes several eta at once).
exact_limits <- function(z, levels, eta_std, conf, side, support) {
  exact_limits_at_cpp(z, levels, eta_std, conf, side_code(side),
                      support)[, 1L]
}

# The exact method of calibrate_quantile(), calibrate_tolerance() and
# calibrate_pair() on checked arguments: `levels` are the posterior's
# quantile levels (tau, or the tolerance interval's two), `run` the checked
# settings (check_exact_run()).
calibrate_exact <- function(x, call, model, levels, content, conf, run,
                            correct, side = "two.sided",
                            support = c(-Inf, Inf), n_na = 0L) {
  # Discrete data are calibrated on a continuous copy, spread over their
  # lattice cells (see R/discrete.R): its uniforms come first.
  x_sorted <- exact_sort_cpp(x)
  lattice <- data_lattice(x, x_sorted)
  y <- if (is.null(lattice)) x else spread_on_lattice(x, lattice)
  std <- if (is.null(lattice)) standardize(x, x_sorted) else standardize(y)
  # z in increasing order; without a lattice, the standardizing map of the
  # sorted data (an increasing map keeps their order, so this is sort(z))
  z_sorted <- if (is.null(lattice)) to_std_scale(x_sorted, std) else
    sort(std$z)
  if (run$verbose) {
    cat(sprintf(paste0("Calibrating on z = (x - %s) / %s with the exact ",
                       "posteriors (B = %d%s)\n"),
                format(std$center, digits = 6), format(std$scale, digits = 6),
                run$B, if (correct) sprintf(
                  ", level corrected on %d x %d resamples", run$n_outer,
                  run$n_inner) else ""))
  }
  # The calibration runs on the whole line; a declared support is applied
  # to its limits and draws afterwards (support_limits()).
  bootstrap <- if (is.null(run$bootstrap)) "plain" else run$bootstrap
  res <- if (bootstrap == "plain") {
    exact_calibration_run(std$z, model, levels, conf, run$B, correct,
                          run$n_outer, run$n_inner, run$n_draws, side,
                          z_sorted, rank_bins = run$rank_bins,
                          correction_size = run$correction_size)
  } else {
    variant_calibration_run(std$z, model, levels, conf, run$B, correct,
                            run$n_outer, run$n_inner, run$n_draws, bootstrap,
                            side)
  }
  interval <- support_limits(to_data_scale(res$limits, std), support,
                             lattice)
  draws <- support_draws(to_data_scale(res$draws, std), support, lattice)
  target <- if (is.null(res$target)) NULL else to_data_scale(res$target, std)
  exact <- list(
    coverage = res$coverage, conf_work = res$conf_work,
    outer_coverage = if (correct) res$correction$outer_coverage else NULL,
    correction = res$correction,
    thresholds_std = res$thresholds, threshold_bound = res$threshold_bound,
    sets = res$sets,
    irregular = res$irregular, scan = res$scan, target = target,
    bootstrap = res$bootstrap, reached = res$reached,
    best_share = res$best_share, rank_bin = res$rank_bin
  )
  fit <- new_pelmark_calibration(
    model = model, call = call, path = NULL, std = std, draws = draws,
    interval = interval, reference = if (model == "pair") target else NULL,
    sample_share = if (model == "tolerance") {
      mean(x >= interval[1L] & x <= interval[2L])
    } else NULL,
    tau = levels, content = content, conf = conf, n = length(x), x = x,
    settings = run[c("B", "n_outer", "n_inner", "n_draws")],
    method = "exact", correct = correct, eta_std = res$eta_std, exact = exact,
    side = side, support = support, n_na = n_na
  )
  fit$lattice <- lattice
  # for diagnose_fit(), which drops it
  fit$data_sorted <- x_sorted
  fit$mc_sd <- mc_limit_sd(res, z_sorted, levels, conf, side, run$B, std,
                           support, lattice)
  if (run$verbose) {
    cat(sprintf("eta = %s (standardized), working level %s%s%s\n",
                format(res$eta_std, digits = 6), format(res$conf_work),
                if (correct) sprintf(", outer coverage %s",
                                     format(res$correction$outer_coverage))
                else "",
                if (isTRUE(res$rank_bin > 1L)) sprintf(
                  ", calibrated on bins of %d order statistics",
                  res$rank_bin) else ""))
  }
  fit
}

# The limits of an interval calibrated on the whole line, as the declared
# support and the data's lattice have them: on a lattice, moved to the
# nearest lattice points (R/discrete.R); then clamped to [lower, upper].
# The population lies within its support, so clamping changes neither the
# content of a tolerance interval nor whether a quantile is held: declared
# bounds shorten an interval and never lower its coverage. An open end of a
# one-sided limit becomes the support's end.
support_limits <- function(limits, support, lattice = NULL) {
  limits <- unname(limits)
  if (!is.null(lattice)) {
    return(lattice_interval(limits, lattice, support))
  }
  c(min(max(limits[1L], support[1L]), support[2L]),
    max(min(limits[2L], support[2L]), support[1L]))
}

# Posterior draws the same way: on a lattice rounded to the nearest lattice
# point, then clamped to the support (the posterior of the quantile
# projected onto the values it can take).
support_draws <- function(draws, support, lattice = NULL) {
  if (!is.null(lattice)) {
    k <- round((draws - lattice$origin) / lattice$step)
    draws[] <- lattice$origin + k * lattice$step
  }
  draws[] <- pmin(pmax(draws, support[1L]), support[2L])
  if (is.matrix(draws)) pair_matrix(draws) else draws
}

# The calibrated eta at working level conf_work from the covering sets of
# B resamples: the largest eta held by the share conf_work of them. When no
# eta is (`reached` FALSE), the largest eta held by as many sets as any eta
# is, so that the calibration still describes what the bootstrap allows;
# `best_share` is that share.
calibrated_eta <- function(sets, conf_work, B) {
  need <- required_count(conf_work, B)
  top <- exact_grid_defaults$eta_range[2L]
  eta <- eta_with_count(sets, need)
  if (!is.na(eta)) {
    return(list(eta_std = min(eta, top), reached = TRUE, best_share = NA))
  }
  most <- max(0L, max_sets_holding(sets))
  eta <- if (most > 0L) eta_with_count(sets, most) else NA_real_
  if (is.na(eta)) eta <- exact_grid_defaults$eta_range[1L]
  list(eta_std = min(eta, top), reached = FALSE, best_share = most / B)
}

# The largest number of covering sets that hold one eta together.
max_sets_holding <- function(sets) {
  if (!nrow(sets)) return(0L)
  value <- c(sets$upper, sets$lower)
  step <- c(rep(1L, nrow(sets)), rep(-1L, nrow(sets)))
  o <- order(-value, -step)
  as.integer(max(cumsum(step[o])))
}

# Warns when the calibration could not reach its level: no learning rate
# makes the working level's share of the resamples cover, or even the
# largest working level left the outer coverage below conf. Called once the
# calibrated interval is known to be the one returned (diagnose_fit(); by
# default such a calibration returns the classical interval instead).
warn_correction <- function(fit) {
  if (identical(fit$reached, FALSE)) {
    warning(sprintf(paste0(
      "No learning rate makes a share %s of the resamples cover (at most ",
      "%s do): the interval, at the learning rate most of them cover at, ",
      "may cover less often than claimed. fallback = \"auto\" returns the ",
      "classical interval."), format(fit$conf_work),
      format(fit$best_share)), call. = FALSE)
  }
  if (isTRUE(fit$correct) && !isTRUE(fit$correction$reached)) {
    warning(sprintf(paste0(
      "The level correction reached an outer coverage of only %s at the ",
      "largest working level (1), below conf = %s: the interval may cover ",
      "less often than claimed. More inner resamples (`n_inner`) allow ",
      "higher working levels."), format(fit$outer_coverage),
      format(fit$conf)), call. = FALSE)
  }
  invisible(fit)
}

# The start of the recursion of the "mcmc" method (standardized scale) and
# its gain. `eta_init = "exact"` (default) starts at the exact calibration
# without correction (B = 1000 resamples of its own), which the chains'
# coverage is close to, so that the recursion only has to adjust for the
# chains' noise; NULL starts at `default` (1, or 4 for tolerance
# intervals), a number at that learning rate on the data scale. `gain`
# NULL scales the steps to the start: gain = eta_init on the standardized
# scale, so that a coverage error e moves eta by about e / (j + 1)^decay of
# its starting value, and a first coverage of 0 against conf < 1 cannot
# throw eta below 0.
recursion_start <- function(tuning, std, model, levels, conf, default = 1) {
  eta <- if (identical(tuning$eta_init, "exact")) {
    exact_start(std$z, model, levels, conf, default)
  } else {
    initial_eta(tuning$eta_init, std, default)
  }
  list(eta_init_std = eta,
       gain = if (is.null(tuning$gain)) eta else tuning$gain)
}

# The uncorrected exact calibration's eta on z, or `default` when no eta
# makes a share conf of the resamples cover.
exact_start <- function(z, model, levels, conf, default) {
  B <- exact_defaults$B
  scan <- exact_uses_scan(model, levels, conf)
  z_sorted <- sort(z)
  fit <- exact_thresholds(by_counts_copy(z, z_sorted), model, levels, conf,
                          B, exact_score_target(z_sorted, model, levels),
                          scan, keep = smallest_needed(conf, B))
  eta <- min(eta_with_count(fit$sets, required_count(conf, B)),
             exact_grid_defaults$eta_range[2L])
  if (is.na(eta)) default else eta
}
