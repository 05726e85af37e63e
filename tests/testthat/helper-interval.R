# Data generators and a slow reference for the interval tests.

# Paired draws shaped like the joint samplers' output: q_upper = q_lower +
# exp(log_gap), with log_gap correlated with q_lower (rho) and q_lower of a
# chosen shape. "ties" rounds both columns to a coarse grid so that many draws
# share values.
sim_joint_draws <- function(n, rho, shape = c("normal", "skewed", "heavy", "ties")) {
  shape <- match.arg(shape)
  z1 <- stats::rnorm(n)
  z2 <- rho * z1 + sqrt(1 - rho^2) * stats::rnorm(n)
  q_lower <- switch(shape,
    normal = z1,
    skewed = stats::qexp(stats::pnorm(z1)),
    heavy = stats::qt(stats::pnorm(z1), df = 2),
    ties = round(z1 * 4) / 4
  )
  gap <- exp(0.5 * z2)
  if (shape == "ties") gap <- round(gap * 4) / 4 + 0.25
  list(q_lower = q_lower, q_upper = q_lower + gap)
}

# Share of draws whose pair lies inside [lower, upper], as count / n.
joint_share <- function(q_lower, q_upper, lower, upper) {
  sum(q_lower >= lower & q_upper <= upper) / length(q_lower)
}

# Reference by brute force: try every tail count k = 0, 1, ..., floor(n / 2)
# in turn and keep the last one whose interval still holds conf_level of the
# draws. Quadratic; for small n only.
interval_by_scan <- function(q_lower, q_upper, conf_level) {
  n <- length(q_lower)
  a <- sort(q_lower)
  b <- sort(q_upper)
  best <- NA_integer_
  for (k in 0:(n %/% 2)) {
    if (joint_share(q_lower, q_upper, a[k + 1], b[n - k]) >= conf_level) {
      best <- k
    }
  }
  list(k = best, lower = a[best + 1], upper = b[n - best])
}
