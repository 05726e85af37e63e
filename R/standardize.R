# Work on a standardized copy of the data.
#
# The check loss is location and scale equivariant: with x = c + s * z
# (s > 0) and q = c + s * q_z, the loss of x around q is s times the loss of
# z around q_z. The Gibbs posterior of q for the data x at learning rate eta
# is therefore the posterior of q_z for z at eta * s, moved and stretched by
# the same map. The samplers and the calibration, however, have tuning values
# in fixed units (the slice width `w`, the Metropolis `proposal_sd`, the start
# of the log gap, the steps of the recursion), so they are run on
# z = (x - c) / s and everything is mapped back:
#
#   draws and limits on the data scale = c + s * (values on the z scale)
#   eta on the data scale              = eta on the z scale / s
#
# c is the median and s the MAD (scaled to estimate the standard deviation of
# normal data); when the MAD is zero (more than half of the values tied), the
# IQR / 1.349, and when that is zero too, the standard deviation.
#
# Finite data can still overflow here: values near +-1.8e308 have a
# difference beyond the largest double, and a value far out beside a tiny
# scale gives an infinite z. Such data are refused by check_standardized()
# with that cause named (not as non-finite data, which they are not).

# `x_sorted`, when given, is sort(x), from which the median is read.
standardize <- function(x, x_sorted = NULL) {
  center <- if (is.null(x_sorted)) stats::median(x) else
    sorted_median(x_sorted)
  # mad()'s scale factor, 1.4826, times the median absolute deviation
  scale <- if (is.null(x_sorted)) stats::mad(x, center = center) else
    1.4826 * sorted_abs_median(x_sorted, center)
  method <- "MAD"
  if (!(scale > 0)) {
    scale <- stats::IQR(x) / 1.349
    method <- "IQR / 1.349"
  }
  if (!(scale > 0)) {
    scale <- stats::sd(x)
    method <- "SD"
  }
  z <- (x - center) / scale
  check_standardized(x, z, center, scale, method)
  list(z = z, center = center, scale = scale, method = method)
}

# median() of sorted data: the middle value, or the mean of the two middle
# ones, as median() takes them from its partial sort.
sorted_median <- function(s) {
  n <- length(s)
  half <- (n + 1L) %/% 2L
  if (n %% 2L == 1L) s[half] else mean(s[half + 0L:1L])
}

# median(abs(s - center)) of sorted data s, without forming the deviations:
# they fall over the values below center and rise over the others, two
# sorted runs, and each order statistic of their union is found by
# bisection on how many of it come from the first run.
sorted_abs_median <- function(s, center) {
  n <- length(s)
  below <- findInterval(center, s, left.open = TRUE)
  # the j-th smallest deviation of the values below center, and of the rest
  dev_below <- function(j) abs(s[below + 1L - j] - center)
  dev_rest <- function(j) abs(s[below + j] - center)
  kth <- function(k) {
    lo <- max(0L, k - (n - below))
    hi <- min(k, below)
    # the smallest i with dev_below(i + 1) >= dev_rest(k - i): the k
    # smallest are then the first i of one run and k - i of the other
    while (lo < hi) {
      i <- (lo + hi) %/% 2L
      if (dev_below(i + 1L) < dev_rest(k - i)) lo <- i + 1L else hi <- i
    }
    max(if (lo > 0L) dev_below(lo) else -Inf,
        if (k > lo) dev_rest(k - lo) else -Inf)
  }
  half <- (n + 1L) %/% 2L
  if (n %% 2L == 1L) kth(half) else mean(c(kth(half), kth(half + 1L)))
}

to_data_scale <- function(v, std) {
  std$center + std$scale * v
}

to_std_scale <- function(v, std) {
  (v - std$center) / std$scale
}

# Bootstrap resamples of z, one per column, drawn exactly as the calibration
# routines draw theirs: element k of a resample is z[floor(n * U_k)] with one
# uniform U_k per element, resample 1 first. Calling this after the same seed
# gives the matrix the calibration builds from the same point of the stream.
draw_resamples <- function(z, B) {
  n <- length(z)
  idx <- floor(stats::runif(n * B) * n) + 1
  matrix(z[idx], nrow = n, ncol = B)
}
