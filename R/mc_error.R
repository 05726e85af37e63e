# The Monte Carlo error of a calibrated interval's limits.
#
# An exact calibration is a deterministic function of the data and of two
# Monte Carlo samples: the B resamples that give the covering sets of the
# learning rate, and the outer resamples of the level correction that give
# the working level. Its limits move with the seed only through these two.
# Each is a sample of independent draws, so its own bootstrap tells how
# much the calibration would move under another seed: the outer resamples'
# coverage records are resampled to give a working level, the covering sets
# are resampled to give the learning rate at it, and the limits are
# computed at that learning rate. The standard deviation of each limit over
# these replicates is its Monte Carlo error.
#
# The replicates draw from a stream of their own, seeded by a constant, and
# the caller's random-number state is restored afterwards: the estimate is
# a function of the calibration alone, and the calibration leaves the
# stream where it always did.

# Replicates of the Monte Carlo bootstrap, the most learning rates at
# which limits are computed exactly, and the seed of its stream.
mc_defaults <- list(replicates = 200L, max_rates = 5L, seed = 1L)

# Runs `expr` on the stream seeded by `seed` and restores the caller's
# random-number state (kinds included) afterwards.
with_own_stream <- function(seed, expr) {
  env <- globalenv()
  had <- exists(".Random.seed", envir = env, inherits = FALSE)
  old <- if (had) get(".Random.seed", envir = env, inherits = FALSE)
  on.exit(if (had) assign(".Random.seed", old, envir = env) else
    if (exists(".Random.seed", envir = env, inherits = FALSE))
      rm(".Random.seed", envir = env))
  set.seed(seed, kind = "Mersenne-Twister", normal.kind = "Inversion",
           sample.kind = "Rejection")
  expr
}

# Working levels of `R` replicates of the level correction: its outer
# resamples (rows of `covered`, one column per count of inner resamples)
# drawn again with replacement, and the working level found as
# correct_level() finds it.
# All R replicates' resamples are drawn in one call of sample.int(), which
# draws the same numbers as R calls in turn; a replicate's shares are its
# resamples' multiplicities times the coverage records, sums of whole
# numbers and so exact in any order, as colSums() of its rows gives them.
mc_working_levels <- function(correction, conf, R) {
  covered <- correction$covered
  ks <- correction$counts
  n_outer <- nrow(covered)
  pick <- sample.int(n_outer, n_outer * R, replace = TRUE)
  times <- matrix(tabulate(pick + rep((seq_len(R) - 1L) * n_outer,
                                      each = n_outer), n_outer * R),
                  n_outer, R)
  share <- crossprod(times, covered + 0) / n_outer
  hit <- share >= conf
  first <- max.col(hit, ties.method = "first")
  first[rowSums(hit) == 0] <- length(ks)
  ks[first] / correction$n_inner
}

# Learning rates of `R` replicates: the B resamples drawn again with
# replacement (with all their covering sets), and the rate at each
# replicate's working level found as calibrated_eta() finds it. A
# calibration finds only the smallest thresholds it reads; the others are
# known as lower bounds (`bound`). A replicate can read a few ranks past
# them, so there the thresholds' order statistics are continued at the
# spacing of the last quarter of those found.
mc_rates <- function(sets, B, conf_work, bound = rep(FALSE, B)) {
  top <- exact_grid_defaults$eta_range[2L]
  need <- vapply(conf_work, required_count, 0, B = B)
  one_set <- !anyDuplicated(sets$resample) && all(sets$lower <= 0)
  if (one_set) {
    # each resample covers from 0 up to its threshold: the rate held by
    # `need` of them is the (B - need + 1)-th smallest threshold
    upper <- rep(0, B)
    upper[sets$resample] <- sets$upper
    upper <- mc_order_statistics(upper, bound)
    # Every replicate's resamples in one draw (the same numbers as one draw
    # per replicate). Replicate r's j-th smallest index is the first i at
    # which its running count of indices up to i reaches j; with the
    # replicates' counts end to end, the running total at its i is
    # (r - 1) B plus that count.
    R <- length(need)
    offset <- (seq_len(R) - 1L) * B
    total <- cumsum(tabulate(sample.int(B, B * R, replace = TRUE) +
                               rep(offset, each = B), B * R))
    ok <- need >= 1L & need <= B
    out <- rep(NA_real_, R)
    j <- B - need[ok] + 1
    first <- findInterval(offset[ok] + j - 0.5, total) + 1L
    out[ok] <- upper[first - offset[ok]]
    # a rate of 0 is held by resamples that cover nowhere: not reached
    out[out <= 0] <- NA_real_
  } else {
    # the sets' ends as plain vectors: picking rows of a data frame in
    # every replicate cost more than the sweep
    lower <- sets$lower
    upper <- sets$upper
    if (!anyDuplicated(sets$resample)) {
      # at most one set per resample (scanned sets that start above 0):
      # a replicate's rows are those of its resamples, in its order
      row_of <- rep(NA_integer_, B)
      row_of[sets$resample] <- seq_len(nrow(sets))
      rows_of <- function(pick) {
        r <- row_of[pick]
        r[!is.na(r)]
      }
    } else {
      rows <- split(seq_len(nrow(sets)), factor(sets$resample, seq_len(B)))
      rows_of <- function(pick) unlist(rows[pick], use.names = FALSE)
    }
    out <- vapply(need, function(k) {
      pick <- rows_of(sample.int(B, B, replace = TRUE))
      eta_with_count(list(lower = lower[pick], upper = upper[pick]), k)
    }, 0)
  }
  pmin(out, top)
}

# The B thresholds in increasing order, those known only as lower bounds
# continued linearly from the found ones.
mc_order_statistics <- function(upper, bound) {
  found <- sort(upper[!bound])
  extra <- sum(bound)
  if (!extra || length(found) < 2L) {
    return(sort(upper))
  }
  m <- max(1L, length(found) %/% 4L)
  last <- length(found)
  slope <- (found[last] - found[last - m]) / m
  c(found, found[last] + slope * seq_len(extra))
}

# The Monte Carlo standard deviations c(lower, upper) of the limits of an
# exact calibration `res` (exact_calibration_run() or
# variant_calibration_run()) on the standardized data `z`, on the data's
# scale as the limits are reported (support and lattice applied). NA for
# the open end of a one-sided limit, and where the replicates reach no
# learning rate.
mc_limit_sd <- function(res, z, levels, conf, side, B, std, support,
                        lattice) {
  R <- mc_defaults$replicates
  with_own_stream(mc_defaults$seed, {
    conf_work <- if (is.null(res$correction)) {
      rep(res$conf_work, R)
    } else {
      mc_working_levels(res$correction, conf, R)
    }
    bound <- if (is.null(res$threshold_bound)) rep(FALSE, B) else
      res$threshold_bound
    eta <- mc_rates(res$sets, B, conf_work, bound)
  })
  ok <- is.finite(eta)
  if (sum(ok) < 2L) {
    return(c(lower = NA_real_, upper = NA_real_))
  }
  eta <- eta[ok]
  # the limits on the whole line, at no more than max_rates of the
  # replicates' rates (their quantiles), and between them by linear
  # interpolation in eta: the limits change smoothly with the rate
  grid <- unique(stats::quantile(eta, seq(0, 1, length.out =
                                            mc_defaults$max_rates),
                                 type = 1, names = FALSE))
  at <- to_data_scale(exact_limits_at_cpp(z, levels, grid, conf,
                                          side_code(side), c(-Inf, Inf)),
                       std)
  line <- if (length(grid) == 1L) {
    matrix(at, 2L, length(eta))
  } else {
    rbind(stats::approx(grid, at[1L, ], eta, ties = "ordered")$y,
          stats::approx(grid, at[2L, ], eta, ties = "ordered")$y)
  }
  # then as the limits are reported: moved to the lattice, clamped
  limits <- apply(line, 2L, support_limits, support = support,
                  lattice = lattice)
  out <- apply(limits, 1L, stats::sd)
  out[c(side == "upper", side == "lower")] <- NA_real_
  c(lower = out[1L], upper = out[2L])
}
