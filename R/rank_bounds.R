# The rank floor of a quantile interval: the default's two-sided interval
# reaches at least as far as the order statistics, interpolated within
# their gaps, that leave a share (1 - conf) / 2 of a Binomial(n, tau) count
# beyond each end. The count of observations below the population's
# tau-quantile is Binomial(n, tau) whatever the population, so the level of
# an interval in terms of ranks holds on any continuous data; the bootstrap
# measures the calibrated interval's coverage of the sample's own quantile
# and cannot see where the density between the order statistics differs
# from the sample's. Where the sample's median lies in one mode of a
# population with two (modes 4 SD apart) the sample's quantile sits in a
# mode while the population's lies in the trough several ranks away; the
# calibrated interval covered the population's median 0.922 and 0.925
# (n = 40, 150) in the every-data study, and its misses were data sets with
# 5 to 9 more observations on one side of the target than n / 2
# (bench/modes-mixture.md).

# G(j) = P(K < j), K ~ Binomial(n, tau), at the order statistics j = 1..n:
# the interval [x_(r), x_(s)] covers the tau-quantile with probability
# G(s) - G(r).
rank_cdf <- function(n, tau) stats::pbinom(0:(n - 1L), n, tau)

# The value at which G, interpolated linearly between the order statistics
# of sorted data `x`, equals p: x_(1) below G(1), x_(n) above G(n). The gap
# is found from qbinom() and a few values of G around it, not from G at
# every order statistic: at n = 10^6 that took a fifth of a second.
rank_point <- function(x, tau, p) {
  n <- length(x)
  G <- function(j) stats::pbinom(j - 1L, n, tau)
  # j: the number of order statistics with G(j) <= p (G increases with j)
  j <- min(stats::qbinom(p, n, tau) + 1L, n)
  while (j >= 1L && G(j) > p) j <- j - 1L
  while (j + 1L <= n && G(j + 1L) <= p) j <- j + 1L
  if (j < 1L) return(x[1L])
  if (j >= n) return(x[n])
  x[j] + (p - G(j)) / (G(j + 1L) - G(j)) * (x[j + 1L] - x[j])
}

# The interpolated rank interval of level conf with equal tails; for a
# one-sided bound ("upper", "lower") the interpolated order statistic
# leaving 1 - conf of the count beyond it, the other end open.
rank_floor_interval <- function(x, tau, conf, side = "two.sided") {
  x <- sort(x)
  switch(side,
    two.sided = {
      a <- (1 - conf) / 2
      c(lower = rank_point(x, tau, a), upper = rank_point(x, tau, 1 - a))
    },
    upper = c(lower = -Inf, upper = rank_point(x, tau, conf)),
    lower = c(lower = rank_point(x, tau, 1 - conf), upper = Inf))
}

# The rank level of an interval: G at its upper end minus G at its lower
# end, each interpolated as above (0 below x_(1), 1 above x_(n)).
rank_level <- function(x, tau, interval) {
  x <- sort(x)
  n <- length(x)
  G <- rank_cdf(n, tau)
  at <- function(v) {
    if (v < x[1L]) return(0)
    if (v > x[n]) return(1)
    j <- findInterval(v, x)
    if (j >= n) return(G[n])
    G[j] + (v - x[j]) / (x[j + 1L] - x[j]) * (G[j + 1L] - G[j])
  }
  at(interval[[2L]]) - at(interval[[1L]])
}

# A quantile fit held between its rank bounds: each limit reaches at least
# the rank floor and at most the classical interval (a one-sided bound: its
# one limit, between its one-sided floor and the classical bound). The floor
# lies inside the classical interval (its ends are interpolated within the
# gaps just inside the classical order statistics), so the result always
# holds the floor, and covers whenever the floor does, and is never longer
# than the classical interval, whose level is at least conf on any
# continuous data. A calibrated limit beyond the classical one adds length
# but no guarantee: in the every-data and tails studies the calibrated
# interval reached past the classical one on 26% to 98% of the continuous
# data sets, and the union with the floor was up to 1.35 times Nyblom's
# length and longer than the classical interval at tau 0.9, n = 30
# (bench/rank-bounds.md). The calibrated interval is kept as
# `calibrated_interval`; a moved limit has no Monte Carlo error (it is a
# function of the data). Unchanged where the calibrated interval lies
# between the bounds.
#
# On a lattice (R/discrete.R) the floor is moved to the nearest lattice
# points, as the calibrated limits are. The floor is then still a function
# of the data alone (no Monte Carlo error). The classical interval's limits
# are data values already. On discrete data, the count of observations
# below the quantile is Binomial(n, p-) with p- <= tau, and the count at or
# below it is Binomial(n, p+) with p+ >= tau, so an order-statistic
# interval covers at least as often as its binomial level says.
apply_rank_bounds <- function(fit, sorted = fit$data) {
  # the calibration's sorted copy where it passes one (sort() returns
  # sorted data at once)
  sorted <- sort(sorted)
  side <- if (is.null(fit$side)) "two.sided" else fit$side
  floor_iv <- rank_floor_interval(sorted, fit$tau, fit$conf, side)
  if (!is.null(fit$lattice)) {
    support <- if (is.null(fit$support)) c(-Inf, Inf) else fit$support
    floor_iv <- lattice_interval(floor_iv, fit$lattice, support)
  }
  floor_iv <- c(lower = floor_iv[[1L]], upper = floor_iv[[2L]])
  n <- length(sorted)
  plan <- order_quantile_plan(n, fit$tau, fit$conf, side)
  classical <- order_limits(sorted, plan$order)
  iv <- fit$interval
  # a one-sided bound's open end (the support's end) is left as it is
  out <- c(if (side == "upper") iv[[1L]] else
             min(max(iv[[1L]], classical[["lower"]]), floor_iv[["lower"]]),
           if (side == "lower") iv[[2L]] else
             max(min(iv[[2L]], classical[["upper"]]), floor_iv[["upper"]]))
  moved <- out != iv
  if (!any(moved)) return(fit)
  fit$calibrated_interval <- iv
  fit$interval[moved] <- out[moved]
  if (!is.null(fit$mc_sd)) fit$mc_sd[moved] <- 0
  fit$fallback <- "rank bounds"
  classical_name <- if (side == "two.sided") "the classical interval" else
    "the classical bound"
  where <- c(if (out[[1L]] < iv[[1L]]) "out to the rank floor" else
               if (out[[1L]] > iv[[1L]]) paste("in to", classical_name),
             if (out[[2L]] > iv[[2L]]) "out to the rank floor" else
               if (out[[2L]] < iv[[2L]]) paste("in to", classical_name))
  how <- if (all(moved) && where[[1L]] == where[[2L]]) {
    paste("both limits moved", where[[1L]])
  } else {
    paste(c("the lower limit moved", "the upper limit moved")[moved],
          where, collapse = ", ")
  }
  fit$fallback_reason <- how
  fit
}
