# Reference values for the exact posteriors by numerical integration, and
# resample weights drawn as the exact calibration routines draw them.

# Check-loss sum S(q) of weighted data at each q.
exact_ref_loss <- function(q, x, w, tau) {
  vapply(q, function(qq) {
    u <- x - qq
    sum(w * u * ifelse(u < 0, tau - 1, tau))
  }, 0)
}

# The integral of f above (upper = TRUE) or below each point, by integrate()
# between the point and its neighbouring break point plus the integrals
# between the break points, each integrated once. The break points are the
# knots (the data), where f has kinks, and points up to `span` beyond the
# outer knots, geometrically spaced; the caller makes f's mass beyond
# `span` negligible.
exact_ref_running <- function(f, knots, span, upper) {
  tail_pts <- span * 2^-(0:10)
  brk <- sort(unique(c(knots, min(knots) - tail_pts, max(knots) + tail_pts)))
  piece <- vapply(seq_len(length(brk) - 1L), function(i) {
    stats::integrate(f, brk[i], brk[i + 1L], rel.tol = 1e-13,
                     abs.tol = 0)$value
  }, 0)
  below_brk <- c(0, cumsum(piece))        # integral from brk[1] to brk[j]
  above_brk <- rev(c(0, cumsum(rev(piece))))
  function(s) vapply(s, function(v) {
    if (v <= brk[1L]) return(if (upper) above_brk[1L] else 0)
    if (v >= brk[length(brk)]) return(if (upper) 0 else below_brk[length(brk)])
    j <- findInterval(v, brk)                # brk[j] <= v < brk[j + 1]
    if (upper) {
      stats::integrate(f, v, brk[j + 1L], rel.tol = 1e-13,
                       abs.tol = 0)$value + above_brk[j + 1L]
    } else {
      below_brk[j] + stats::integrate(f, brk[j], v, rel.tol = 1e-13,
                                      abs.tol = 0)$value
    }
  }, 0)
}

# Unnormalised density exp(-eta (S(q) - min S)), 1 at the mode.
exact_ref_density <- function(x, w, tau, eta) {
  ms <- min(exact_ref_loss(x, x, w, tau))
  function(q) exp(-eta * (exact_ref_loss(q, x, w, tau) - ms))
}

# CDF of one quantile's posterior at q, and of the pair's marginals
# (margin 1: lower, 2: upper), by integrate().
exact_ref_cdf <- function(x, w, tau, eta, q, margin = 0L) {
  knots <- sort(unique(x[w > 0]))
  # The tails decay at least at rate eta * sum(w) * min(tau, 1 - tau):
  # beyond 80 / rate their mass is below exp(-80) of the mode's.
  span <- 80 / (eta * sum(w) * min(c(tau, 1 - tau)))
  if (length(tau) == 1L) {
    f <- exact_ref_density(x, w, tau, eta)
  } else {
    f_l <- exact_ref_density(x, w, tau[1L], eta)
    f_u <- exact_ref_density(x, w, tau[2L], eta)
    f <- if (margin == 1L) {
      above_u <- exact_ref_running(f_u, knots, span, upper = TRUE)
      function(s) f_l(s) * above_u(s)
    } else {
      below_l <- exact_ref_running(f_l, knots, span, upper = FALSE)
      function(s) f_u(s) * below_l(s)
    }
  }
  below <- exact_ref_running(f, knots, span, upper = FALSE)
  z <- below(Inf)
  below(q) / z
}

# Counts of bootstrap resample b the calibration routines draw after
# set.seed(seed): n uniforms of their resample stream per resample, resample
# 1 first; element i of a resample is x[floor(n U_i) + 1].
exact_resample_weights <- function(n, seed, b) {
  set.seed(seed)
  u <- exact_uniforms_cpp(n * b)[(b - 1) * n + seq_len(n)]
  tabulate(floor(u * n) + 1, nbins = n)
}

# The B resamples of z (one per column) the exact threshold routines draw
# from this point of R's stream: element k of a resample is
# z[floor(n U_k) + 1], the uniforms read from the routines' resample
# stream in order, resample 1 first.
exact_draw_resamples <- function(z, B) {
  n <- length(z)
  u <- exact_uniforms_cpp(n * B)
  matrix(z[pmin(floor(u * n), n - 1) + 1], nrow = n, ncol = B)
}

# Thresholds of B resamples, drawn after set.seed(seed), for a case with
# z, model, levels, conf, side and support (NULL: unbounded): by the grid
# scan, or by bracketing with only the `keep` smallest searched (0: all).
case_thresholds <- function(cs, B, seed, scan = FALSE, keep = 0L) {
  support <- if (is.null(cs$support)) c(-Inf, Inf) else cs$support
  target <- exact_score_target(cs$z, cs$model, cs$levels, cs$side, support)
  set.seed(seed)
  exact_thresholds(cs$z, cs$model, cs$levels, cs$conf, B, target,
                   scan = scan, side = cs$side, support = support,
                   keep = keep)
}

# A calibration with only the smallest thresholds searched (`sel`) against
# one on the same resamples with every threshold exact (`ref`): the same
# calibrated eta and coverage, the same searched thresholds, and lower
# bounds at or below the exact thresholds.
expect_selection_exact <- function(sel, ref, tolerance, label) {
  bound <- sel$bound
  expect_equal(sel$eta, ref$eta, tolerance = tolerance, info = label)
  expect_identical(sel$coverage, ref$coverage, info = label)
  expect_equal(sel$eta_b[!bound], ref$eta_b[!bound], tolerance = tolerance,
               info = label)
  expect_true(all(ref$eta_b[bound] >= sel$eta_b[bound] * (1 - tolerance)),
              info = label)
}
