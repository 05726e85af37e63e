# Bootstraps other than the plain one for the exact calibration, under
# study for the populations where even the corrected plain bootstrap
# undercovers (long right tails the sample barely shows, contents near 1):
#
# * "m_out_of_n": resamples of size m < n from the data, m chosen by Bickel
#   and Sakov's rule (choose_m());
# * "smoothed": resamples from a kernel-smoothed copy of the data
#   (smoothed_population());
# * "tail": resamples from the data with generalized Pareto tails fitted
#   beyond high thresholds by probability-weighted moments
#   (tail_population(), gpd_pwm()).
#
# Each gives B resamples whose covering sets in eta are found by the exact
# engine (exact_thresholds_given_cpp(), src/thresholds_given.cpp); the
# calibrated eta is the largest eta held by the share conf' of them, conf'
# being conf or the working level of the plain iterated bootstrap
# (correct_level()) when the level is corrected. Everything works on the
# standardized data z.
#
# A resample is scored against the population it was drawn from: the
# empirical one for "m_out_of_n" (the target of exact_score_target(), the
# data themselves for a tolerance interval), the smoothed or tail-fitted
# population otherwise (its quantiles as targets; for a tolerance interval
# its quantiles at the levels (i - 1/2) / 2000 play the population).

# Bootstraps the calibrations accept.
bootstrap_choices <- c("plain", "m_out_of_n", "smoothed", "tail")

# Settings of the bootstraps: the ratio of the geometric grid of m and its
# smallest size, the resamples per m of the choice of m; the number of
# quantiles that stand for a smooth population; the share of the data in
# each fitted tail and the fewest exceedances a tail is fitted on; the
# largest sample on which calibrate_tolerance() takes the smoothed bootstrap
# by default.
variant_defaults <- list(m_ratio = 0.75, m_smallest = 10L, m_select_B = 200L,
                         reference_size = 2000L, tail_share = 0.15,
                         tail_min = 10L, smoothed_default_max_n = 2000L)

# Covering sets of given resamples: `resamples` a list of count vectors over
# the sorted distinct `values`, or (values = numeric()) of value vectors, or
# a matrix with one resample per column. The result is that of the
# threshold routines (eta, coverage, eta_b, sets, irregular). `side` and
# `support` as for exact_thresholds() (model "quantile" for a one-sided
# bound; bounds need count resamples).
given_thresholds <- function(resamples, model, levels, conf, target = NULL,
                             reference = numeric(), values = numeric(),
                             scan = FALSE, side = "two.sided",
                             support = c(-Inf, Inf), keep = 0L) {
  if (is.matrix(resamples)) {
    resamples <- lapply(seq_len(ncol(resamples)), function(j) resamples[, j])
  }
  grid <- exact_grid_defaults
  step <- if (scan) grid$scan_step else grid$bracket_step
  exact_thresholds_given_cpp(as.double(values), lapply(resamples, as.double),
                             model, as.double(levels), conf,
                             as.double(if (is.null(target)) numeric()
                                       else target),
                             as.double(reference), grid$eta_range, step, scan,
                             side_code(side),
                             if (any(is.finite(support))) support else NULL,
                             keep,
                             exact_descent_step(model, levels, conf, side,
                                                scan))
}

# given_thresholds() on B resamples of a smoothed population (from
# smoothed_population()), drawn in compiled code one at a time: the same
# resamples as B calls of pop$r(n) under the same seed, without holding
# them (B x n values) at once.
smoothed_thresholds <- function(pop, B, model, levels, conf, target = NULL,
                                reference = numeric(), scan = FALSE,
                                side = "two.sided", keep = 0L) {
  grid <- exact_grid_defaults
  step <- if (scan) grid$scan_step else grid$bracket_step
  exact_thresholds_smoothed_cpp(as.double(pop$z), pop$shift, pop$bandwidth,
                                pop$shrink, as.integer(B), model,
                                as.double(levels), conf,
                                as.double(if (is.null(target)) numeric()
                                          else target),
                                as.double(reference), grid$eta_range, step,
                                scan, side_code(side), as.integer(keep),
                                exact_descent_step(model, levels, conf, side,
                                                   scan))
}

# Counts over the sorted distinct values of z of a with-replacement sample
# of size m (m uniforms, element floor(n U) + 1 of z as given).
resample_counts <- function(z, m, values = sort(unique(z))) {
  n <- length(z)
  idx <- pmin(floor(n * stats::runif(m)), n - 1) + 1
  tabulate(match(z[idx], values), nbins = length(values))
}

# --- the m-out-of-n bootstrap ----------------------------------------------

# The geometric grid m_j = ceiling(ratio^j n), j = 0, 1, ..., of distinct
# sizes down to `smallest` (n itself when n is smaller).
m_grid <- function(n, ratio = variant_defaults$m_ratio,
                   smallest = variant_defaults$m_smallest) {
  if (n <= smallest) return(n)
  j <- 0:floor(log(smallest / n) / log(ratio))
  m <- unique(ceiling(ratio^j * n))
  m[m >= smallest]
}

# Kolmogorov distance between the empirical distributions of two samples.
ks_distance <- function(a, b) {
  at <- sort(unique(c(a, b)))
  max(abs(stats::ecdf(a)(at) - stats::ecdf(b)(at)))
}

# Bickel and Sakov's rule: given, for each size of the decreasing grid `m`,
# bootstrap replicates of the statistic (a list of matrices or vectors, one
# column per component), the size m_j at which the distance between the
# replicates' distributions at m_j and m_{j+1} is smallest (the first such
# j). The distance is the Kolmogorov distance, the largest over components.
# Returns the chosen m and the distances.
choose_m <- function(m, replicates) {
  k <- length(m)
  if (k < 2L) return(list(m = m[1L], distance = numeric()))
  d <- vapply(seq_len(k - 1L), function(j) {
    a <- as.matrix(replicates[[j]])
    b <- as.matrix(replicates[[j + 1L]])
    max(vapply(seq_len(ncol(a)), function(i) ks_distance(a[, i], b[, i]), 0))
  }, 0)
  list(m = m[which.min(d)], distance = d)
}

# The statistic of the choice of m on a resample of size m: sqrt(m) times
# the deviation of the resample's type-1 quantiles at the model's levels
# from the data's (both levels for a tolerance interval or a pair).
m_statistic <- function(zb, z_q, levels) {
  sqrt(length(zb)) * (type1_quantile(zb, levels) - z_q)
}

# stats::quantile(x, p, type = 1) without its overhead (the choice of m
# takes thousands of them): order statistic j + (n p > j), j = floor(n p +
# fuzz), within 1..n.
type1_quantile <- function(x, p) {
  n <- length(x)
  np <- n * p
  j <- floor(np + 4 * .Machine$double.eps)
  idx <- pmin(pmax(j + (np > j), 1), n)
  sort.int(x, partial = unique(idx))[idx]
}

# The size m of the m-out-of-n bootstrap on z for the quantile levels
# `levels`: Bickel and Sakov's rule over m_grid(), with `B_select`
# resamples per size.
select_m <- function(z, levels, B_select = variant_defaults$m_select_B) {
  n <- length(z)
  m <- m_grid(n)
  z_q <- type1_quantile(z, levels)
  reps <- lapply(m, function(mj) {
    r <- vapply(seq_len(B_select), function(b) {
      idx <- pmin(floor(n * stats::runif(mj)), n - 1) + 1
      m_statistic(z[idx], z_q, levels)
    }, numeric(length(levels)))
    # one row per resample, one column per level
    if (is.matrix(r)) t(r) else matrix(r, ncol = 1L)
  })
  choose_m(m, reps)
}

# --- the smoothed bootstrap -------------------------------------------------

# Silverman's bandwidth 0.9 min(sd, IQR / 1.34) n^(-1/5); the sd alone when
# the IQR is 0.
silverman_bandwidth <- function(z) {
  s <- stats::sd(z)
  r <- stats::IQR(z) / 1.34
  spread <- if (r > 0) min(s, r) else s
  0.9 * spread * length(z)^(-1 / 5)
}

# The smoothed population of z: an element is mean(z) + (z_I - mean(z) +
# h e) / sqrt(1 + h^2 / var(z)), I uniform on 1..n and e standard normal,
# so that the variance stays that of z (shrunk kernel smoothing). Returns
# its generator and its quantile function (inverted from its distribution
# function on a fine grid, see smoothed_cdf_grid()).
smoothed_population <- function(z, h = silverman_bandwidth(z)) {
  n <- length(z)
  mu <- mean(z)
  shrink <- 1 / sqrt(1 + h^2 / stats::var(z))
  lo <- mu + (min(z) - mu - 8 * h) * shrink
  hi <- mu + (max(z) - mu + 8 * h) * shrink
  # points h / 10 apart (on the kernel's scale), at least 4000 and at most
  # 2^16: a few far outliers stretch the grid, and on an even grid the
  # body's quantiles are only as good as its spacing
  size <- if (h > 0) (max(z) - min(z) + 16 * h) / (h / 10) + 1 else 0
  grid <- seq(lo, hi, length.out = as.integer(min(max(size, 4000), 2^16)))
  # y = mu + (z_i - mu + h e) * shrink  <=>  e = (u - z_i) / h with
  # u = (y - mu) / shrink + mu, so the distribution function at y is the
  # mean of pnorm((u - z_i) / h)
  p <- smoothed_cdf_grid(z, h, (grid - mu) / shrink + mu)
  list(
    # the compiled calibration draws the same resamples from these
    z = z, shift = mu, shrink = shrink,
    r = function(m) {
      idx <- pmin(floor(n * stats::runif(m)), n - 1) + 1
      mu + (z[idx] - mu + h * stats::rnorm(m)) * shrink
    },
    q = function(prob) {
      keep <- !duplicated(p)
      stats::approx(p[keep], grid[keep], xout = prob, rule = 2,
                    ties = "ordered")$y
    },
    bandwidth = h)
}

# mean(pnorm((u - z) / h)) at each point u of an evenly spaced grid that
# reaches 8 h beyond the data on both sides. Summed directly this costs
# length(u) * length(z) normal probabilities (seconds at n = 2000), so the
# data are binned linearly onto the grid and the binned weights convolved
# with the kernel by FFT: O(G log G) for G grid points. Linear binning moves
# the result by O((spacing / h)^2): on grids of 4000 points, about 1e-6 on
# normal, exponential, t2 and rounded data and 4e-5 on a Cauchy sample
# (spacing h / 9), far below the bootstrap's own noise (the tests compare
# it with the direct sum); smoothed_population() keeps the spacing at
# h / 10 or finer up to 2^16 points. Rounding in the FFT leaves noise near
# 1e-15, removed by clamping to [0, 1] and taking the running maximum.
# Without spread (h = 0) the sum is taken directly.
smoothed_cdf_grid <- function(z, h, u) {
  if (!(h > 0) || length(u) < 2L) {
    return(vapply(u, function(v) mean(stats::pnorm((v - z) / h)), 0))
  }
  g <- length(u)
  step <- (u[g] - u[1L]) / (g - 1L)
  pos <- (z - u[1L]) / step
  k <- pmin(pmax(floor(pos), 0), g - 2)
  f <- pos - k
  # each observation's weight split between the grid points around it
  w <- numeric(g)
  below <- rowsum(1 - f, k + 1L)
  at <- as.integer(rownames(below))
  w[at] <- below[, 1L]
  above <- rowsum(f, k + 2L)
  at <- as.integer(rownames(above))
  w[at] <- w[at] + above[, 1L]
  # kernel at offsets m = -(g - 1) .. g - 1 grid steps, index m + g; the
  # sum at grid point j is the convolution's term j + g - 1, which a
  # circular convolution of any length >= 2 g - 1 gives without wrapping
  kern <- stats::pnorm(seq(-(g - 1L), g - 1L) * step / h)
  len <- stats::nextn(2L * g - 1L)
  conv <- Re(stats::fft(stats::fft(c(w, numeric(len - g))) *
                          stats::fft(c(kern, numeric(len - 2L * g + 1L))),
                        inverse = TRUE)) / len
  p <- conv[g:(2L * g - 1L)] / length(z)
  cummax(pmin(pmax(p, 0), 1))
}

# --- resampling with fitted tails --------------------------------------------

# Generalized Pareto fit to exceedances y > 0 by probability-weighted
# moments (Hosking and Wallis, 1987): with a0 = mean(y) and a1 the mean of
# (1 - p_i) y_(i), p_i = (i - 0.35) / k, the shape is xi = 2 - a0 / (a0 -
# 2 a1) and the scale sigma = 2 a0 a1 / (a0 - 2 a1). The law is
# P(Y > y) = (1 + xi y / sigma)^(-1 / xi). Returns c(xi, sigma), or NA when
# a0 <= 2 a1 (no fit), which happens only when every exceedance is 0 (the
# weights 1 - p_i fall as y_(i) rises, so a1 <= 0.45 a0 otherwise); the
# estimate of xi is always below 1.
gpd_pwm <- function(y) {
  y <- sort(y)
  k <- length(y)
  p <- (seq_len(k) - 0.35) / k
  a0 <- mean(y)
  a1 <- mean((1 - p) * y)
  if (!(a0 - 2 * a1 > 0)) return(c(xi = NA_real_, sigma = NA_real_))
  c(xi = 2 - a0 / (a0 - 2 * a1), sigma = 2 * a0 * a1 / (a0 - 2 * a1))
}

# Quantile of the generalized Pareto law at probability p.
gpd_quantile <- function(p, xi, sigma) {
  if (abs(xi) < 1e-12) return(-sigma * log1p(-p))
  sigma / xi * ((1 - p)^(-xi) - 1)
}

# The number of exceedances each fitted tail rests on: the share
# `tail_share` of n, at least `tail_min`, at most a third of n.
tail_count <- function(n, share = variant_defaults$tail_share,
                       smallest = variant_defaults$tail_min) {
  min(max(ceiling(share * n), smallest), floor(n / 3))
}

# Both tails of z as generalized Pareto laws: the k largest values beyond
# the (k + 1)-th largest, and the k smallest (on -z) beyond the (k + 1)-th
# smallest, k = tail_count(n). A tail whose fit fails keeps the data's
# values.
fit_tails <- function(z, k = tail_count(length(z))) {
  s <- sort(z)
  n <- length(s)
  # a tail's threshold u and its k largest values, increasing
  one <- function(u, top) {
    fit <- gpd_pwm(top - u)
    list(u = u, xi = fit[["xi"]], sigma = fit[["sigma"]],
         ok = all(is.finite(fit)))
  }
  # the lower tail is the upper one of -z: sort(-z) is -rev(s) (up to the
  # order of tied zeros of either sign), whose last k + 1 values are those
  # of -s[(k + 1):1]
  lower <- if (k >= 1L) one(-s[k + 1L], -s[k:1]) else {
    v <- -rev(s)
    one(v[n - k], v[(n - k + 1):n])
  }
  list(k = k, n = n, upper = one(s[n - k], s[(n - k + 1):n]), lower = lower)
}

# The population of z with fitted tails: below the share k / n and above
# 1 - k / n the fitted generalized Pareto laws, in between the data's
# middle n - 2k order statistics, each with probability 1 / n. Returns the
# generator, the quantile function and the fit.
tail_population <- function(z, tails = fit_tails(z)) {
  s <- sort(z)
  n <- length(s)
  k <- tails$k
  pk <- k / n
  body <- s[(k + 1):(n - k)]
  q <- function(prob) {
    out <- numeric(length(prob))
    up <- prob > 1 - pk
    lo <- prob < pk
    mid <- !up & !lo
    # the body: the middle order statistics at their plotting positions
    j <- pmin(pmax(ceiling((prob[mid] - pk) * n), 1), n - 2 * k)
    out[mid] <- body[j]
    out[up] <- tail_quantile(tails$upper, (prob[up] - (1 - pk)) / pk, s, k,
                             upper = TRUE)
    out[lo] <- -tail_quantile(tails$lower, (pk - prob[lo]) / pk, sort(-z), k,
                              upper = TRUE)
    out
  }
  list(r = function(m) q(stats::runif(m)), q = q, tails = tails)
}

# A tail's quantile at the conditional probability p of its exceedances:
# the fitted law's, or the data's largest values when the fit failed.
tail_quantile <- function(tail, p, sorted, k, upper) {
  if (tail$ok) return(tail$u + gpd_quantile(p, tail$xi, tail$sigma))
  n <- length(sorted)
  sorted[pmin(n - k + pmax(ceiling(p * k), 1), n)]
}

# --- the calibration ----------------------------------------------------------

# The resamples, target and reference of one bootstrap on z. A one-sided
# limit (side "upper" or "lower") bounds one quantile, the level `levels`:
# for the m-out-of-n bootstrap its target is the sample's (as for the plain
# bootstrap), for the smoothed and tail-fitted ones the resampled
# population's quantile at that level (for a tolerance limit, the point
# below or above which the population holds the content).
variant_resamples <- function(z, model, levels, B, bootstrap,
                              side = "two.sided") {
  n <- length(z)
  two_sided_content <- model == "tolerance" && side == "two.sided"
  if (bootstrap == "m_out_of_n") {
    choice <- select_m(z, levels)
    values <- sort(unique(z))
    res <- lapply(seq_len(B), function(b) resample_counts(z, choice$m, values))
    return(list(resamples = res, values = values, m = choice$m,
                distance = choice$distance,
                target = exact_score_target(z, model, levels, side),
                reference = if (two_sided_content) z else numeric()))
  }
  pop <- switch(bootstrap, smoothed = smoothed_population(z),
                tail = tail_population(z))
  size <- variant_defaults$reference_size
  # smoothed resamples are drawn one at a time by the compiled calibration
  # (smoothed_thresholds()), not held here
  res <- if (bootstrap == "smoothed") NULL else lapply(seq_len(B), function(b) pop$r(n))
  list(resamples = res, values = numeric(), m = n, distance = numeric(),
       target = if (two_sided_content) NULL else pop$q(levels),
       reference = if (two_sided_content) {
         pop$q((seq_len(size) - 0.5) / size)
       } else numeric(),
       population = pop)
}

# The exact calibration of one model on z with another bootstrap: the
# counterpart of exact_calibration_run(). With `correct`, the working level
# is the plain iterated bootstrap's (correct_level(), drawn first), and the
# bootstrap's own resamples are calibrated at it.
variant_calibration_run <- function(z, model, levels, conf, B, correct,
                                    n_outer, n_inner, n_draws, bootstrap,
                                    side = "two.sided") {
  # other bootstraps scan the sets that start above 0: their resamples are
  # not checked as the plain bootstrap's are (exact_calibration_run())
  scan <- exact_uses_scan(model, levels, conf, side) ||
    !exact_sets_from_zero(model, levels, conf, side)
  correction <- NULL
  conf_work <- conf
  if (correct) {
    correction <- correct_level(z, model, levels, conf,
                                exact_score_target(z, model, levels, side),
                                scan, n_outer, n_inner, side)
    conf_work <- correction$conf_work
  }
  boot <- variant_resamples(z, model, levels, B, bootstrap, side)
  # a one-sided tolerance limit is the bound of one quantile
  score_model <- if (exact_one_level(model, side)) "quantile" else model
  keep <- smallest_needed(conf, B)
  fit <- if (bootstrap == "smoothed") {
    smoothed_thresholds(boot$population, B, score_model, levels, conf,
                        boot$target, boot$reference, scan, side, keep)
  } else {
    given_thresholds(boot$resamples, score_model, levels, conf, boot$target,
                     boot$reference, boot$values, scan, side, keep = keep)
  }
  cal <- calibrated_eta(fit$sets, conf_work, B)
  eta_std <- cal$eta_std
  limits <- exact_limits(z, levels, eta_std, conf, side, c(-Inf, Inf))
  draws <- exact_draws_cpp(z, numeric(), levels, eta_std, n_draws)
  list(eta_std = eta_std, coverage = sets_holding(fit$sets, eta_std) / B,
       reached = cal$reached, best_share = cal$best_share,
       thresholds = fit$eta_b, threshold_bound = fit$bound, sets = fit$sets,
       irregular = fit$irregular, scan = scan, target = boot$target,
       conf_work = conf_work,
       correction = correction, limits = unname(limits[1:2]),
       draws = draws,
       bootstrap = list(name = bootstrap, m = boot$m,
                        distance = boot$distance,
                        tails = boot$population$tails,
                        bandwidth = boot$population$bandwidth))
}

