# Small calibrations and draws of every kind, shared by the tests of the
# result methods and conversions. Built once per session, on first use,
# under their own seeds (the caller's random-number state is left alone).

result_fits <- local({
  cache <- NULL
  function() {
    if (is.null(cache)) {
      x <- ui_data(60, "exponential", seed = 5)
      small <- list(control = exact_control(B = 200, n_outer = 20,
                                            n_inner = 50, n_draws = 800))
      cache <<- with_seed(17, list(
        exact_quantile = do.call(calibrate_quantile,
                                 c(list(x, tau = 0.5, conf = 0.9), small)),
        exact_tail = do.call(calibrate_quantile,
                             c(list(x, tau = 0.9, conf = 0.9), small)),
        exact_tolerance = do.call(calibrate_tolerance,
                                  c(list(x, content = 0.6, conf = 0.9),
                                    small)),
        exact_pair = do.call(calibrate_pair,
                             c(list(x, tau = c(0.25, 0.75), conf = 0.9),
                               small)),
        mcmc_quantile = ui_calibrate(calibrate_quantile, x, tau = 0.5,
                                     conf = 0.9),
        mcmc_tolerance = ui_calibrate(calibrate_tolerance, x, content = 0.6,
                                      conf = 0.9),
        draws = gibbs_quantile(x, tau = 0.5, eta = 2, n_samples = 500),
        draws_pair = gibbs_quantile_pair(x, tau = c(0.1, 0.9), eta = 1,
                                         n_samples = 500)
      ))
    }
    cache
  }
})

# The draws of a result as a matrix with one column per quantile.
result_draws <- function(fit) {
  d <- fit$draws
  if (is.matrix(d)) unname(d) else matrix(d, ncol = 1L)
}

# Evaluates `expr` with the level correction's shortfall warning muffled:
# with few outer resamples (the small settings of the fixtures) whether it
# fires depends on the draws; every other warning passes through.
without_shortfall <- function(expr) {
  withCallingHandlers(expr, warning = function(w) {
    if (grepl("The level correction reached an outer coverage",
              conditionMessage(w), fixed = TRUE)) {
      invokeRestart("muffleWarning")
    }
  })
}

# Calibrations at two levels of the data of result_fits(), for the methods
# and conversions of sets. Built once, under its own seed.
result_set <- local({
  cache <- NULL
  function() {
    if (is.null(cache)) {
      x <- ui_data(60, "exponential", seed = 5)
      cache <<- with_seed(8, calibrate_quantile(
        x, tau = c(0.25, 0.75), conf = 0.9,
        control = exact_control(B = 60, correct = FALSE, n_draws = 100)))
    }
    cache
  }
})

# A calibration with the Monte Carlo errors of its limits set by hand
# (`mc_sd`, lower and upper), and its interval replaced when given.
with_mc_sd <- function(fit, mc_sd, interval = fit$interval) {
  fit$mc_sd <- c(lower = mc_sd[1L], upper = mc_sd[2L])
  fit$interval <- interval
  fit
}
