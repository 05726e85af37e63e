# Data and settings shared by the tests of the user functions.

# A sample of a given shape drawn under its own seed, leaving the caller's
# random-number state as it was.
ui_data <- function(n, shape = c("normal", "exponential", "t3"), seed = 1) {
  shape <- match.arg(shape)
  with_seed(seed, switch(shape,
                         normal = stats::rnorm(n, mean = 5, sd = 2),
                         exponential = stats::rexp(n, rate = 0.5),
                         t3 = stats::rt(n, df = 3)))
}

# Small settings that keep a calibration well under a second: the chains'
# method with the recursion's earlier defaults (start at 1, or 4 for
# tolerance intervals, on the standardized scale, gain 20).
ui_fast_control <- list(B = 20, max_iter = 15, n_samples = 150, burn_in = 50,
                        n_draws = 500, eta_init = NULL, gain = 20)

# The chains' method with those settings, some of them replaced (`...`, as
# recursion_control() names them), as arguments of a calibration.
ui_mcmc <- function(...) {
  settings <- utils::modifyList(ui_fast_control, list(...))
  list(method = "mcmc", control = do.call(recursion_control, settings))
}

ui_fast <- ui_mcmc()

ui_calibrate <- function(fun, x, ..., settings = ui_fast) {
  do.call(fun, c(list(x), list(...), settings))
}

# The standardization the user functions apply, computed independently.
ui_std <- function(x) {
  center <- stats::median(x)
  scale <- stats::mad(x)
  list(z = (x - center) / scale, center = center, scale = scale)
}
