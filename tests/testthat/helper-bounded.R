# References for bounded supports and one-sided scores.

# CDF at q of one quantile's posterior restricted to [lo, hi], from the
# unrestricted law: (F(q) - F(lo)) / (F(hi) - F(lo)), clamped to [lo, hi].
restricted_cdf_ref <- function(x, w, tau, eta, q, lo, hi) {
  cdf <- function(v) pelmark:::exact_cdf_cpp(x, w, tau, eta, v, 0L)
  f_lo <- if (is.finite(lo)) cdf(lo) else 0
  f_hi <- if (is.finite(hi)) cdf(hi) else 1
  (cdf(pmin(pmax(q, lo), hi)) - f_lo) / (f_hi - f_lo)
}

# Marginal CDF of the pair's lower (margin 1) or upper (2) quantile at q,
# with the joint density f_L(l) f_U(u) on lo <= l < u <= hi (both finite),
# by nested integrate() with breaks at the data.
restricted_pair_cdf_ref <- function(x, tau, eta, q, lo, hi, margin) {
  w <- rep(1, length(x))
  f_l <- exact_ref_density(x, w, tau[1L], eta)
  f_u <- exact_ref_density(x, w, tau[2L], eta)
  brk <- sort(unique(c(lo, x, hi)))
  integ <- function(f, a, b) {
    if (b <= a) return(0)
    pts <- c(a, brk[brk > a & brk < b], b)
    sum(vapply(seq_len(length(pts) - 1L), function(i) {
      stats::integrate(f, pts[i], pts[i + 1L], rel.tol = 1e-11,
                       abs.tol = 0)$value
    }, 0))
  }
  inner <- if (margin == 1L) {
    function(s) vapply(s, function(l) f_l(l) * integ(f_u, l, hi), 0)
  } else {
    function(s) vapply(s, function(u) f_u(u) * integ(f_l, lo, u), 0)
  }
  total <- integ(inner, lo, hi)
  vapply(q, function(v) integ(inner, lo, v) / total, 0)
}

# Small settings of the exact method with a bounded support (every covering
# set is scanned there, which costs more evaluations).
bounded_small <- exact_control(B = 100, n_outer = 10, n_inner = 20,
                               n_draws = 400)

# Whether every value of v lies within [lo, hi].
within_support <- function(v, lo, hi) all(v >= lo & v <= hi)
