# Coverage studies: how often do the calibrated intervals, and the classical
# distribution-free intervals (classical.R), cover the true target of a
# known population (populations.R)? The result's class is in
# pelmark_study.R.

#' Coverage study of the calibrated intervals against the classical ones
#'
#' Simulates `reps` data sets of size `n` from a known population, computes
#' on each the calibrated interval (with the package's defaults or the given
#' `control`) and the classical distribution-free interval, and reports for
#' each method how often the interval covered the true target, with the
#' binomial standard error, the median and mean length of the intervals,
#' the share of calibrations that converged, and the time taken.
#'
#' @section Targets:
#' * `model = "quantile"`: [calibrate_quantile()] against
#'   [classical_quantile()]; an interval covers when it contains the
#'   population `tau`-quantile `q(tau)`.
#' * `model = "tolerance"`: [calibrate_tolerance()] against Wilks's interval
#'   [classical_tolerance()]; an interval \eqn{[L, U]} covers when its true
#'   content \eqn{F(U) - F(L)}, through the population's distribution
#'   function \eqn{F}, is at least `content`. The mean true content is
#'   reported too.
#' * `model = "pair"`: [calibrate_pair()] against [classical_pair()]; an
#'   interval \eqn{[L, U]} covers when \eqn{L \le q(\tau_1)} and
#'   \eqn{U \ge q(\tau_2)}.
#'
#' @section Parallel runs and reproducibility:
#' Replications are independent and run through [future.apply::future_lapply()]:
#' sequentially by default, on all cores after
#' `future::plan(future::multisession)`, or on a cluster or a batch scheduler
#' through the matching future backend, with no change to the call. Each
#' replication draws from its own L'Ecuyer-CMRG random-number stream, derived
#' from `seed` (or, when `seed` is `NULL`, from the current state of R's
#' generator, so that `set.seed()` before the call fixes the result). The
#' replications, and so every coverage and length, are therefore identical
#' whatever the plan and the number of workers; only the times differ. The
#' data set of replication `i` depends only on the streams and `i`: studies
#' run with the same `seed` and `n` see the same data sets whatever their
#' `methods`, `control` or `competitors`, so that settings can be compared
#' on the same data. The replications do not draw from the caller's
#' random-number stream, though the caller's generator state moves on when
#' a study runs.
#'
#' Progress is reported through \pkg{progressr}: wrap the call in
#' `progressr::with_progress()`, or call `progressr::handlers(global =
#' TRUE)` once, to see a progress bar. The packages \pkg{future},
#' \pkg{future.apply} and \pkg{progressr} are suggested, not required, by
#' pelmark; `coverage_study()` stops with the command to install them when
#' one is missing.
#'
#' @section Summary:
#' For each method, the `summary` element of the result holds: `reps`, the
#' replications with an interval (`failed` counts errors, whose first
#' message is kept); `coverage`, the share covering, with `se`
#' \eqn{= \sqrt{c (1 - c) / reps}}; `verdict`: `"undercovers"` when the
#' coverage is below `conf` by more than two standard errors computed at
#' `conf` (\eqn{\sqrt{conf (1 - conf) / reps}}), `"overcovers"` when above
#' it by as much, `"nominal"` otherwise; `median_length` and `mean_length`;
#' `mean_content` (tolerance intervals: the mean true content);
#' `converged` (calibrated intervals: the share of calibrations that stopped
#' on `tol` rather than at `max_iter`); `at_floor` (calibrated intervals: the
#' share that ended at the smallest learning rate the recursion allows,
#' 0.0001 on the standardized scale, where the coverage stayed below the
#' target even for a nearly flat posterior; such a calibration may still
#' count as converged; with the exact method, the share whose search ended
#' at the top of the grid of learning rates, 1e5 on the standardized
#' scale); `time`, the seconds spent on the
#' method summed over replications (on several workers this exceeds the
#' wall time, kept in `elapsed`); `exact`, for the classical intervals, the
#' exact coverage probability for a continuous population (the `confidence`
#' attribute of the classical functions), against which their empirical
#' coverage can be checked.
#'
#' @param n Sample size of each simulated data set.
#' @param model `"quantile"` (credible interval of one quantile),
#'   `"tolerance"` (content tolerance interval) or `"pair"` (interval for a
#'   pair of quantiles).
#' @param distribution The population: one of `"normal"`, `"exponential"`,
#'   `"t3"` (Student t with 3 degrees of freedom), `"lognormal"`,
#'   `"gamma2"` (gamma with shape 2), `"t2"` and `"uniform"` (the standard
#'   forms of R's `rnorm()`, `rexp()`, `rt()`, `rlnorm()`, `rgamma()`,
#'   `runif()`), or `"rounded"` (normal data rounded to multiples of 0.5, a
#'   population with ties); or a list with a random generator `r`
#'   (`function(n)`), the quantile function `q` (needed for the quantile and
#'   pair models), the distribution function `p` (needed for the tolerance
#'   model), optionally `content` (`function(lower, upper)`, the
#'   population's mass in `[lower, upper]`, for discrete populations, where
#'   `p(upper) - p(lower)` leaves out the mass at `lower`) and optionally a
#'   `name`.
#' @param tau Quantile level (`model = "quantile"`, default 0.5) or two
#'   increasing levels (`model = "pair"`, default `c(0.25, 0.75)`); unused
#'   for tolerance intervals.
#' @param content Content of the tolerance interval (`model =
#'   "tolerance"`).
#' @param conf Nominal coverage (confidence) of every interval.
#' @param reps Number of replications.
#' @param control The settings of the calibration's method, as the
#'   calibration functions take them: `NULL` (default) for the method's
#'   defaults, [exact_control()] with `method = "exact"`,
#'   [recursion_control()] with `method = "mcmc"`. It is checked before any
#'   replication runs.
#' @param methods Which of `"calibrated"` and `"classical"` to run.
#' @param competitors Further intervals to compare, as a named list of
#'   functions, each taking the data vector and returning `c(lower, upper)`.
#' @param candidates Further calibrations to run on the same data sets, as a
#'   named list; each element is a list of arguments for the calibration
#'   function added to (or replacing) `control` and `method`, e.g.
#'   `list(plain = list(control = exact_control(correct = FALSE)), tail =
#'   list(bootstrap = "tail"))`; a candidate that changes the method and
#'   gives no control runs at that method's defaults. Each candidate starts
#'   from the random-number state right after the data set was drawn, as the calibrated method does, so that a
#'   candidate's result does not depend on the other methods run. Its rows
#'   are scored as the calibrated method's.
#' @param seed `NULL`, or a single integer from which the replications'
#'   random-number streams are derived.
#' @param method The calibration's method (`"exact"`, the default, or
#'   `"mcmc"`), passed on to the calibration function (see
#'   [calibrate_quantile()]); the level correction is a setting of
#'   [exact_control()]. Studies with the same `seed` and
#'   `n` see the same data sets whatever the method, so the methods can be
#'   compared on the same data. Exact calibrations report no convergence or
#'   iterations (`NA`).
#' @param side `"two.sided"` (default), or a one-sided limit (`"upper"`,
#'   `"lower"`; quantile and tolerance models, exact method): the
#'   calibration gets the same `side`, the classical competitor is the
#'   exact binomial order-statistic limit (see [classical_quantile()]), and
#'   a limit covers when it lies on the right side of the population's
#'   quantile (an upper tolerance limit with content p at or above the
#'   p-quantile, an upper bound at or above the `tau`-quantile). The
#'   `length` of a one-sided limit is its distance beyond that quantile
#'   (upper limit minus quantile, or quantile minus lower limit; negative
#'   when it does not cover).
#'
#' @return An object of class `pelmark_study`: a list with `summary` (data
#'   frame, one row per method, see "Summary"), `replicates` (data frame, one
#'   row per replication and method: `replicate`, `method`, `lower`,
#'   `upper`, `length`, `covered`, `content` (true content, tolerance
#'   intervals), `converged`, `at_floor`, `iterations`, `eta` (calibrated
#'   learning rate on the data scale), `time`, `warning` (the calibration's
#'   warnings), `error`), `target` (the true quantile(s),
#'   or the content), the study's inputs (`model`, `distribution`, `n`,
#'   `tau`, `content`, `conf`, `reps`, `seed`, `settings`, the calibration
#'   settings in force, the fields of the control as a list), `plan` (the
#'   future plan and its number of workers),
#'   `elapsed` (wall seconds) and `call`. Methods: `print()`, `plot()`
#'   (coverage with error bars against the nominal line, and the lengths),
#'   `as.data.frame()` (the summary).
#' @seealso [classical_quantile()], [calibrate_quantile()],
#'   `bench/reference-table.R` in the package sources for the reference
#'   table.
#' @examples
#' if (requireNamespace("future.apply", quietly = TRUE) &&
#'     requireNamespace("progressr", quietly = TRUE)) {
#'   st <- coverage_study(n = 30, model = "quantile", distribution = "t3",
#'                        conf = 0.9, reps = 4, seed = 1,
#'                        control = exact_control(B = 200, n_outer = 20,
#'                                                n_inner = 50,
#'                                                n_draws = 500))
#'   st
#'   plot(st)
#'   # on all cores, same result:
#'   # future::plan(future::multisession)
#'   # coverage_study(n = 30, model = "quantile", distribution = "t3",
#'   #                conf = 0.9, reps = 4, seed = 1, control = ...)
#' }
#' @export
coverage_study <- function(n, model = c("quantile", "tolerance", "pair"),
                           distribution = "normal", tau = NULL,
                           content = 0.9, conf = 0.95, reps = 200,
                           control = NULL,
                           methods = c("calibrated", "classical"),
                           competitors = list(), seed = NULL,
                           method = c("exact", "mcmc"),
                           side = c("two.sided", "upper", "lower"),
                           candidates = list()) {
  call <- match.call()
  require_study_packages()
  model <- check_model(model)
  n <- check_count(n, "n")
  dist <- check_distribution(distribution, model)
  if (model == "quantile") {
    tau <- if (is.null(tau)) 0.5 else check_unit(tau, "tau")
  } else if (model == "pair") {
    tau <- if (is.null(tau)) c(0.25, 0.75) else check_level_pair(tau, "tau")
  } else {
    content <- check_unit(content, "content")
    tau <- content_levels(content)
  }
  conf <- check_unit(conf, "conf")
  reps <- check_count(reps, "reps")
  check_methods(methods)
  competitors <- check_competitors(competitors)
  candidates <- check_candidates(candidates, names(competitors))
  check_any_method(c(methods, names(candidates)), competitors)
  check_seed(seed)
  method <- check_method(method)
  side <- check_study_side(side, model, method)
  check_study_size(n, model, tau, content, conf, side)
  control <- check_study_control(control, method)
  # the settings in force, reported when the calibrated method runs
  full <- if ("calibrated" %in% methods) {
    settings <- unclass(control)
    attr(settings, "method") <- NULL
    settings
  }

  target <- switch(model,
                   quantile = dist$q(tau),
                   pair = dist$q(tau),
                   tolerance = content)
  if (model != "tolerance") check_target(target, tau)
  # a one-sided limit is also judged by its distance from the population's
  # quantile it bounds (the p-quantile for an upper tolerance limit, the
  # (1 - p)-quantile for a lower one)
  bound_target <- if (side == "two.sided") NULL else if (model == "quantile")
    target else dist$q(exact_levels("tolerance", NULL, content, side))
  classical_plan <- switch(model,
                           quantile = order_quantile_plan(n, tau, conf, side),
                           pair = order_pair(n, tau, conf),
                           tolerance = order_tolerance_limit(n, content, conf,
                                                             side))
  calibration_settings <- list(method = method, control = control)
  if (side != "two.sided") calibration_settings$side <- side

  job <- list(n = n, model = model, dist = dist, tau = tau,
              content = content, conf = conf, methods = methods,
              competitors = competitors, settings = calibration_settings,
              candidates = candidates,
              target = target, order = classical_plan$order, side = side,
              bound_target = bound_target)

  start <- proc.time()[["elapsed"]]
  progress <- progressr::progressor(steps = reps)
  runs <- future.apply::future_lapply(
    seq_len(reps),
    function(i) {
      out <- study_replicate(i, job)
      progress()
      out
    },
    future.seed = if (is.null(seed)) TRUE else as.integer(seed),
    future.packages = "pelmark"
  )
  elapsed <- proc.time()[["elapsed"]] - start

  replicates <- do.call(rbind, runs)
  method_names <- c(methods, names(candidates), names(competitors))
  replicates <- replicates[order(match(replicates$method, method_names),
                                 replicates$replicate), , drop = FALSE]
  rownames(replicates) <- NULL

  new_pelmark_study(
    summary = study_summary(replicates, method_names, model, conf,
                            classical_plan$confidence, names(candidates)),
    replicates = replicates, target = target, model = model,
    distribution = dist$name, n = n,
    tau = if (model == "tolerance") NULL else tau,
    content = if (model == "tolerance") content else NULL,
    conf = conf, reps = reps, seed = seed, settings = full,
    classical_order = classical_plan$order,
    plan = current_plan(), elapsed = elapsed, call = call, side = side
  )
}

require_study_packages <- function(need = c("future", "future.apply",
                                            "progressr")) {
  have <- vapply(need, requireNamespace, NA, quietly = TRUE)
  if (!all(have)) {
    missing <- need[!have]
    stop(sprintf(paste0(
      "coverage_study() runs its replications through the future framework ",
      "and needs the package%s %s. Install with:\n  install.packages(c(%s))"),
      if (length(missing) > 1L) "s" else "",
      paste(missing, collapse = ", "),
      paste0("\"", missing, "\"", collapse = ", ")), call. = FALSE)
  }
  invisible(TRUE)
}

current_plan <- function() {
  # A plan's classes run from the wrapper classes ("FutureStrategy", and
  # "tweaked" when it has arguments) to the strategy and its families.
  cls <- setdiff(class(future::plan()), c("FutureStrategy", "tweaked"))
  list(strategy = cls[1L], workers = as.integer(future::nbrOfWorkers()))
}

# One replication: a data set, then each method on it. Returns a data frame
# with one row per method.
study_replicate <- function(i, job) {
  x <- job$dist$r(job$n)
  after_data <- get(".Random.seed", envir = globalenv())
  rows <- list()
  if ("calibrated" %in% job$methods) {
    rows[["calibrated"]] <- run_calibrated(x, job)
  }
  if ("classical" %in% job$methods) {
    t0 <- proc.time()[["elapsed"]]
    iv <- unname(order_limits(sort(x), job$order))
    rows[["classical"]] <- study_row(iv, proc.time()[["elapsed"]] - t0)
  }
  for (nm in names(job$candidates)) {
    assign(".Random.seed", after_data, envir = globalenv())
    settings <- candidate_settings(job$settings, job$candidates[[nm]])
    rows[[nm]] <- run_calibrated(x, job, settings)
  }
  for (nm in names(job$competitors)) {
    t0 <- proc.time()[["elapsed"]]
    res <- tryCatch(job$competitors[[nm]](x), error = function(e) e)
    time <- proc.time()[["elapsed"]] - t0
    rows[[nm]] <- if (inherits(res, "error")) {
      study_row(c(NA_real_, NA_real_), time, error = conditionMessage(res))
    } else if (!is.numeric(res) || length(res) != 2L) {
      study_row(c(NA_real_, NA_real_), time,
                error = "the competitor did not return c(lower, upper)")
    } else {
      study_row(as.double(unname(res)), time)
    }
  }
  out <- do.call(rbind, lapply(names(rows), function(nm) {
    data.frame(replicate = i, method = nm, rows[[nm]],
               stringsAsFactors = FALSE)
  }))
  score_rows(out, job)
}

study_row <- function(iv, time, converged = NA, iterations = NA_integer_,
                      eta = NA_real_, at_floor = NA, warning = NA_character_,
                      error = NA_character_) {
  data.frame(lower = iv[1L], upper = iv[2L], converged = converged,
             iterations = as.integer(iterations), eta = eta,
             at_floor = at_floor, time = time, warning = warning,
             error = error, stringsAsFactors = FALSE)
}

run_calibrated <- function(x, job, settings = job$settings) {
  fun <- study_calibrator(job$model)
  args <- switch(job$model,
                 quantile = list(x = x, tau = job$tau, conf = job$conf),
                 pair = list(x = x, tau = job$tau, conf = job$conf),
                 tolerance = list(x = x, content = job$content,
                                  conf = job$conf))
  t0 <- proc.time()[["elapsed"]]
  # The calibration's warnings (not converged, learning rate at its floor)
  # are kept with the replication and summarised, rather than repeated once
  # per replication.
  warned <- character()
  fit <- tryCatch(
    withCallingHandlers(do.call(fun, c(args, settings)),
                        warning = function(w) {
                          warned <<- c(warned, conditionMessage(w))
                          invokeRestart("muffleWarning")
                        }),
    error = function(e) e)
  time <- proc.time()[["elapsed"]] - t0
  warning <- if (length(warned)) paste(warned, collapse = " | ") else
    NA_character_
  if (inherits(fit, "error")) {
    return(study_row(c(NA_real_, NA_real_), time, warning = warning,
                     error = conditionMessage(fit)))
  }
  # 0.0001 on the standardized scale is the smallest learning rate the
  # recursion allows; a calibration that ends there has failed even when
  # it counts as converged (it can sit there with a change of 0).
  # An exact calibration has no recursion: no convergence, no iterations.
  if (fit$method == "exact") {
    # a search that ended at the top of the grid of eta
    top <- fit$eta_std >= exact_grid_defaults$eta_range[2L]
    return(study_row(fit$interval, time, eta = fit$eta, at_floor = top,
                     warning = warning))
  }
  study_row(fit$interval, time, converged = fit$converged,
            iterations = fit$iterations, eta = fit$eta,
            at_floor = fit$eta_std <= 1e-4, warning = warning)
}

# Length, true content and coverage of each interval.
score_rows <- function(rows, job) {
  lo <- rows$lower
  hi <- rows$upper
  rows$length <- hi - lo
  if (!is.null(job$side) && job$side != "two.sided") {
    # a one-sided limit's "length": its distance beyond the quantile it
    # bounds (negative when it falls short)
    rows$length <- if (job$side == "upper") hi - job$bound_target else
      job$bound_target - lo
  }
  if (job$model == "tolerance") {
    # a discrete population gives the content itself (the mass at L too)
    rows$content <- if (is.null(job$dist$content)) {
      job$dist$p(hi) - job$dist$p(lo)
    } else job$dist$content(lo, hi)
    rows$covered <- rows$content >= job$content
  } else {
    rows$content <- NA_real_
    q <- job$target
    rows$covered <- if (job$model == "quantile") {
      lo <= q & q <= hi
    } else {
      lo <= q[1L] & hi >= q[2L]
    }
  }
  rows[c("replicate", "method", "lower", "upper", "length", "covered",
         "content", "converged", "at_floor", "iterations", "eta", "time",
         "warning", "error")]
}

study_summary <- function(replicates, method_names, model, conf,
                          classical_confidence, candidate_names = character()) {
  rows <- lapply(method_names, function(m) {
    d <- replicates[replicates$method == m, , drop = FALSE]
    # the calibrated method and the candidates have a calibration's columns
    calibrated <- m == "calibrated" || m %in% candidate_names
    ok <- !is.na(d$covered)
    k <- sum(ok)
    cov <- if (k) mean(d$covered[ok]) else NA_real_
    se <- if (k) sqrt(cov * (1 - cov) / k) else NA_real_
    z <- if (k) (cov - conf) / sqrt(conf * (1 - conf) / k) else NA_real_
    verdict <- if (is.na(z)) NA_character_ else if (z < -2) "undercovers"
      else if (z > 2) "overcovers" else "nominal"
    data.frame(
      method = m, reps = k, failed = sum(!ok), coverage = cov, se = se,
      verdict = verdict,
      median_length = if (k) stats::median(d$length[ok]) else NA_real_,
      mean_length = if (k) mean(d$length[ok]) else NA_real_,
      mean_content = if (model == "tolerance" && k) mean(d$content[ok])
                     else NA_real_,
      converged = if (calibrated && k) mean(d$converged[ok])
                  else NA_real_,
      at_floor = if (calibrated && k) mean(d$at_floor[ok])
                 else NA_real_,
      time = sum(d$time),
      exact = if (m == "classical") classical_confidence else NA_real_,
      first_error = if (any(!ok)) d$error[!ok][1L] else NA_character_,
      stringsAsFactors = FALSE)
  })
  do.call(rbind, rows)
}

# A candidate's arguments for the calibration: the study's, replaced by the
# candidate's. A candidate that changes the method without a control of its
# own runs at that method's defaults, since the study's control is of the
# other kind.
candidate_settings <- function(settings, candidate) {
  method <- if (is.null(candidate$method)) settings$method else
    candidate$method
  if (!identical(method, settings$method) && is.null(candidate$control)) {
    settings$control <- NULL
  }
  settings[names(candidate)] <- candidate
  settings
}

# The calibration function of each model.
study_calibrator <- function(model) {
  switch(model, quantile = calibrate_quantile,
         tolerance = calibrate_tolerance, pair = calibrate_pair)
}

