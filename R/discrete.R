# Discrete data: counts, rounded measurements and other samples whose
# values lie on a lattice origin + k * step.
#
# The population's quantiles and the content of an interval change only at
# the lattice points, and a continuous posterior puts its limits between
# them (a lower limit at 0.03 leaves out every zero of a count sample). The
# calibration therefore runs on a continuous copy of the data: each value
# is spread uniformly over its lattice cell, y = x + step * (u - 1/2) with
# u uniform on (0, 1). If X has its atoms on the lattice, Y is continuous
# with quantiles q_Y(tau) in the cell of q_X(tau), and X = round(Y) lies in
# [round(L), round(U)] whenever Y lies in [L, U]. Rounding the limits of a
# calibrated interval for Y to the nearest lattice points therefore gives
# an interval for X that covers at least as often: a credible interval for
# a quantile holds q_X(tau) whenever the one for Y holds q_Y(tau), and a
# tolerance interval holds at least the content of Y's. The limits land on
# values the data can take and the interval's content counts the atoms at
# both ends. A limit exactly half-way between two lattice points is moved
# outward.

# Largest number the smallest gap between distinct values is divided by in
# the search for the lattice's step: a rounded sample may miss every pair
# of neighbouring lattice points, but not for long.
lattice_max_divisor <- 12L

# How far (in steps) a gap may lie from a whole number of steps and still
# count as one: room for the representation error of decimal steps.
lattice_tolerance <- 1e-6

# The lattice of a tied sample: list(origin, step, values) when x has ties
# and every distinct value is origin + k * step for a whole k (origin the
# smallest value, `values` the distinct ones), else NULL. The step is the
# largest that fits, found among the smallest gap divided by 1 to
# lattice_max_divisor. Continuous data (no ties) are never put on a
# lattice; tied data whose values fit no such lattice (say, many zeros
# beside continuous values) are left as they are. `x_sorted` is sort(x)
# (made here when not given): the gaps between distinct values are its
# nonzero differences (the last of a run of equal values to the next
# value), read by lattice_step_cpp() in one pass, and the distinct values
# are formed only for a lattice found.
data_lattice <- function(x, x_sorted = NULL) {
  if (is.null(x_sorted)) x_sorted <- sort(x)
  step <- lattice_step_cpp(x_sorted, lattice_max_divisor, lattice_tolerance)
  if (is.na(step)) return(NULL)
  lowest <- x_sorted[1L]
  range <- x_sorted[length(x_sorted)] - lowest
  # the step from the whole range, where rounding errors weigh least
  span <- round(range / step)
  list(origin = lowest, step = range / span,
       values = sorted_distinct(x_sorted))
}

# The distinct values of a sorted vector, in order: sort(unique(x)) from
# sort(x). A stable sort keeps 0 and -0 in the data's order, so the first
# of equal values kept is the one unique() keeps.
sorted_distinct <- function(s) {
  n <- length(s)
  if (n < 2L) return(s)
  s[c(TRUE, s[-1L] != s[-n])]
}

# A continuous copy of x: each value spread uniformly over its lattice
# cell. Draws length(x) uniforms.
spread_on_lattice <- function(x, lattice) {
  x + lattice$step * (stats::runif(length(x)) - 0.5)
}

# Limits moved to the nearest lattice point, a half-way one outward (the
# lower limit down, the upper one up); an infinite limit stays as it is.
# A lattice point within a millionth of a step of an observed value is
# that value, so that a limit prints as the data do.
to_lattice <- function(limits, lattice, end = c("lower", "upper")) {
  end <- match.arg(end)
  t <- (limits - lattice$origin) / lattice$step
  # half-way within the representation error counts as half-way
  tol <- lattice_tolerance
  k <- if (end == "lower") ceiling(t - 0.5 - tol) else floor(t + 0.5 + tol)
  out <- lattice$origin + k * lattice$step
  out[!is.finite(limits)] <- limits[!is.finite(limits)]
  near <- match_observed(out, lattice)
  out[!is.na(near)] <- lattice$values[near[!is.na(near)]]
  out
}

# For each value, the index of the observed lattice value it equals up to
# a millionth of a step, or NA.
match_observed <- function(v, lattice) {
  u <- lattice$values
  i <- findInterval(v, u, all.inside = TRUE)
  vapply(seq_along(v), function(j) {
    if (!is.finite(v[j])) return(NA_integer_)
    cand <- c(i[j], i[j] + 1L)
    d <- abs(u[cand] - v[j])
    if (min(d) <= lattice_tolerance * lattice$step) cand[which.min(d)] else
      NA_integer_
  }, 0L)
}

# The declared support moved inward to lattice points: a finite bound that
# falls between lattice points is replaced by the nearest lattice point
# within the support, so that a limit clamped to it is a value the data
# can take.
support_on_lattice <- function(support, lattice) {
  out <- support
  if (is.finite(support[1L])) {
    out[1L] <- to_lattice_inward(support[1L], lattice, "lower")
  }
  if (is.finite(support[2L])) {
    out[2L] <- to_lattice_inward(support[2L], lattice, "upper")
  }
  out
}

to_lattice_inward <- function(bound, lattice, end) {
  t <- (bound - lattice$origin) / lattice$step
  tol <- lattice_tolerance
  k <- if (end == "lower") ceiling(t - tol) else floor(t + tol)
  v <- lattice$origin + k * lattice$step
  near <- match_observed(v, lattice)
  if (!is.na(near)) lattice$values[near] else v
}

# Limits of an interval (c(lower, upper)) on the data's lattice, within the
# declared support.
lattice_interval <- function(limits, lattice, support) {
  s <- support_on_lattice(support, lattice)
  lo <- to_lattice(limits[1L], lattice, "lower")
  hi <- to_lattice(limits[2L], lattice, "upper")
  c(min(max(lo, s[1L]), s[2L]), max(min(hi, s[2L]), s[1L]))
}
