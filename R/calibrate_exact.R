# The exact method of the three calibrations: thresholds of the learning
# rate on fixed resamples with the exact posteriors, and the iterated
# bootstrap correction of the level. Everything here works on the
# standardized data z (see standardize.R).
#
# Random numbers, in order: the B resamples of z (drawn by the threshold
# routine), then, with the correction, for each outer resample its n
# uniforms followed by the inner resamples drawn from it (by the correction
# routine); then the final draws. The B resamples of the data come first, so that the corrected and
# the uncorrected calibration share them (and their thresholds) under one
# seed.

# Default numbers of resamples of the exact method: the data's, and the
# outer and inner ones of the level correction.
exact_defaults <- list(B = 1000L, n_outer = 100L, n_inner = 200L)

# The levels whose posterior the model is about: tau, or the two levels of
# a tolerance interval.
exact_levels <- function(model, tau, content) {
  if (model == "tolerance") content_levels(content) else tau
}

# What the interval of a resample drawn from the population `z` is scored
# against: the exact posterior median at eta = 1 of the population's
# quantile (the counterpart of the mcmc method's pilot chain), both
# marginals' for a pair, and nothing for a tolerance interval (there the
# population itself is the reference: the interval must hold a share
# `content` of it).
exact_score_target <- function(z, model, levels) {
  switch(model,
    quantile = exact_quantile_target(z, levels, "posterior_median"),
    pair = exact_pair_target(z, levels),
    tolerance = NULL
  )
}

# Whether the covering sets are searched by the scan (see R/exact.R).
exact_uses_scan <- function(model, levels, conf) {
  model == "quantile" && !exact_quantile_monotone(levels, conf)
}

# The covering sets of B resamples of `z`, drawn by the threshold routine
# of the model, against `target` at credible level `conf`.
exact_thresholds <- function(z, model, levels, conf, B, target, scan) {
  grid <- exact_grid_defaults
  step <- if (scan) grid$scan_step else grid$bracket_step
  switch(model,
    quantile = exact_thresholds_quantile_cpp(z, levels, conf, B, target,
                                             grid$eta_range, step,
                                             numeric(), scan),
    pair = exact_thresholds_pair_cpp(z, levels[1L], levels[2L], conf, B,
                                     target, grid$eta_range, step,
                                     numeric(), scan),
    tolerance = exact_thresholds_content_cpp(z, levels[1L], levels[2L], conf,
                                             B, grid$eta_range, step,
                                             numeric(), scan)
  )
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
# resample); NA when no eta is. Read from above, the number of sets holding
# eta can rise only at an upper end, so the answer is an upper end: the
# first at which the running maximum of the count reaches k.
eta_with_count <- function(sets, need) {
  value <- c(sets$upper, sets$lower)
  step <- c(rep(1L, nrow(sets)), rep(-1L, nrow(sets)))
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
                               n_inner) {
  grid <- exact_grid_defaults
  step <- if (scan) grid$scan_step else grid$bracket_step
  switch(model,
    quantile = exact_correction_quantile_cpp(z, levels, conf, target,
                                             grid$eta_range, step, scan,
                                             n_outer, n_inner),
    pair = exact_correction_pair_cpp(z, levels[1L], levels[2L], conf, target,
                                     grid$eta_range, step, scan, n_outer,
                                     n_inner),
    tolerance = exact_correction_content_cpp(z, levels[1L], levels[2L], conf,
                                             grid$eta_range, step, scan,
                                             n_outer, n_inner)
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
                          n_inner) {
  res <- correction_covered(z, model, levels, conf, target, scan, n_outer,
                            n_inner)
  ks <- res$counts
  share <- colSums(res$covered) / n_outer
  hit <- which(share >= conf)
  j <- if (length(hit)) hit[1L] else length(ks)
  list(conf_work = ks[j] / n_inner, outer_coverage = share[j],
       outer_curve = data.frame(conf_work = ks / n_inner, coverage = share),
       reached = length(hit) > 0L, n_outer = n_outer, n_inner = n_inner)
}

# The exact calibration of one model on z: thresholds of B resamples, the
# working level (conf itself, or corrected), the calibrated eta (the
# largest eta held by the share conf' of the covering sets), the interval
# at it and n_draws iid draws of the posterior there.
exact_calibration_run <- function(z, model, levels, conf, B, correct,
                                  n_outer, n_inner, n_draws) {
  scan <- exact_uses_scan(model, levels, conf)
  target <- exact_score_target(z, model, levels)
  fit <- exact_thresholds(z, model, levels, conf, B, target, scan)
  correction <- NULL
  conf_work <- conf
  if (correct) {
    correction <- correct_level(z, model, levels, conf, target, scan,
                                n_outer, n_inner)
    conf_work <- correction$conf_work
  }
  need <- required_count(conf_work, B)
  # A covering set open to the top of the search (every eta there covers)
  # has upper end Inf; the calibrated eta is then the top itself.
  eta_std <- min(eta_with_count(fit$sets, need),
                 exact_grid_defaults$eta_range[2L])
  if (is.na(eta_std)) {
    stop(sprintf(paste0(
      "No learning rate makes a share %s of the %d resamples cover; ",
      "the data are too few for this level."), format(conf_work), B),
      call. = FALSE)
  }
  limits <- exact_interval_cpp(z, numeric(), levels, eta_std, conf)
  draws <- exact_draws_cpp(z, numeric(), levels, eta_std, n_draws)
  list(eta_std = eta_std, coverage = sets_holding(fit$sets, eta_std) / B,
       thresholds = fit$eta_b, sets = fit$sets, irregular = fit$irregular,
       scan = scan, target = target, conf_work = conf_work,
       correction = correction, limits = unname(limits[1:2]),
       draws = draws)
}

# The exact method of calibrate_quantile(), calibrate_tolerance() and
# calibrate_pair() on checked arguments: `levels` are the posterior's
# quantile levels (tau, or the tolerance interval's two), `run` the checked
# settings (check_exact_run()).
calibrate_exact <- function(x, call, model, levels, content, conf, run,
                            correct) {
  std <- standardize(x)
  if (run$verbose) {
    cat(sprintf(paste0("Calibrating on z = (x - %s) / %s with the exact ",
                       "posteriors (B = %d%s)\n"),
                format(std$center, digits = 6), format(std$scale, digits = 6),
                run$B, if (correct) sprintf(
                  ", level corrected on %d x %d resamples", run$n_outer,
                  run$n_inner) else ""))
  }
  res <- exact_calibration_run(std$z, model, levels, conf, run$B, correct,
                               run$n_outer, run$n_inner, run$n_draws)
  interval <- to_data_scale(res$limits, std)
  draws <- to_data_scale(res$draws, std)
  if (is.matrix(draws)) draws <- pair_matrix(draws)
  target <- if (is.null(res$target)) NULL else to_data_scale(res$target, std)
  exact <- list(
    coverage = res$coverage, conf_work = res$conf_work,
    outer_coverage = if (correct) res$correction$outer_coverage else NULL,
    correction = res$correction,
    thresholds_std = res$thresholds, sets = res$sets,
    irregular = res$irregular, scan = res$scan, target = target
  )
  fit <- new_pelmark_calibration(
    model = model, call = call, path = NULL, std = std, draws = draws,
    interval = interval, reference = if (model == "pair") target else NULL,
    sample_share = if (model == "tolerance") {
      mean(x >= interval[1L] & x <= interval[2L])
    } else NULL,
    tau = levels, content = content, conf = conf, n = length(x), x = x,
    settings = run[c("B", "n_outer", "n_inner", "n_draws")],
    method = "exact", correct = correct, eta_std = res$eta_std, exact = exact
  )
  if (run$verbose) {
    cat(sprintf("eta = %s (standardized), working level %s%s\n",
                format(res$eta_std, digits = 6), format(res$conf_work),
                if (correct) sprintf(", outer coverage %s",
                                     format(res$correction$outer_coverage))
                else ""))
  }
  warn_correction(fit)
  fit
}

# Warns when the level correction could not reach the target: even the
# largest working level left the outer coverage below conf.
warn_correction <- function(fit) {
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
  fit <- exact_thresholds(z, model, levels, conf, B,
                          exact_score_target(z, model, levels), scan)
  eta <- min(eta_with_count(fit$sets, required_count(conf, B)),
             exact_grid_defaults$eta_range[2L])
  if (is.na(eta)) default else eta
}
