# Study behind the default tuning values of the calibration functions.
#
#   Rscript bench/defaults-study.R proposal   # Metropolis step size vs n
#   Rscript bench/defaults-study.R screen     # gain / eta_init at n = 100
#   Rscript bench/defaults-study.R grid       # chosen defaults, n = 20 ... 2000
#
# Runs against the installed package (set R_LIBS to pick a library). Each
# part prints its table and writes it to bench/defaults-study-<part>.csv.
#
# One run serves several values of `max_iter` and `tol`: calibrations run
# with max_iter = 60 and tol = 0.01, and keep their path of eta. Under the
# same seed, a run with a smaller max_iter or a larger tol follows the same
# path (the random stream is the same) and stops at the first iteration j with
# |eta_j - eta_{j-1}| < tol, or at max_iter; that stop is read off the path.

suppressPackageStartupMessages(library(pelmark))

part <- commandArgs(trailingOnly = TRUE)[1]
if (is.na(part)) part <- "grid"

shapes <- list(
  normal = function(n) stats::rnorm(n),
  exponential = function(n) stats::rexp(n),
  t3 = function(n) stats::rt(n, df = 3)
)

# Levels used per model; n = 20 is too small for a content-0.9 tolerance
# interval at confidence 0.95 (46 values needed), so it gets 0.75 / 0.90.
levels_for <- function(model, n) {
  switch(model,
         quantile = list(tau = 0.5, conf = 0.95),
         tolerance = if (n < 46) list(content = 0.75, conf = 0.90) else
           list(content = 0.9, conf = 0.95),
         pair = list(tau = c(0.25, 0.75), conf = 0.95))
}

run_one <- function(model, x, cfg, seed) {
  std_scale <- pelmark:::standardize(x)$scale
  lv <- levels_for(model, length(x))
  # the recursion's settings under study (the exact method, the default
  # since, has none of them)
  args <- c(list(x = x), lv,
            list(method = "mcmc",
                 control = recursion_control(
                   B = cfg$B, max_iter = 60, min_step = 0.01,
                   gain = cfg$gain, decay = 0.51,
                   eta_init = cfg$eta_init / std_scale,
                   n_samples = cfg$n_samples, burn_in = cfg$burn_in,
                   n_draws = 2000)))
  fun <- switch(model, quantile = calibrate_quantile,
                tolerance = calibrate_tolerance, pair = calibrate_pair)
  set.seed(seed)
  time <- system.time(fit <- suppressWarnings(do.call(fun, args)))[["elapsed"]]
  data.frame(converged = fit$converged, iterations = fit$iterations,
             eta_std = fit$eta_std,
             width_std = diff(fit$interval) / std_scale, time = time,
             path = paste(format(fit$eta_history_std, digits = 17),
                          collapse = ";"),
             coverage = paste(fit$coverage_history, collapse = ";"))
}

# Where a run would have stopped with another tol / max_iter (tol >= 0.01,
# max_iter <= 60): the first j with |eta_j - eta_{j-1}| < tol.
stop_at <- function(path, coverage, tol, max_iter) {
  eta <- as.numeric(strsplit(path, ";")[[1]])
  cov <- as.numeric(strsplit(coverage, ";")[[1]])
  k <- length(eta) - 1L
  hit <- which(abs(diff(eta)) < tol)
  j <- if (length(hit)) min(hit) else Inf
  if (j <= max_iter) {
    c(converged = 1, iterations = j, eta_std = eta[j + 1L],
      coverage = cov[j])
  } else {
    c(converged = 0, iterations = min(max_iter, k),
      eta_std = eta[min(max_iter, k) + 1L], coverage = cov[min(max_iter, k)])
  }
}

study <- function(models, ns, reps, configs) {
  rows <- list()
  for (model in models) for (n in ns) for (shape in names(shapes)) {
    for (r in seq_len(reps[[as.character(n)]])) {
      seed <- 1000 * r + n
      set.seed(seed)
      x <- shapes[[shape]](n)
      for (ci in seq_along(configs)) {
        cfg <- configs[[ci]][[model]]
        res <- run_one(model, x, cfg, seed + 1)
        rows[[length(rows) + 1L]] <- cbind(
          data.frame(model = model, n = n, shape = shape, rep = r,
                     config = names(configs)[ci], gain = cfg$gain,
                     eta_init = cfg$eta_init), res)
        cat(sprintf("%-9s n=%4d %-11s rep %d %-8s conv=%d it=%2d eta=%6.3f %5.1fs\n",
                    model, n, shape, r, names(configs)[ci], res$converged,
                    res$iterations, res$eta_std, res$time))
      }
    }
  }
  do.call(rbind, rows)
}

# Share of runs converged for each (tol, max_iter), median iterations and
# calibrated eta under the first tol, median time of the recorded runs.
summarise <- function(d, by, tols = c(0.01, 0.02, 0.05),
                      max_iters = c(30, 60)) {
  groups <- split(d, d[by], drop = TRUE)
  out <- lapply(groups, function(g) {
    cols <- list()
    for (tol in tols) {
      for (mi in max_iters) {
        st <- mapply(stop_at, g$path, g$coverage,
                     MoreArgs = list(tol = tol, max_iter = mi))
        cols[[sprintf("conv_t%s_m%d", tol, mi)]] <- mean(st["converged", ])
        if (mi == max(max_iters)) {
          cols[[sprintf("iter_t%s", tol)]] <- stats::median(st["iterations", ])
          cols[[sprintf("eta_t%s", tol)]] <-
            round(stats::median(st["eta_std", ]), 2)
        }
      }
    }
    cbind(g[1L, by, drop = FALSE], data.frame(runs = nrow(g)),
          as.data.frame(cols),
          data.frame(med_width_std = round(stats::median(g$width_std), 2),
                     med_time = round(stats::median(g$time), 1)))
  })
  out <- do.call(rbind, out)
  rownames(out) <- NULL
  out[do.call(order, unname(as.list(out[by]))), ]
}

config <- function(gain, eta_q = 1, eta_t = 1, eta_p = 1, B = 100) {
  base_slice <- list(B = B, gain = gain, n_samples = 500, burn_in = 100)
  base_joint <- list(B = B, gain = gain, n_samples = 1000, burn_in = 300)
  list(quantile = c(base_slice, eta_init = eta_q),
       tolerance = c(base_joint, eta_init = eta_t),
       pair = c(base_joint, eta_init = eta_p))
}

out_file <- function(name) {
  file.path("bench", paste0("defaults-study-", name, ".csv"))
}

if (part == "proposal") {
  # Acceptance rate and lag-20 autocorrelation of the joint sampler for
  # proposal_sd = c0 / sqrt(n): both depend on c0 and eta, hardly on n.
  set.seed(1)
  rows <- list()
  for (n in c(20, 100, 500, 2000)) {
    x <- stats::rnorm(n)
    s <- pelmark:::standardize(x)$scale
    for (eta in c(1, 5)) for (c0 in c(0.5, 1, 2, 4)) {
      p <- gibbs_quantile_pair(x, tau = c(0.05, 0.95), eta = eta / s,
                               n_samples = 4000, burn_in = 2000,
                               proposal_sd = c0 / sqrt(n))
      rows[[length(rows) + 1L]] <- data.frame(
        n = n, eta_std = eta, c0 = c0,
        acceptance = round(p$settings$acceptance, 2),
        acf20_q_lower = round(stats::acf(p$draws[, 1], lag.max = 20,
                                         plot = FALSE)$acf[21], 2))
    }
  }
  res <- do.call(rbind, rows)
  print(res, row.names = FALSE)
  utils::write.csv(res, out_file("proposal"), row.names = FALSE)
}

if (part == "screen") {
  # gain for all three models at n = 100; for the tolerance interval, whose
  # eta ends far above 1, also the starting value
  d <- rbind(
    study(c("quantile", "pair"), ns = 100, reps = list("100" = 4),
          configs = list(g5 = config(5), g10 = config(10),
                         g20 = config(20))),
    study("tolerance", ns = 100, reps = list("100" = 4),
          configs = list(g10 = config(10), g20 = config(20),
                         g10_e4 = config(10, eta_t = 4),
                         g20_e4 = config(20, eta_t = 4))))
  utils::write.csv(d, out_file("screen-runs"), row.names = FALSE)
  res <- summarise(d, c("model", "config"))
  print(res, row.names = FALSE)
  utils::write.csv(res, out_file("screen"), row.names = FALSE)
}

if (part == "grid") {
  # the defaults chosen from the screen: gain 20, eta_init 4 for the
  # tolerance interval and 1 otherwise (standardized scale)
  chosen <- list(default = config(20, eta_t = 4))
  d <- study(c("quantile", "tolerance", "pair"), ns = c(20, 100, 500, 2000),
             reps = list("20" = 8, "100" = 4, "500" = 3, "2000" = 2),
             configs = chosen)
  utils::write.csv(d, out_file("grid-runs"), row.names = FALSE)
  res <- summarise(d, c("model", "n"))
  print(res, row.names = FALSE)
  utils::write.csv(res, out_file("grid"), row.names = FALSE)
  res2 <- summarise(d, c("model", "shape"))
  print(res2, row.names = FALSE)
}
