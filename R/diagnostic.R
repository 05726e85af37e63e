#' When the data put a calibration outside the conditions where it holds
#'
#' The bootstrap cannot see a long tail that the sample barely shows, and
#' its calibrations then cover less often than claimed (the study in
#' `bench/tails-study.md` of the package sources measures where). This
#' diagnostic reads the data for the two signs of such a population:
#'
#' * **a heavy tail** where the interval has to reach: the shape `xi` of a
#'   generalized Pareto law fitted by probability-weighted moments to the
#'   largest `k` exceedances of each tail the interval depends on (the upper
#'   tail for a quantile level above 1/2, the lower for one below, both for a
#'   tolerance interval or a pair; `k` is 15% of `n`, at least 10 and at most
#'   a third of `n`); it fires when an estimate exceeds `xi_max`;
#' * **uneven or long tails** in the data's quantiles: the asymmetry
#'   \eqn{\log((q_{.95} - q_{.5}) / (q_{.5} - q_{.05}))} toward the side(s)
#'   the interval depends on (its absolute value for two sides) above
#'   `skew_max`, or the tail weight \eqn{(q_{.95} - q_{.05}) / (q_{.75} -
#'   q_{.25})}, relative to a normal law's, above `weight_max`;
#' * **too few observations beyond the limits**: the number the interval
#'   must leave outside a tail, `n (1 - content) / 2` for a tolerance
#'   interval and `n min(tau, 1 - tau)` for a quantile (the outer levels for
#'   a pair), below `beyond_min`.
#'
#' The tail statistics count only for an interval that reaches far into
#' the tails, with at most `reach_max` observations expected beyond a limit:
#' further in, the calibration held whatever the tails (in the study below,
#' t2 data at n = 400 and contents 0.9 and 0.95, where the tail index is
#' plainly heavy, covered 0.907 and 0.902 at conf 0.9).
#'
#' The calibration functions run it on their data and keep it as
#' `diagnostic`; with `fallback = "classical"` they return the classical
#' interval where it fires, and print the reasons. They do not warn when it
#' fires: in the every-data study it fired on none of 50,400 default calls,
#' and in the tails study on at most 10% of the data sets of any cell, the
#' cells where the default falls short included
#' (`bench/warnings-hit-rates.md`), so a warning would have said little
#' about the data set at hand. One-sided
#' tolerance limits calibrated on the smoothed bootstrap (their default) are
#' not diagnosed: the smoothed bootstrap held in every one-sided cell
#' studied.
#'
#' The default thresholds were set on the tails study at 400 replications
#' per cell (`bench/tails-diagnostic-400.md` in the package sources, from
#' `bench/tails-diagnostic.R`), for the default calibrations: at most 10% of
#' false alarms in every cell where the default holds, and then the most
#' hits where it does not. The data allow little more: the cells where the
#' default falls short (t2 data, t3 data at content 0.99, rounded data at n
#' = 100 and content 0.95) have neighbours with the same population where
#' it holds (t2 at n = 388 and content 0.99 covered 0.887, at n = 400
#' 0.848), so the diagnostic fires on at most 10% of any cell's
#' replications, the failing ones included. It is a warning about clearly
#' heavy tails at the extremes, not a guarantee.
#'
#' @param x Numeric vector of data.
#' @param model `"quantile"`, `"tolerance"` or `"pair"`.
#' @param tau Quantile level(s) (the two levels of a tolerance interval,
#'   see [calibrate_tolerance()]).
#' @param content Content of a tolerance interval (`NULL` otherwise).
#' @param interval Optional `c(lower, upper)`: the calibrated limits, whose
#'   outside counts are reported.
#' @param xi_max,skew_max,weight_max,beyond_min,reach_max The decision's
#'   thresholds (`Inf` or `-Inf` turn a test off).
#' @return An object of class `pelmark_diagnostic`: a list with `fire`
#'   (`TRUE` when any reason holds), `reasons` (character, one per reason
#'   found), `xi` (named estimates per tail used, `NA` where the fit
#'   failed), `skew` and `weight` (the data's asymmetry toward the
#'   interval's side(s) and tail weight; `NA` at the median),
#'   `beyond_expected`, `outside` (observations below and above
#'   `interval`, when given), `n`, and the thresholds. It has a `print()`
#'   method.
#' @examples
#' set.seed(1)
#' tail_diagnostic(rnorm(60), "tolerance", content = 0.9)
#' tail_diagnostic(rt(60, df = 2), "tolerance", content = 0.9)
#' @export
tail_diagnostic <- function(x, model = c("quantile", "tolerance", "pair"),
                            tau = NULL, content = NULL, interval = NULL,
                            xi_max = diagnostic_thresholds$xi_max,
                            skew_max = diagnostic_thresholds$skew_max,
                            weight_max = diagnostic_thresholds$weight_max,
                            beyond_min = diagnostic_thresholds$beyond_min,
                            reach_max = diagnostic_thresholds$reach_max) {
  x <- check_data(x, na_rm = FALSE)
  diagnose_tails(x, model, tau, content, interval,
                 list(xi_max = xi_max, skew_max = skew_max,
                      weight_max = weight_max, beyond_min = beyond_min,
                      reach_max = reach_max))
}

# tail_diagnostic() on data already checked (a fit's data or its sorted
# copy), with its thresholds in a list like diagnostic_thresholds; sorted
# data are read without sorting or scanning them again.
diagnose_tails <- function(x, model, tau = NULL, content = NULL,
                           interval = NULL, limits = diagnostic_thresholds) {
  model <- check_model(model)
  if (model == "tolerance") {
    content <- check_unit(content, "content")
    tau <- content_levels(content)
  } else if (model == "quantile") {
    tau <- if (is.null(tau)) 0.5 else check_unit(tau, "tau")
  } else {
    tau <- if (is.null(tau)) c(0.25, 0.75) else check_level_pair(tau, "tau")
  }
  if (!is.null(interval)) interval <- check_interval(interval)
  xi_max <- check_threshold(limits$xi_max, "xi_max")
  skew_max <- check_threshold(limits$skew_max, "skew_max")
  weight_max <- check_threshold(limits$weight_max, "weight_max")
  beyond_min <- check_threshold(limits$beyond_min, "beyond_min")
  reach_max <- check_threshold(limits$reach_max, "reach_max")
  n <- length(x)
  tails <- diagnostic_tails(model, tau)
  fit <- fit_tails(x)
  xi <- c(lower = fit$lower$xi, upper = fit$upper$xi)[tails]
  beyond <- if (model == "tolerance") {
    n * (1 - content) / 2
  } else {
    n * min(tau[1L], 1 - tau[length(tau)])
  }
  reasons <- character()
  # n (1 - content) / 2 is computed with rounding (60 (1 - 0.9) / 2 falls
  # just short of 3, 100 (1 - 0.95) / 2 just above 2.5): a count within
  # 1e-9 of a threshold reaches it
  far <- beyond <= reach_max + 1e-9
  heavy <- far & !is.na(xi) & xi > xi_max
  if (any(heavy)) {
    reasons <- c(reasons, sprintf(
      "the %s tail looks heavy (tail index %s > %s)", names(xi)[heavy],
      format(signif(xi[heavy], 3)), format(xi_max)))
  }
  shape <- data_shape(x)
  # the asymmetry toward the side(s) the interval must reach
  skew <- if (!length(tails)) NA_real_ else if (length(tails) == 2L) {
    abs(shape[["asymmetry"]])
  } else if (tails == "upper") shape[["asymmetry"]] else -shape[["asymmetry"]]
  weight <- if (length(tails)) shape[["weight"]] else NA_real_
  if (far && !is.na(skew) && skew > skew_max) {
    reasons <- c(reasons, sprintf(
      "the tails are uneven (asymmetry %s > %s)", format(signif(skew, 3)),
      format(skew_max)))
  }
  if (far && !is.na(weight) && weight > weight_max) {
    reasons <- c(reasons, sprintf(
      "the tails are long for the spread (tail weight %s > %s)",
      format(signif(weight, 3)), format(weight_max)))
  }
  if (beyond < beyond_min - 1e-9) {
    reasons <- c(reasons, sprintf(
      "only %s observations are expected beyond a limit (< %s)",
      format(signif(beyond, 3)), format(beyond_min)))
  }
  outside <- if (is.null(interval)) NULL else if (!is.unsorted(x)) {
    # counts of sorted values below and above, by binary search
    c(below = findInterval(interval[1L], x, left.open = TRUE),
      above = length(x) - findInterval(interval[2L], x))
  } else {
    c(below = sum(x < interval[1L]), above = sum(x > interval[2L]))
  }
  structure(list(fire = length(reasons) > 0L, reasons = reasons, xi = xi,
                 skew = skew, weight = weight, beyond_expected = beyond,
                 outside = outside, n = n, model = model, xi_max = xi_max,
                 skew_max = skew_max, weight_max = weight_max,
                 beyond_min = beyond_min, reach_max = reach_max),
            class = "pelmark_diagnostic")
}

# The shape of the data from its quantiles (type 7): the asymmetry
# log((q95 - q50) / (q50 - q05)), 0 for a symmetric law, positive for a
# longer upper tail; the tail weight (q95 - q05) / (q75 - q25) relative to
# a normal law's (1 for normal data, about 1.4 for t with 3 degrees of
# freedom). NA where a spread is 0.
data_shape <- function(x) {
  probs <- c(0.05, 0.25, 0.5, 0.75, 0.95)
  q <- if (!is.unsorted(x)) sorted_quantile7(x, probs) else
    stats::quantile(x, probs, names = FALSE)
  up <- q[5L] - q[3L]
  lo <- q[3L] - q[1L]
  iqr <- q[4L] - q[2L]
  normal <- stats::qnorm(0.95) / stats::qnorm(0.75)
  c(asymmetry = if (up > 0 && lo > 0) log(up / lo) else NA_real_,
    weight = if (iqr > 0) (q[5L] - q[1L]) / iqr / normal else NA_real_)
}

# quantile(s, probs, type = 7) of sorted data s (probs in [0, 1]), with
# quantile()'s arithmetic: the order statistics at floor and ceiling of
# 1 + (n - 1) p, and between them (1 - h) x_lo + h x_hi.
sorted_quantile7 <- function(s, probs) {
  index <- 1 + max(length(s) - 1, 0) * probs
  lo <- floor(index)
  hi <- ceiling(index)
  qs <- s[lo]
  i <- which(index > lo & s[hi] != qs)
  h <- (index - lo)[i]
  qs[i] <- (1 - h) * qs[i] + h * s[hi[i]]
  qs
}

# The tails an interval depends on: a quantile's own side (none at the
# median), both for the joint models.
diagnostic_tails <- function(model, tau) {
  if (model == "quantile") {
    if (tau > 0.5) "upper" else if (tau < 0.5) "lower" else character()
  } else {
    c("lower", "upper")
  }
}

#' @rdname tail_diagnostic
#' @param ... Unused.
#' @export
print.pelmark_diagnostic <- function(x, ...) {
  cat(sprintf("Tail diagnostic (n = %d): %s\n", x$n,
              if (x$fire) "fires, the classical interval is recommended"
              else "no sign of a population the calibration misses"))
  for (r in x$reasons) cat("  - ", r, "\n", sep = "")
  if (length(x$xi)) {
    cat(sprintf("  tail index (GPD, PWM): %s\n",
                paste(sprintf("%s %s", names(x$xi),
                              format(signif(x$xi, 3))), collapse = ", ")))
  }
  invisible(x)
}

# Whether the quantile rule takes the classical interval for the
# tau-quantile of x, and why.
quantile_rule_fires <- function(x, tau) {
  q <- sort(x)[ceiling(length(x) * tau)]
  tied <- sum(x == q)
  fire <- tied >= quantile_rule$ties_min
  reason <- if (fire) {
    sprintf(paste0("%d observations equal the sample quantile %s (>= %d): ",
                   "on data this tied the calibration falls short"),
            tied, format(signif(q, 6)), quantile_rule$ties_min)
  } else NULL
  list(fire = fire, reason = reason)
}

# Whether the rule takes the classical interval for a tolerance interval
# on data x with the diagnostic `diag`, and why: `xi` holds the estimates
# of the tails the interval ends in (both for a two-sided interval, the
# limit's own tail for a one-sided limit, whose n (1 - content) expected
# observations all lie beyond that limit).
tolerance_rule_fires <- function(n, content, diag) {
  reach <- n * (1 - content)
  xi <- suppressWarnings(max(diag$xi, na.rm = TRUE))
  # n (1 - content) is computed with rounding: a reach within 1e-9 of the
  # threshold counts as reaching it
  threshold <- tolerance_rule_xi(n)
  fire <- reach < tolerance_rule$reach_below - 1e-9 &&
    is.finite(xi) && xi > threshold
  reason <- if (fire) {
    sprintf(paste0("a heavy tail (tail index %s > %s) with %s observations ",
                   "expected outside the interval (< %s)"),
            format(signif(xi, 3)), format(signif(threshold, 3)),
            format(signif(reach, 3)), format(tolerance_rule$reach_below))
  } else NULL
  list(fire = fire, reason = reason)
}

# Runs the diagnostic on a calibration's data and applies its decision: a
# warning recommending the classical interval, or (fallback "classical")
# the classical interval in place of the calibrated one, kept as
# `calibrated_interval`. With `by_rule` (fallback "auto" where the
# default's rule holds: two-sided tolerance intervals on the default
# bootstrap, two-sided quantile intervals on the plain one), the rule
# (tolerance_rule_fires(), quantile_rule_fires()) also takes the classical
# interval, with no warning: that is the default's interval there. With
# `on_shortfall` (any fallback but "none"), a calibration that cannot reach
# its level (calibration_shortfall()) returns the classical interval
# wherever the calibrated one would have been returned. The level
# correction's warning (warn_correction()) concerns the calibrated
# interval, and is given only when that is the interval returned.
diagnose_fit <- function(fit, fallback, by_rule = FALSE,
                         on_shortfall = fallback != "none") {
  side <- if (is.null(fit$side)) "two.sided" else fit$side
  # The diagnostic and the rules read only order statistics and counts of
  # the data, and sort what they are given (at once when it is sorted): an
  # exact calibration passes its sorted copy, kept only until here.
  sorted <- if (is.null(fit$data_sorted)) fit$data else fit$data_sorted
  fit$data_sorted <- NULL
  fit$fallback <- "none"
  # Where the calibration cannot reach its level the classical interval is
  # the answer (unless fallback = "none"), whenever the calibrated interval
  # would otherwise be returned; the level correction's warning is given
  # only with that interval.
  shortfall <- if (on_shortfall) calibration_shortfall(fit) else NULL
  # On data put on a lattice the limits are lattice points already and the
  # calibration ran on continuous data: the rules for tied data (the
  # quantile rule, the move to observed values) have nothing to mend.
  on_lattice <- !is.null(fit$lattice)
  # the default's quantile intervals and bounds lie between their rank
  # bounds: the rank floor and the classical interval (apply_rank_bounds()),
  # on a lattice moved to lattice points
  bounded <- by_rule && fit$model == "quantile" &&
    identical(fit$method, "exact")
  calibrated <- function(fit, move = TRUE) {
    if (!is.null(shortfall)) return(take_classical(fit, shortfall))
    warn_correction(fit)
    if (bounded) fit <- apply_rank_bounds(fit, sorted)
    if (move) to_observed(fit) else fit
  }
  one_sided_tolerance <- side != "two.sided" && fit$model == "tolerance"
  # a one-sided tolerance limit is the bound of one quantile, and depends on
  # that quantile's tail alone
  limit_diagnostic <- function() {
    diagnose_tails(sorted, "quantile",
                   tau = exact_levels("tolerance", NULL, fit$content, side),
                   interval = fit$interval)
  }
  # a one-sided limit or bound the default's rule leaves is moved to the
  # nearest observed value on tied data (see limit_to_observed())
  to_observed <- function(fit) {
    if (by_rule && side != "two.sided" && !on_lattice) {
      limit_to_observed(fit, side)
    } else fit
  }
  if (one_sided_tolerance && identical(fit$bootstrap$name, "smoothed")) {
    # The diagnostic's thresholds were set on two-sided intervals and
    # quantiles, and flag nothing that one-sided limits on the smoothed
    # bootstrap are known to miss; only the default's rule (by_rule) is
    # applied to them (and the diagnostic kept only when it does).
    fit$diagnostic <- NULL
    if (!by_rule) {
      return(calibrated(fit, move = FALSE))
    }
    diag <- limit_diagnostic()
    rule <- tolerance_rule_fires(fit$n, fit$content, diag)
    if (rule$fire) {
      fit$diagnostic <- diag
      return(take_classical(fit, rule$reason))
    }
    return(calibrated(fit))
  }
  diag <- if (one_sided_tolerance) {
    limit_diagnostic()
  } else {
    diagnose_tails(sorted, fit$model,
                   tau = if (fit$model == "tolerance") NULL else fit$tau,
                   content = fit$content, interval = fit$interval)
  }
  fit$diagnostic <- diag
  rule <- if (!by_rule) {
    list(fire = FALSE)
  } else if (fit$model == "tolerance") {
    tolerance_rule_fires(fit$n, fit$content, diag)
  } else if (on_lattice) {
    list(fire = FALSE)
  } else {
    quantile_rule_fires(sorted, fit$tau)
  }
  if (!diag$fire && !rule$fire) {
    return(calibrated(fit))
  }
  classical <- classical_for(fit)
  if (fallback == "classical" || rule$fire) {
    return(take_classical(fit, rule$reason, classical))
  }
  # The diagnostic fired, and fallback is not "classical": the calibrated
  # interval, with no warning. A warning on the diagnostic alone fired on
  # none of 50,400 default calls of the every-data study and on at most 10%
  # of the data sets of any cell of the tails study, those where the
  # default falls short included (bench/warnings-hit-rates.md): it said
  # nothing about the data set at hand. fit$diagnostic keeps its reasons.
  calibrated(fit)
}

# Why the calibration of an exact fit cannot deliver its level, or NULL:
# no learning rate makes the working level's share of the resamples cover,
# or the level correction falls short even at a working level of 1 (every
# resample covering leaves the outer coverage below conf). The classical
# interval exists wherever a calibration is run (check_size()), and is the
# answer there.
calibration_shortfall <- function(fit) {
  if (!identical(fit$method, "exact")) return(NULL)
  if (identical(fit$reached, FALSE)) {
    return(sprintf(paste0(
      "the calibration cannot reach the level: no learning rate makes a ",
      "share %s of the %d resamples cover (at most %s do)"),
      format(fit$conf_work), fit$settings$B, format(fit$best_share)))
  }
  if (isTRUE(fit$correct) && !isTRUE(fit$correction$reached)) {
    return(sprintf(paste0(
      "the level correction cannot reach the level: even with every ",
      "resample covering (working level 1) the outer coverage is %s, ",
      "below conf = %s"), format(fit$outer_coverage), format(fit$conf)))
  }
  NULL
}

# A one-sided tolerance limit or quantile bound on tied data moved outward
# to the nearest observed value at or beyond it (an upper one up, a lower
# one down), the calibrated interval kept as `calibrated_interval`. Ties
# say the data lie on a grid; on a discrete population the content (or
# the coverage of a quantile) of a limit between two support points is
# that of the inner one, so a limit just short of the true quantile misses
# it by a whole step, and the observed values stand in for the support
# points. Upper tolerance limits at content 0.99 on rounded data (n = 400,
# two runs of bench/one-sided-ties.R) covered 0.770 and 0.752 where 0.95
# was claimed, and 0.995 and 0.983 moved (the classical limit: the same);
# at content 0.95 (n = 60, 200) coverage was 0.98 to 1 either way. Upper
# bounds of the 0.9-quantile of rounded data at n = 30 covered 0.792 and
# 0.863 where 0.9 was claimed, and 0.960 and 0.975 moved
# (bench/one-sided-quantile-ties.md). Data without ties, and limits
# beyond every observation, are left as they are.
limit_to_observed <- function(fit, side) {
  x <- fit$data
  if (!anyDuplicated(x)) return(fit)
  iv <- fit$interval
  at <- if (side == "upper") 2L else 1L
  beyond <- if (side == "upper") x[x >= iv[at]] else x[x <= iv[at]]
  if (!length(beyond)) return(fit)
  moved <- if (side == "upper") min(beyond) else max(beyond)
  if (moved == iv[at]) return(fit)
  # a bound already moved to its rank bounds keeps the calibrated one
  earlier <- if (identical(fit$fallback, "rank bounds")) {
    paste0(fit$fallback_reason, "; then ")
  } else ""
  if (is.null(fit$calibrated_interval)) fit$calibrated_interval <- iv
  fit$interval[at] <- moved
  if (!is.null(fit$sample_share)) {
    fit$sample_share <- mean(x >= fit$interval[1L] & x <= fit$interval[2L])
  }
  fit$fallback <- "observed"
  fit$fallback_reason <- paste0(earlier, sprintf(paste0(
    "tied data: the %s %s moved to the nearest observed value %s it"),
    side, if (fit$model == "quantile") "bound" else "limit",
    if (side == "upper") "above" else "below"))
  fit
}

# A calibration whose interval is replaced by the classical one (the
# calibrated interval kept as `calibrated_interval`), with the rule's
# reason when a rule replaced it.
take_classical <- function(fit, reason = NULL, classical = classical_for(fit)) {
  if (!is.null(reason)) fit$fallback_reason <- reason
  fit$calibrated_interval <- fit$interval
  fit$interval <- classical
  # order statistics of the data: no Monte Carlo error
  fit["mc_sd"] <- list(NULL)
  if (!is.null(fit$sample_share)) {
    fit$sample_share <- mean(fit$data >= classical[1L] &
                               fit$data <= classical[2L])
  }
  fit$fallback <- "classical"
  fit
}

# The classical interval for a calibration's data and goal.
classical_for <- function(fit) {
  side <- if (is.null(fit$side)) "two.sided" else fit$side
  iv <- switch(fit$model,
    quantile = classical_quantile(fit$data, fit$tau, fit$conf, side),
    tolerance = classical_tolerance(fit$data, fit$content, fit$conf, side),
    pair = classical_pair(fit$data, fit$tau, fit$conf))
  c(lower = iv[["lower"]], upper = iv[["upper"]])
}

# The print line of the diagnostic of a calibration, when it fired or the
# default's rule took the classical interval.
print_diagnostic_line <- function(x) {
  d <- x$diagnostic
  by_rule <- !is.null(x$fallback_reason)
  # the tail diagnostic's reasons are printed where it replaced the
  # interval (fallback = "classical")
  fired <- isTRUE(d$fire) && identical(x$fallback, "classical")
  if (!fired && !by_rule) return(invisible(x))
  if (identical(x$fallback, "rank bounds")) {
    # the usual case on continuous data: two short lines, not an alarm
    two <- is.null(x$side) || x$side == "two.sided"
    cat(sprintf(paste0(
      "  rank bounds:      held between the order statistic%s leaving %s%% ",
      "of a Binomial(n, tau)\n",
      "                    count beyond %s and the classical %s, ",
      "levels that hold on any\n",
      "                    continuous data (calibrated: %s)\n%s"),
      if (two) "s" else "", format(100 * (1 - x$conf) / (if (two) 2 else 1)),
      if (two) "each end" else "it", if (two) "interval" else "bound",
      fmt_interval(x$calibrated_interval, 4),
      if (is.null(x$lattice)) "" else paste0(
        "                    on a lattice: the floor moved to the nearest ",
        "lattice points\n")))
  } else if (identical(x$fallback, "observed")) {
    cat(sprintf(paste0("  MOVED:            the limit above is an OBSERVED ",
                       "value; the calibrated interval was %s\n"),
                fmt_interval(x$calibrated_interval, 4)))
  } else if (identical(x$fallback, "classical")) {
    cat(sprintf(paste0("  FALLBACK:         the interval above is the ",
                       "CLASSICAL one; the calibrated interval was %s\n"),
                fmt_interval(x$calibrated_interval, 4)))
  }
  reasons <- c(if (by_rule) x$fallback_reason, if (fired) d$reasons)
  cat(sprintf("                    (%s)\n", paste(reasons, collapse = "; ")))
  invisible(x)
}
