# The classical distribution-free intervals, built from order statistics,
# and the order-statistic probabilities behind them and behind the sample
# size checks.

#' Classical distribution-free intervals from order statistics
#'
#' The intervals that need no model and no calibration: limits are order
#' statistics \eqn{x_{(1)} \le \dots \le x_{(n)}} of the sample, chosen so
#' that the interval reaches its confidence for every continuous population.
#' [coverage_study()] compares the calibrated intervals with them.
#'
#' * `classical_quantile()`: the order-statistic (binomial) confidence
#'   interval \eqn{[x_{(l)}, x_{(u)}]} for the `tau`-quantile \eqn{q}. With
#'   \eqn{K \sim \mathrm{Binomial}(n, \tau)} the number of observations at or
#'   below \eqn{q}, the interval covers \eqn{q} exactly when
#'   \eqn{l \le K \le u - 1}, so its coverage is
#'   \eqn{P(l \le K \le u - 1)} whatever the (continuous) population. The
#'   tails are split equally: \eqn{l} is the largest index with
#'   \eqn{P(K \le l - 1) \le (1 - conf)/2} and \eqn{u} the smallest with
#'   \eqn{P(K \ge u) \le (1 - conf)/2}. When a tail cannot reach
#'   \eqn{(1 - conf)/2} (small `n` or extreme `tau`), its limit becomes
#'   \eqn{x_{(1)}} or \eqn{x_{(n)}} and the other limit moves outwards until
#'   the coverage reaches `conf`.
#' * `classical_tolerance()`: Wilks's two-sided tolerance interval
#'   \eqn{[x_{(r)}, x_{(n+1-r)}]}. The share of the population between these
#'   two order statistics follows a Beta\eqn{(n + 1 - 2r, 2r)} law for every
#'   continuous population, so the interval holds at least the share
#'   `content` with probability
#'   \eqn{1 - I_{content}(n + 1 - 2r, 2r)}; `r` is the largest index for which
#'   this reaches `conf`. The interval exists only when \eqn{r = 1} reaches
#'   `conf`, i.e. \eqn{1 - n p^{n-1} + (n - 1) p^n \ge conf} with
#'   \eqn{p} = `content`; for smaller samples the function stops and says how
#'   many observations are needed (38 for `content = 0.9, conf = 0.9`).
#' * `classical_pair()`: an interval \eqn{[x_{(r)}, x_{(s)}]} that holds both
#'   the `tau[1]`- and the `tau[2]`-quantile, i.e. \eqn{x_{(r)} \le q_1} and
#'   \eqn{x_{(s)} \ge q_2} (the target of [calibrate_pair()]). A Bonferroni
#'   split: \eqn{x_{(r)}} is the one-sided lower confidence bound of
#'   \eqn{q_1} and \eqn{x_{(s)}} the one-sided upper bound of \eqn{q_2}, each
#'   at level \eqn{1 - (1 - conf)/2} (largest \eqn{r} with
#'   \eqn{P(K_1 \le r - 1) \le (1 - conf)/2}, smallest \eqn{s} with
#'   \eqn{P(K_2 \ge s) \le (1 - conf)/2}, \eqn{K_j \sim
#'   \mathrm{Binomial}(n, \tau_j)}), so that both hold together with
#'   probability at least `conf`. The exact joint probability is computed
#'   from the trinomial law of the counts below \eqn{q_1}, between \eqn{q_1}
#'   and \eqn{q_2}, and above \eqn{q_2}, and reported as `confidence`; when a
#'   side cannot reach its share, its limit becomes \eqn{x_{(1)}} or
#'   \eqn{x_{(n)}} and the other limit moves outwards until the joint
#'   probability reaches `conf`.
#'
#' One-sided limits (`side = "upper"` or `"lower"`) are the exact binomial
#' order-statistic limits. With \eqn{K \sim \mathrm{Binomial}(n, p)} the
#' number of observations below the p-quantile \eqn{q_p}, \eqn{x_{(r)} \ge
#' q_p} exactly when \eqn{K \le r - 1}, so the upper limit is
#' \eqn{x_{(r)}} with \eqn{r} the smallest index with \eqn{P(K < r) \ge
#' conf}: the upper confidence bound of the `tau`-quantile (\eqn{p = \tau})
#' or the upper tolerance limit with content \eqn{p} (it holds the share
#' \eqn{p} when it is at or above \eqn{q_p}). The lower limits are the
#' mirror images, \eqn{x_{(n+1-r)}} with \eqn{r} from \eqn{1 - \tau} (the
#' lower bound of the `tau`-quantile) or from \eqn{p} (the lower tolerance
#' limit, at or below \eqn{q_{1-p}}). The open end is `-Inf` or `Inf`; they
#' exist from \eqn{1 - p^n \ge conf} on (with \eqn{p = \tau} or
#' \eqn{1 - \tau} for quantile bounds).
#'
#' Samples too small for any order-statistic interval to reach `conf` (the
#' range \eqn{[x_{(1)}, x_{(n)}]} falls short) are refused with the size that
#' would do, as the calibration functions refuse them.
#'
#' @param x Numeric vector of data (finite values, at least two distinct).
#' @param tau Quantile level in (0, 1) (`classical_quantile()`: several
#'   distinct levels give one interval per level, as [calibrate_quantile()]
#'   gives one calibration per level), or two increasing levels
#'   (`classical_pair()`).
#' @param content Share of the population the tolerance interval should
#'   hold, in (0, 1).
#' @param conf Confidence level, in (0, 1).
#' @param side `"two.sided"` (default), `"upper"` or `"lower"`: a
#'   two-sided interval or a one-sided limit (`classical_quantile()` and
#'   `classical_tolerance()`).
#' @param na.rm If `TRUE`, missing values (`NA`, `NaN`) are dropped before
#'   anything else, as the calibration functions drop them; if `FALSE`
#'   (default) they are refused. Infinite values are refused either way.
#' @return A named numeric vector `c(lower = , upper = )` with attributes
#'   `order` (the indices of the two order statistics, `NA` for the open end
#'   of a one-sided limit) and `confidence` (the
#'   exact probability, for a continuous population, that the interval
#'   reaches its goal; at least `conf`). With several levels in `tau`,
#'   `classical_quantile()` returns a matrix with columns `lower` and
#'   `upper` and one row per level (named as the rows of [confint()] of a
#'   [pelmark_calibration_set]: `"q0.1"`, ...), with attributes `tau`,
#'   `order` (a matrix of the indices, one row per level) and `confidence`
#'   (one value per level); row `j` is the interval of `tau[j]` alone.
#' @seealso [coverage_study()], [calibrate_quantile()],
#'   [calibrate_tolerance()], [calibrate_pair()].
#' @examples
#' set.seed(1)
#' x <- rnorm(50)
#' classical_quantile(x, tau = 0.5, conf = 0.95)
#' classical_quantile(x, tau = c(0.1, 0.5, 0.9), conf = 0.9)
#' classical_quantile(c(x, NA), tau = 0.5, na.rm = TRUE)
#' classical_tolerance(x, content = 0.9, conf = 0.9)
#' classical_tolerance(x, content = 0.9, conf = 0.9, side = "upper")
#' classical_pair(x, tau = c(0.25, 0.75), conf = 0.9)
#' @name classical
NULL

#' @rdname classical
#' @export
classical_quantile <- function(x, tau = 0.5, conf = 0.95,
                               side = c("two.sided", "upper", "lower"),
                               na.rm = FALSE) {
  x <- check_data(check_missing(x, na.rm)$x)
  several <- is.numeric(tau) && length(tau) > 1L && is.null(dim(tau))
  tau <- if (several) check_levels(tau, "tau") else check_unit(tau, "tau")
  conf <- check_unit(conf, "conf")
  side <- check_side(side)
  # every level is checked before any interval is built
  for (t in tau) check_size(x, "quantile", t, NULL, conf, side)
  one <- function(t) {
    plan <- order_quantile_plan(length(x), t, conf, side)
    order_interval(x, plan)
  }
  if (!several) {
    return(one(tau))
  }
  fits <- lapply(tau, one)
  names <- quantile_names(tau)
  out <- do.call(rbind, lapply(fits, function(f) {
    f <- as.vector(f)
    c(lower = f[1L], upper = f[2L])
  }))
  rownames(out) <- names
  order <- do.call(rbind, lapply(fits, attr, "order"))
  dimnames(order) <- list(names, c("lower", "upper"))
  structure(out, tau = tau, order = order,
            confidence = vapply(fits, attr, 0, "confidence"))
}

#' @rdname classical
#' @export
classical_tolerance <- function(x, content = 0.9, conf = 0.95,
                                side = c("two.sided", "upper", "lower"),
                                na.rm = FALSE) {
  x <- check_data(check_missing(x, na.rm)$x)
  content <- check_unit(content, "content")
  conf <- check_unit(conf, "conf")
  side <- check_side(side)
  check_size(x, "tolerance", NULL, content, conf, side)
  plan <- order_tolerance_limit(length(x), content, conf, side)
  order_interval(x, plan)
}

#' @rdname classical
#' @export
classical_pair <- function(x, tau = c(0.25, 0.75), conf = 0.95,
                           na.rm = FALSE) {
  x <- check_data(check_missing(x, na.rm)$x)
  tau <- check_level_pair(tau, "tau")
  conf <- check_unit(conf, "conf")
  check_size(x, "pair", tau, NULL, conf)
  plan <- order_pair(length(x), tau, conf)
  order_interval(x, plan)
}

order_interval <- function(x, plan) {
  structure(order_limits(sort(x), plan$order), order = plan$order,
            confidence = plan$confidence)
}

# The limits c(lower, upper) of sorted data `s` at the order indices; an NA
# index is the open end of a one-sided limit.
order_limits <- function(s, order) {
  c(lower = if (is.na(order[1L])) -Inf else s[order[1L]],
    upper = if (is.na(order[2L])) Inf else s[order[2L]])
}

# One-sided limits: the upper bound of the tau-quantile is x_(r), r the
# smallest index with P(K <= r - 1) >= conf, K ~ Binomial(n, tau); the
# lower bound x_(n + 1 - r') mirrors it, r' from 1 - tau. The size checks
# make sure that r <= n.
order_bound <- function(n, tau, conf, side) {
  p <- if (side == "upper") tau else 1 - tau
  r <- stats::qbinom(conf, n, p) + 1
  # qbinom searches with a fuzz; settle r on the exact comparison
  while (r > 1 && stats::pbinom(r - 2, n, p) >= conf) r <- r - 1
  while (stats::pbinom(r - 1, n, p) < conf) r <- r + 1
  order <- if (side == "upper") c(NA, r) else c(n + 1 - r, NA)
  list(order = as.integer(order), confidence = stats::pbinom(r - 1, n, p))
}

# Tolerance intervals: Wilks's two-sided interval, or a one-sided limit
# (the upper bound of the content-quantile, or the lower bound of the
# (1 - content)-quantile).
order_tolerance_limit <- function(n, content, conf, side) {
  switch(side,
         two.sided = order_tolerance(n, content, conf),
         upper = order_bound(n, content, conf, "upper"),
         lower = order_bound(n, 1 - content, conf, "lower"))
}

# Exact coverage of [x_(l), x_(u)] for the tau-quantile: P(l <= K <= u - 1),
# K ~ Binomial(n, tau).
order_coverage_quantile <- function(n, tau, l, u) {
  stats::pbinom(u - 1, n, tau) - stats::pbinom(l - 1, n, tau)
}

# Exact probability that x_(r) <= q1 and x_(s) >= q2: with A the count at or
# below q1 and B the count in (q1, q2], the event is r <= A and A + B <= s - 1.
# Given A = a, B ~ Binomial(n - a, (tau2 - tau1) / (1 - tau1)).
order_coverage_pair <- function(n, tau, r, s) {
  if (s - 1 < r) {
    return(0)
  }
  a <- r:(s - 1)
  sum(stats::dbinom(a, n, tau[1L]) *
        stats::pbinom(s - 1 - a, n - a, (tau[2L] - tau[1L]) / (1 - tau[1L])))
}

# Confidence of Wilks's interval [x_(r), x_(n+1-r)] for `content`: the
# covered share is Beta(n + 1 - 2r, 2r).
order_coverage_tolerance <- function(n, content, r) {
  stats::pbeta(content, n + 1 - 2 * r, 2 * r, lower.tail = FALSE)
}

# Widen [l, u] one index at a time, on the side that is still inside the
# sample, until `coverage(l, u)` reaches conf. The sample-size checks make
# sure that [1, n] reaches it.
widen_until <- function(l, u, n, conf, coverage) {
  l <- max(l, 1)
  u <- min(u, n)
  p <- coverage(l, u)
  while (p < conf && (l > 1 || u < n)) {
    if (l > 1) l <- l - 1 else u <- u + 1
    p <- coverage(l, u)
  }
  list(order = as.integer(c(l, u)), confidence = p)
}

# The order statistics of the classical interval for the tau-quantile
# (two-sided) or of its one-sided bound.
order_quantile_plan <- function(n, tau, conf, side = "two.sided") {
  if (side == "two.sided") order_quantile(n, tau, conf) else
    order_bound(n, tau, conf, side)
}

order_quantile <- function(n, tau, conf) {
  half <- (1 - conf) / 2
  # l: largest with P(K <= l - 1) <= half; u: smallest with
  # P(K <= u - 1) >= 1 - half.
  l <- stats::qbinom(half, n, tau)
  if (stats::pbinom(l, n, tau) <= half) l <- l + 1
  u <- stats::qbinom(1 - half, n, tau) + 1
  widen_until(l, u, n, conf,
              function(l, u) order_coverage_quantile(n, tau, l, u))
}

order_pair <- function(n, tau, conf) {
  half <- (1 - conf) / 2
  r <- stats::qbinom(half, n, tau[1L])
  if (stats::pbinom(r, n, tau[1L]) <= half) r <- r + 1
  s <- stats::qbinom(1 - half, n, tau[2L]) + 1
  widen_until(r, s, n, conf,
              function(r, s) order_coverage_pair(n, tau, r, s))
}

order_tolerance <- function(n, content, conf) {
  r <- 1L
  while (2L * (r + 1L) <= n &&
         order_coverage_tolerance(n, content, r + 1L) >= conf) {
    r <- r + 1L
  }
  list(order = as.integer(c(r, n + 1L - r)),
       confidence = order_coverage_tolerance(n, content, r))
}

# Smallest n with f(n) >= conf for a coverage probability f that increases
# with n (doubling, then bisection).
smallest_n <- function(f, conf) {
  hi <- 2
  while (f(hi) < conf) {
    hi <- hi * 2
    if (hi > 2^40) {
      return(Inf)
    }
  }
  lo <- hi / 2
  if (f(lo) >= conf) {
    return(lo)
  }
  while (hi - lo > 1) {
    mid <- floor((lo + hi) / 2)
    if (f(mid) >= conf) hi <- mid else lo <- mid
  }
  hi
}

# Smallest sample sizes at which the distribution-free interval from the
# smallest to the largest observation reaches the confidence `conf`: below
# them no procedure based on the data's order alone can reach `conf`, and a
# bootstrap calibration has nothing to work with.
min_n_quantile <- function(tau, conf) {
  smallest_n(function(n) 1 - tau^n - (1 - tau)^n, conf)
}

min_n_pair <- function(tau, conf) {
  smallest_n(function(n) {
    1 - (1 - tau[1L])^n - tau[2L]^n + (tau[2L] - tau[1L])^n
  }, conf)
}

# One-sided limits: the most extreme order statistic is an upper limit of
# the p-quantile with probability 1 - p^n (a lower limit of the
# (1 - p)-quantile likewise).
min_n_one_sided <- function(p, conf) {
  smallest_n(function(n) 1 - p^n, conf)
}

min_n_tolerance <- function(content, conf) {
  smallest_n(function(n) {
    1 - n * content^(n - 1) + (n - 1) * content^n
  }, conf)
}

# The smallest sample size for `model` (see above); `tau` is unused for
# tolerance intervals and `content` for the others.
min_sample_size <- function(model, tau, content, conf, side = "two.sided") {
  if (side != "two.sided") {
    p <- switch(model, tolerance = content,
                quantile = if (side == "upper") tau else 1 - tau)
    return(min_n_one_sided(p, conf))
  }
  switch(model,
         quantile = min_n_quantile(tau, conf),
         pair = min_n_pair(tau, conf),
         tolerance = min_n_tolerance(content, conf))
}
