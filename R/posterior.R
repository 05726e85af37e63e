# Summaries and plots of posterior draws, shared by the two classes that
# hold them (pelmark_draws and pelmark_calibration).

# The draws as a matrix with one column per quantile.
draws_matrix <- function(draws) {
  if (is.matrix(draws)) draws else matrix(draws, ncol = 1L)
}

# The posterior median of each quantile, named by its level: what coef()
# returns for both classes.
posterior_medians <- function(draws, tau) {
  d <- draws_matrix(draws)
  stats::setNames(apply(d, 2L, stats::median), quantile_names(tau))
}

# The draws as a data frame, one row per draw: `draw`, then `q` (one
# quantile) or `q_lower` and `q_upper` (two).
draws_frame <- function(draws, model) {
  d <- draws_matrix(draws)
  out <- data.frame(draw = seq_len(nrow(d)), d)
  names(out)[-1L] <- if (ncol(d) == 1L) "q" else c("q_lower", "q_upper")
  out
}

# The standard deviation of draws, also for draws of subnormal data (the
# squares of 1e-316 underflow to 0) and of data near the largest double
# (the squares overflow): then computed on the draws divided by their
# largest magnitude and scaled back.
spread <- function(v) {
  s <- stats::sd(v)
  if (is.na(s) || (is.finite(s) && (s > 0 || !any(v != v[1L])))) {
    return(s)
  }
  m <- max(abs(v))
  stats::sd(v / m) * m
}

posterior_table <- function(draws, tau) {
  d <- draws_matrix(draws)
  tab <- t(apply(d, 2L, function(v) {
    c(mean = mean(v), sd = spread(v),
      stats::quantile(v, c(0.025, 0.25, 0.5, 0.75, 0.975), names = FALSE))
  }))
  colnames(tab) <- c("mean", "sd", "2.5%", "25%", "50%", "75%", "97.5%")
  rownames(tab) <- quantile_names(tau)
  tab
}

interval_matrix <- function(interval, rowname) {
  matrix(interval, nrow = 1L, dimnames = list(rowname, c("lower", "upper")))
}

# Histograms of one or two columns of draws on a common axis, with the
# interval as red vertical lines. With `data`, the axis covers all the data
# (drawn as a rug) as well as the draws; `classical` (an interval) and
# `estimate` (the sample quantiles) are drawn as grey and orange dashed
# lines when given.
draw_histograms <- function(d, interval, tau, cols, main, data = NULL,
                            xlab = "value", classical = NULL,
                            estimate = NULL) {
  rng <- range(d, interval, data, classical, estimate, finite = TRUE)
  breaks <- pretty(rng, n = 40)
  hs <- lapply(seq_len(ncol(d)), function(j) {
    graphics::hist(d[, j], breaks = breaks, plot = FALSE)
  })
  ymax <- max(vapply(hs, function(h) max(h$density), 0))
  graphics::plot(NA, xlim = range(breaks), ylim = c(0, ymax),
                 xlab = xlab, ylab = "posterior density", main = main)
  for (j in seq_along(hs)) {
    graphics::plot(hs[[j]], freq = FALSE, add = TRUE, border = "white",
                   col = grDevices::adjustcolor(cols[j], alpha.f = 0.6))
  }
  graphics::abline(v = interval, col = "red", lwd = 2)
  if (!is.null(classical)) {
    graphics::abline(v = classical, col = "grey40", lty = 2, lwd = 1.5)
  }
  if (!is.null(estimate)) {
    graphics::abline(v = estimate, col = "darkorange", lty = 2, lwd = 2)
  }
  if (!is.null(data)) graphics::rug(data, col = "grey40")
  keys <- c(if (ncol(d) == 2L) quantile_names(tau), "interval",
            if (!is.null(classical)) "classical",
            if (!is.null(estimate)) "sample estimate",
            if (!is.null(data)) "data")
  if (length(keys) > 1L) {
    k2 <- ncol(d) == 2L
    graphics::legend("topright", bty = "n", cex = 0.8, legend = keys,
                     fill = c(if (k2) grDevices::adjustcolor(cols, 0.6),
                              rep(NA, length(keys) - 2L * k2)),
                     border = NA,
                     col = c(if (k2) rep(NA, 2L), "red",
                             if (!is.null(classical)) "grey40",
                             if (!is.null(estimate)) "darkorange",
                             if (!is.null(data)) "grey40"),
                     lty = c(if (k2) rep(NA, 2L), 1,
                             if (!is.null(classical)) 2,
                             if (!is.null(estimate)) 2,
                             if (!is.null(data)) 1))
  }
}
