#' Settings of the calibration methods
#'
#' The settings that matter to one method only travel in a control object,
#' in the manner of [glm.control()], so that the calls of
#' [calibrate_quantile()], [calibrate_tolerance()], [calibrate_pair()] and
#' [coverage_study()] keep to the arguments every calibration shares.
#' `exact_control()` holds those of the exact method (the default),
#' `recursion_control()` those of the Robbins-Monro recursion over Markov
#' chains (`method = "mcmc"`). Each checks its values when it is called,
#' and a calibration refuses a control of the other method's kind.
#' `control = NULL`, the calibrations' default, means the method's
#' defaults, which are those shown here.
#'
#' @param B Number of bootstrap resamples of the data, drawn once. With the
#'   recursion they are reused in every iteration and a coverage is a
#'   multiple of `1 / B`; choose `B` with `B * conf` a whole number, so
#'   that the coverage can equal the target exactly, which stops the
#'   recursion.
#' @param correct Whether to correct the level by the iterated bootstrap
#'   (see [calibrate_quantile()], "The level correction"). The recursion
#'   has no level correction.
#' @param n_outer,n_inner Numbers of outer resamples of the data and of
#'   inner resamples of each outer one in the level correction; `n_inner`
#'   sets the resolution `1 / n_inner` of the working level.
#' @param n_draws Number of draws of the posterior on the full data at the
#'   calibrated `eta`: independent draws of the exact posterior (exact
#'   method), or the final chain's draws, from which the reported interval
#'   is computed (recursion).
#' @param verbose If `TRUE`: with the exact method, one line before and one
#'   after the calibration; with the recursion, one line giving the
#'   standardization, then one progress line per iteration as the compiled
#'   routine writes it ("Iteration j: eta = ... | coverage = ...", `eta` on
#'   the standardized scale). If `FALSE`, print nothing.
#' @param rank_bins If `TRUE` (default), a quantile or a pair of quantiles
#'   on 20,000 values or more is calibrated on the data binned by rank:
#'   each run of k consecutive order statistics is moved to its middle one,
#'   with k about 1/32 of \eqn{\sqrt{n \tau (1 - \tau)}}{sqrt(n tau (1 -
#'   tau))} (k = 15 for the median of a million values), the spread of the
#'   calibrated posterior in ranks. The resamples then have about n / k
#'   distinct values to read, which makes the calibration about three times
#'   as fast on a million values. Only the learning rate is calibrated on
#'   the binned data; the interval and the draws are those of the data
#'   themselves. When the posterior at the calibrated rate turns out to
#'   spread over fewer than 16 bins per standard deviation, the calibration
#'   is run again on the data themselves, from the same random numbers. The
#'   tolerance intervals, whose posteriors can be much narrower in ranks,
#'   and the other bootstraps are never binned. `FALSE` calibrates on the
#'   data themselves at every size.
#' @param correction_size The level correction of a larger sample runs on
#'   this many of its order statistics, spread evenly over it (the
#'   \eqn{\lceil (i - 1/2) n / m \rceil}{ceiling((i - 1/2) n / m)}-th for i
#'   = 1, ..., m), as it would for a sample of that size: the working level
#'   it finds no longer changes with n from 10,000 values on. At the
#'   default 50,000 a tolerance interval on a million values takes about
#'   0.4 s instead of 0.57 s. `Inf` runs the correction on the data
#'   themselves at every size; otherwise a whole number of at least
#'   20,000.
#' @param max_iter Largest number of iterations of the recursion; a
#'   recursion that reaches it has not converged (a warning says so).
#' @param min_step The recursion stops (converged) when `eta` (standardized
#'   scale) moves by less than `min_step` in one iteration.
#' @param gain,decay Step size of iteration `j`: `gain / (j + 1)^decay`, in
#'   units of the standardized learning rate per unit of coverage error.
#'   `gain = NULL` (default) sets it to the starting learning rate
#'   (standardized scale), so that a coverage error `e` moves `eta` by about
#'   `e / (j + 1)^decay` of its start; before the exact method existed the
#'   default was `gain = 20`.
#' @param eta_init Starting learning rate of the recursion: `"exact"`
#'   (default) starts at the exact calibration without level correction
#'   (1000 resamples of its own), near which the chains' coverage lies;
#'   `NULL` starts at 1 on the standardized scale (4 for tolerance
#'   intervals, which calibrate to larger learning rates), i.e. `1 / s` or
#'   `4 / s` (the default before the exact method existed); a number starts
#'   there, on the scale of `x`. With `eta_init = NULL, gain = 20` the
#'   recursion runs as it did before the exact method existed, and gives
#'   the same results under the same seed.
#' @param n_samples,burn_in Draws kept and discarded by each bootstrap
#'   chain; `burn_in` is also the burn-in of the final run. `NULL`
#'   (default) means 500 and 100 for a quantile, 1000 and 300 for tolerance
#'   intervals and pairs of quantiles.
#' @param slice_width,slice_max_steps Step width (in units of the data's
#'   scale \eqn{s}) and largest number of steps out of the slice sampler
#'   that samples a single quantile (the arguments `w` and `m` of
#'   [gibbs_quantile()]).
#' @param proposal_sd Standard deviation of the Metropolis steps that
#'   sample tolerance intervals and pairs (units of \eqn{s} for the lower
#'   quantile, unitless for the log gap); `NULL` (default) sets it from the
#'   data, see [gibbs_quantile_pair()].
#' @param x A control object.
#' @param ... Unused.
#' @return An object of class `pelmark_control`: a list of the settings,
#'   with the method it serves (`"exact"` or `"mcmc"`) as its attribute
#'   `method`. `print()` shows the settings.
#' @seealso [calibrate_quantile()], [coverage_study()].
#' @examples
#' exact_control(B = 200, n_outer = 20, n_inner = 100)
#' recursion_control(B = 40, n_samples = 200, burn_in = 100)
#' set.seed(2)
#' x <- rexp(50)
#' calibrate_quantile(x, tau = 0.5, conf = 0.9,
#'                    control = exact_control(correct = FALSE))
#' @name pelmark_control
NULL

#' @rdname pelmark_control
#' @export
exact_control <- function(B = 1000, correct = TRUE, n_outer = 100,
                          n_inner = 200, n_draws = 4000, verbose = FALSE,
                          rank_bins = TRUE, correction_size = 50000) {
  run <- check_exact_run(B, n_outer, n_inner, n_draws, verbose)
  new_pelmark_control(
    list(B = run$B, correct = check_flag(correct, "correct"),
         n_outer = run$n_outer, n_inner = run$n_inner,
         n_draws = run$n_draws, verbose = run$verbose,
         rank_bins = check_flag(rank_bins, "rank_bins"),
         correction_size = check_correction_size(correction_size)),
    "exact")
}

#' @rdname pelmark_control
#' @export
recursion_control <- function(B = 100, max_iter = 100, min_step = 0.01,
                              gain = NULL, decay = 0.51, eta_init = "exact",
                              n_samples = NULL, burn_in = NULL,
                              n_draws = 4000, verbose = FALSE,
                              slice_width = 1, slice_max_steps = 10,
                              proposal_sd = NULL) {
  # the chains' lengths are checked here when given, and again with the
  # model's defaults filled in when a calibration uses them
  tuning <- check_recursion(B, max_iter, min_step, gain, decay, eta_init,
                            if (is.null(n_samples)) 1L else n_samples,
                            if (is.null(burn_in)) 0L else burn_in,
                            n_draws, verbose)
  # the resamples are held at once, as the exact method holds them: refused
  # before anything is drawn when they cannot fit
  check_memory(work_bytes$resample * tuning$B,
               sprintf("`B` = %s resamples", fmt_count(tuning$B)),
               "lower `B`")
  new_pelmark_control(
    list(B = tuning$B, max_iter = tuning$max_iter, min_step = tuning$tol,
         gain = tuning$gain, decay = tuning$decay,
         eta_init = tuning$eta_init,
         n_samples = if (is.null(n_samples)) NULL else tuning$n_samples,
         burn_in = if (is.null(burn_in)) NULL else tuning$burn_in,
         n_draws = tuning$n_draws, verbose = tuning$verbose,
         slice_width = check_tuning(slice_width, "slice_width"),
         slice_max_steps = check_count(slice_max_steps, "slice_max_steps"),
         proposal_sd = check_proposal_sd(proposal_sd)),
    "mcmc")
}

# The settings keep their NULLs (list() would drop them with `[<-`), so
# that every control prints and reads the same fields.
new_pelmark_control <- function(settings, method) {
  structure(settings, method = method, class = "pelmark_control")
}

#' @rdname pelmark_control
#' @export
print.pelmark_control <- function(x, ...) {
  method <- attr(x, "method")
  cat(if (method == "exact") {
    "Settings of the exact method (exact_control())\n"
  } else {
    "Settings of the recursion, method \"mcmc\" (recursion_control())\n"
  })
  fields <- unclass(x)
  attr(fields, "method") <- NULL
  shown <- vapply(names(fields), function(nm) {
    v <- fields[[nm]]
    if (is.null(v)) {
      return(switch(nm,
                    gain = "NULL (the starting learning rate)",
                    n_samples = "NULL (500 for a quantile, 1000 otherwise)",
                    burn_in = "NULL (100 for a quantile, 300 otherwise)",
                    proposal_sd = "NULL (set from the data)",
                    eta_init = "NULL (1, or 4 for tolerance intervals)",
                    "NULL"))
    }
    if (is.character(v)) encodeString(v, quote = "\"") else format(v)
  }, "")
  width <- max(nchar(names(shown)))
  cat(sprintf("  %-*s  %s\n", width, names(shown), shown), sep = "")
  invisible(x)
}
