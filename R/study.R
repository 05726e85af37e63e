# Coverage studies: how often do the calibrated intervals, and the classical
# distribution-free intervals, cover the true target of a known population?

# ---- classical distribution-free intervals ---------------------------------

#' Classical distribution-free intervals from order statistics
#'
#' The intervals that need no model and no calibration: limits are order
#' statistics \eqn{x_{(1)} \le \dots \le x_{(n)}} of the sample, chosen so
#' that the interval reaches its confidence for every continuous population.
#' [coverage_study()] compares the calibrated intervals with them.
#'
#' * `classical_quantile()`: the order-statistic (binomial) confidence
#'   interval \eqn{[x_{(l)}, x_{(u)}]} for the `tau`-quantile \eqn{q}. With
#'   \eqn{K \sim \mathrm{Binomial}(n, \tau)} the number of observations at or
#'   below \eqn{q}, the interval covers \eqn{q} exactly when
#'   \eqn{l \le K \le u - 1}, so its coverage is
#'   \eqn{P(l \le K \le u - 1)} whatever the (continuous) population. The
#'   tails are split equally: \eqn{l} is the largest index with
#'   \eqn{P(K \le l - 1) \le (1 - conf)/2} and \eqn{u} the smallest with
#'   \eqn{P(K \ge u) \le (1 - conf)/2}. When a tail cannot reach
#'   \eqn{(1 - conf)/2} (small `n` or extreme `tau`), its limit becomes
#'   \eqn{x_{(1)}} or \eqn{x_{(n)}} and the other limit moves outwards until
#'   the coverage reaches `conf`.
#' * `classical_tolerance()`: Wilks's two-sided tolerance interval
#'   \eqn{[x_{(r)}, x_{(n+1-r)}]}. The share of the population between these
#'   two order statistics follows a Beta\eqn{(n + 1 - 2r, 2r)} law for every
#'   continuous population, so the interval holds at least the share
#'   `content` with probability
#'   \eqn{1 - I_{content}(n + 1 - 2r, 2r)}; `r` is the largest index for which
#'   this reaches `conf`. The interval exists only when \eqn{r = 1} reaches
#'   `conf`, i.e. \eqn{1 - n p^{n-1} + (n - 1) p^n \ge conf} with
#'   \eqn{p} = `content`; for smaller samples the function stops and says how
#'   many observations are needed (38 for `content = 0.9, conf = 0.9`).
#' * `classical_pair()`: an interval \eqn{[x_{(r)}, x_{(s)}]} that holds both
#'   the `tau[1]`- and the `tau[2]`-quantile, i.e. \eqn{x_{(r)} \le q_1} and
#'   \eqn{x_{(s)} \ge q_2} (the target of [calibrate_pair()]). A Bonferroni
#'   split: \eqn{x_{(r)}} is the one-sided lower confidence bound of
#'   \eqn{q_1} and \eqn{x_{(s)}} the one-sided upper bound of \eqn{q_2}, each
#'   at level \eqn{1 - (1 - conf)/2} (largest \eqn{r} with
#'   \eqn{P(K_1 \le r - 1) \le (1 - conf)/2}, smallest \eqn{s} with
#'   \eqn{P(K_2 \ge s) \le (1 - conf)/2}, \eqn{K_j \sim
#'   \mathrm{Binomial}(n, \tau_j)}), so that both hold together with
#'   probability at least `conf`. The exact joint probability is computed
#'   from the trinomial law of the counts below \eqn{q_1}, between \eqn{q_1}
#'   and \eqn{q_2}, and above \eqn{q_2}, and reported as `confidence`; when a
#'   side cannot reach its share, its limit becomes \eqn{x_{(1)}} or
#'   \eqn{x_{(n)}} and the other limit moves outwards until the joint
#'   probability reaches `conf`.
#'
#' Samples too small for any order-statistic interval to reach `conf` (the
#' range \eqn{[x_{(1)}, x_{(n)}]} falls short) are refused with the size that
#' would do, as the calibration functions refuse them.
#'
#' @param x Numeric vector of data (finite values, at least two distinct).
#' @param tau Quantile level in (0, 1) (`classical_quantile()`), or two
#'   increasing levels (`classical_pair()`).
#' @param content Share of the population the tolerance interval should
#'   hold, in (0, 1).
#' @param conf Confidence level, in (0, 1).
#' @return A named numeric vector `c(lower = , upper = )` with attributes
#'   `order` (the indices of the two order statistics) and `confidence` (the
#'   exact probability, for a continuous population, that the interval
#'   reaches its goal; at least `conf`).
#' @seealso [coverage_study()], [calibrate_quantile()],
#'   [calibrate_tolerance()], [calibrate_pair()].
#' @examples
#' set.seed(1)
#' x <- rnorm(50)
#' classical_quantile(x, tau = 0.5, conf = 0.95)
#' classical_tolerance(x, content = 0.9, conf = 0.9)
#' classical_pair(x, tau = c(0.25, 0.75), conf = 0.9)
#' @name classical
NULL

#' @rdname classical
#' @export
classical_quantile <- function(x, tau = 0.5, conf = 0.95) {
  x <- check_data(x)
  tau <- check_unit(tau, "tau")
  conf <- check_unit(conf, "conf")
  check_size_quantile(x, tau, conf)
  plan <- order_quantile(length(x), tau, conf)
  order_interval(x, plan)
}

#' @rdname classical
#' @export
classical_tolerance <- function(x, content = 0.9, conf = 0.95) {
  x <- check_data(x)
  content <- check_unit(content, "content")
  conf <- check_unit(conf, "conf")
  check_size_tolerance(x, content, conf)
  plan <- order_tolerance(length(x), content, conf)
  order_interval(x, plan)
}

#' @rdname classical
#' @export
classical_pair <- function(x, tau = c(0.25, 0.75), conf = 0.95) {
  x <- check_data(x)
  tau <- check_level_pair(tau, "tau")
  conf <- check_unit(conf, "conf")
  check_size_pair(x, tau, conf)
  plan <- order_pair(length(x), tau, conf)
  order_interval(x, plan)
}

order_interval <- function(x, plan) {
  s <- sort(x)
  structure(c(lower = s[plan$order[1L]], upper = s[plan$order[2L]]),
            order = plan$order, confidence = plan$confidence)
}

# Exact coverage of [x_(l), x_(u)] for the tau-quantile: P(l <= K <= u - 1),
# K ~ Binomial(n, tau).
order_coverage_quantile <- function(n, tau, l, u) {
  stats::pbinom(u - 1, n, tau) - stats::pbinom(l - 1, n, tau)
}

# Exact probability that x_(r) <= q1 and x_(s) >= q2: with A the count at or
# below q1 and B the count in (q1, q2], the event is r <= A and A + B <= s - 1.
# Given A = a, B ~ Binomial(n - a, (tau2 - tau1) / (1 - tau1)).
order_coverage_pair <- function(n, tau, r, s) {
  if (s - 1 < r) {
    return(0)
  }
  a <- r:(s - 1)
  sum(stats::dbinom(a, n, tau[1L]) *
        stats::pbinom(s - 1 - a, n - a, (tau[2L] - tau[1L]) / (1 - tau[1L])))
}

# Confidence of Wilks's interval [x_(r), x_(n+1-r)] for `content`: the
# covered share is Beta(n + 1 - 2r, 2r).
order_coverage_tolerance <- function(n, content, r) {
  stats::pbeta(content, n + 1 - 2 * r, 2 * r, lower.tail = FALSE)
}

# Widen [l, u] one index at a time, on the side that is still inside the
# sample, until `coverage(l, u)` reaches conf. The sample-size checks make
# sure that [1, n] reaches it.
widen_until <- function(l, u, n, conf, coverage) {
  l <- max(l, 1)
  u <- min(u, n)
  p <- coverage(l, u)
  while (p < conf && (l > 1 || u < n)) {
    if (l > 1) l <- l - 1 else u <- u + 1
    p <- coverage(l, u)
  }
  list(order = as.integer(c(l, u)), confidence = p)
}

order_quantile <- function(n, tau, conf) {
  half <- (1 - conf) / 2
  # l: largest with P(K <= l - 1) <= half; u: smallest with
  # P(K <= u - 1) >= 1 - half.
  l <- stats::qbinom(half, n, tau)
  if (stats::pbinom(l, n, tau) <= half) l <- l + 1
  u <- stats::qbinom(1 - half, n, tau) + 1
  widen_until(l, u, n, conf,
              function(l, u) order_coverage_quantile(n, tau, l, u))
}

order_pair <- function(n, tau, conf) {
  half <- (1 - conf) / 2
  r <- stats::qbinom(half, n, tau[1L])
  if (stats::pbinom(r, n, tau[1L]) <= half) r <- r + 1
  s <- stats::qbinom(1 - half, n, tau[2L]) + 1
  widen_until(r, s, n, conf,
              function(r, s) order_coverage_pair(n, tau, r, s))
}

order_tolerance <- function(n, content, conf) {
  r <- 1L
  while (2L * (r + 1L) <= n &&
         order_coverage_tolerance(n, content, r + 1L) >= conf) {
    r <- r + 1L
  }
  list(order = as.integer(c(r, n + 1L - r)),
       confidence = order_coverage_tolerance(n, content, r))
}

# ---- populations -----------------------------------------------------------

# The built-in populations: a random generator, the quantile function and
# the distribution function.
study_distributions <- function() {
  list(
    normal = list(name = "normal", r = function(n) stats::rnorm(n),
                  q = function(p) stats::qnorm(p),
                  p = function(q) stats::pnorm(q)),
    exponential = list(name = "exponential", r = function(n) stats::rexp(n),
                       q = function(p) stats::qexp(p),
                       p = function(q) stats::pexp(q)),
    t3 = list(name = "t3", r = function(n) stats::rt(n, df = 3),
              q = function(p) stats::qt(p, df = 3),
              p = function(q) stats::pt(q, df = 3)),
    lognormal = list(name = "lognormal", r = function(n) stats::rlnorm(n),
                     q = function(p) stats::qlnorm(p),
                     p = function(q) stats::plnorm(q))
  )
}

check_distribution <- function(distribution, model) {
  builtin <- study_distributions()
  if (is.character(distribution) && length(distribution) == 1L &&
      !is.na(distribution)) {
    if (!distribution %in% names(builtin)) {
      abort_arg("distribution",
                paste0("one of ",
                       paste0("\"", names(builtin), "\"", collapse = ", "),
                       " or a list with functions r, q and p"),
                describe_value(distribution))
    }
    return(builtin[[distribution]])
  }
  need <- c("r", if (model == "tolerance") "p" else "q")
  ok <- is.list(distribution) && !is.null(names(distribution)) &&
    all(vapply(need, function(f) is.function(distribution[[f]]), NA))
  if (!ok) {
    abort_arg("distribution",
              paste0("a built-in name or a list with the functions ",
                     paste0("`", need, "`", collapse = " and "),
                     " (random generator",
                     if (model == "tolerance") ", distribution function"
                     else ", quantile function", ")"),
              describe_value(distribution))
  }
  name <- distribution$name
  if (is.null(name)) name <- "user-supplied"
  if (!is.character(name) || length(name) != 1L || is.na(name)) {
    abort_arg("distribution$name", "a single string",
              describe_value(name))
  }
  list(name = name, r = distribution$r, q = distribution$q,
       p = distribution$p)
}

# ---- settings of the calibration ------------------------------------------

study_calibrator <- function(model) {
  switch(model, quantile = calibrate_quantile,
         tolerance = calibrate_tolerance, pair = calibrate_pair)
}

# The calibration settings in force: the calibration function's defaults,
# overridden by `settings`, checked up front with the calibration's own
# checks so that a bad value stops the study before any replication.
check_study_settings <- function(settings, model, n) {
  fun <- study_calibrator(model)
  fixed <- c("x", "tau", "content", "conf", "verbose")
  allowed <- setdiff(names(formals(fun)), fixed)
  if (!is.list(settings) || (length(settings) &&
                             (is.null(names(settings)) ||
                              any(names(settings) == "")))) {
    abort_arg("settings", "a named list of calibration settings",
              describe_value(settings))
  }
  unknown <- setdiff(names(settings), allowed)
  if (length(unknown)) {
    abort_arg("settings",
              paste0("a list with names among ",
                     paste(allowed, collapse = ", ")),
              paste0("one with ", paste(unknown, collapse = ", ")))
  }
  if (anyDuplicated(names(settings))) {
    abort_arg("settings", "a list without repeated names",
              paste0("one with ", names(settings)[duplicated(names(settings))][1L],
                     " twice"))
  }
  full <- lapply(formals(fun)[allowed], eval, envir = baseenv())
  full[names(settings)] <- settings
  tuning <- check_recursion(full$B, full$max_iter, full$tol, full$gain,
                            full$decay, full$eta_init, full$n_samples,
                            full$burn_in, full$n_draws, FALSE)
  if (model == "quantile") {
    check_tuning(full$w, "w")
    check_count(full$m, "m")
  } else {
    check_proposal_sd(full$proposal_sd)
  }
  full
}

# ---- the study ------------------------------------------------------------

#' Coverage study of the calibrated intervals against the classical ones
#'
#' Simulates `reps` data sets of size `n` from a known population, computes
#' on each the calibrated interval (with the package's defaults or the given
#' `settings`) and the classical distribution-free interval, and reports for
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
#' `methods`, `settings` or `competitors`, so that settings can be compared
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
#' count as converged); `time`, the seconds spent on the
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
#'   `"t3"` (Student t with 3 degrees of freedom) and `"lognormal"` (the
#'   standard forms of R's `rnorm()`, `rexp()`, `rt(df = 3)`, `rlnorm()`), or a
#'   list with a random generator `r` (`function(n)`), the quantile function
#'   `q` (needed for the quantile and pair models), the distribution
#'   function `p` (needed for the tolerance model) and optionally a `name`.
#' @param tau Quantile level (`model = "quantile"`, default 0.5) or two
#'   increasing levels (`model = "pair"`, default `c(0.25, 0.75)`); unused
#'   for tolerance intervals.
#' @param content Content of the tolerance interval (`model =
#'   "tolerance"`).
#' @param conf Nominal coverage (confidence) of every interval.
#' @param reps Number of replications.
#' @param settings Named list of settings for the calibration function
#'   (`B`, `max_iter`, `tol`, `gain`, `decay`, `eta_init`, `n_samples`,
#'   `burn_in`, `n_draws`, and `w`, `m` or `proposal_sd`); the function's
#'   defaults otherwise.
#' @param methods Which of `"calibrated"` and `"classical"` to run.
#' @param competitors Further intervals to compare, as a named list of
#'   functions, each taking the data vector and returning `c(lower, upper)`.
#' @param seed `NULL`, or a single integer from which the replications'
#'   random-number streams are derived.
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
#'   settings in force), `plan` (the future plan and its number of workers),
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
#'                        settings = list(B = 20, n_samples = 200,
#'                                        n_draws = 500))
#'   st
#'   plot(st)
#'   # on all cores, same result:
#'   # future::plan(future::multisession)
#'   # coverage_study(n = 30, model = "quantile", distribution = "t3",
#'   #                conf = 0.9, reps = 4, seed = 1, settings = ...)
#' }
#' @export
coverage_study <- function(n, model = c("quantile", "tolerance", "pair"),
                           distribution = "normal", tau = NULL,
                           content = 0.9, conf = 0.95, reps = 200,
                           settings = list(),
                           methods = c("calibrated", "classical"),
                           competitors = list(), seed = NULL) {
  call <- match.call()
  require_study_packages()
  if (!is.character(model) || length(model) < 1L) {
    abort_arg("model", "one of \"quantile\", \"tolerance\", \"pair\"",
              describe_value(model))
  }
  if (length(model) > 1L) model <- model[1L]
  if (!model %in% c("quantile", "tolerance", "pair")) {
    abort_arg("model", "one of \"quantile\", \"tolerance\", \"pair\"",
              describe_value(model))
  }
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
  if (!is.character(methods) || anyNA(methods) ||
      !all(methods %in% c("calibrated", "classical")) ||
      anyDuplicated(methods)) {
    abort_arg("methods",
              "\"calibrated\", \"classical\" or both",
              describe_value(methods))
  }
  competitors <- check_competitors(competitors)
  if (!length(methods) && !length(competitors)) {
    abort_arg("methods", "at least one method (or a competitor)",
              "an empty selection")
  }
  if (!is.null(seed) && (!is_number(seed) || !is.finite(seed) ||
                         seed != floor(seed))) {
    abort_arg("seed", "NULL or a single whole number", describe_value(seed))
  }
  check_study_size(n, model, tau, content, conf)
  full <- if ("calibrated" %in% methods) {
    check_study_settings(settings, model, n)
  } else {
    if (length(settings)) check_study_settings(settings, model, n)
    NULL
  }

  target <- switch(model,
                   quantile = dist$q(tau),
                   pair = dist$q(tau),
                   tolerance = content)
  if (model != "tolerance" &&
      (!is.numeric(target) || length(target) != length(tau) ||
       !all(is.finite(target)))) {
    abort_arg("distribution$q",
              sprintf("a quantile function giving %d finite value(s) at %s",
                      length(tau), paste(format(tau), collapse = ", ")),
              describe_value(target))
  }
  classical_plan <- switch(model,
                           quantile = order_quantile(n, tau, conf),
                           pair = order_pair(n, tau, conf),
                           tolerance = order_tolerance(n, content, conf))

  job <- list(n = n, model = model, dist = dist, tau = tau,
              content = content, conf = conf, methods = methods,
              competitors = competitors, settings = settings,
              target = target, order = classical_plan$order)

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
  method_names <- c(methods, names(competitors))
  replicates <- replicates[order(match(replicates$method, method_names),
                                 replicates$replicate), , drop = FALSE]
  rownames(replicates) <- NULL

  structure(
    list(summary = study_summary(replicates, method_names, model, conf,
                                 classical_plan$confidence),
         replicates = replicates, target = target, model = model,
         distribution = dist$name, n = n,
         tau = if (model == "tolerance") NULL else tau,
         content = if (model == "tolerance") content else NULL,
         conf = conf, reps = reps, seed = seed, settings = full,
         classical_order = classical_plan$order,
         plan = current_plan(), elapsed = elapsed, call = call),
    class = "pelmark_study"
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

check_competitors <- function(competitors) {
  if (!is.list(competitors)) {
    abort_arg("competitors", "a named list of functions",
              describe_value(competitors))
  }
  if (!length(competitors)) {
    return(list())
  }
  nm <- names(competitors)
  ok <- !is.null(nm) && all(nzchar(nm)) && !anyNA(nm) &&
    !anyDuplicated(nm) && !any(nm %in% c("calibrated", "classical")) &&
    all(vapply(competitors, is.function, NA))
  if (!ok) {
    abort_arg("competitors",
              paste("a list of functions with distinct names other than",
                    "\"calibrated\" and \"classical\""),
              describe_value(competitors))
  }
  competitors
}

check_study_size <- function(n, model, tau, content, conf) {
  need <- switch(model,
                 quantile = min_n_quantile(tau, conf),
                 pair = min_n_pair(tau, conf),
                 tolerance = min_n_tolerance(content, conf))
  if (n < need) {
    what <- switch(
      model,
      quantile = sprintf("a %s%% interval for the %s-quantile",
                         format(100 * conf), format(tau)),
      pair = sprintf("a %s%% interval for the %s- and %s-quantiles",
                     format(100 * conf), format(tau[1L]), format(tau[2L])),
      tolerance = sprintf(paste("a tolerance interval with content %s and",
                                "confidence %s"),
                          format(content), format(conf)))
    abort_arg("n", sprintf(paste("at least %s for %s (no interval from the",
                                 "sample's order statistics reaches the",
                                 "confidence below that)"),
                           format(need, scientific = FALSE), what),
              format(n))
  }
  invisible(n)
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
  rows <- list()
  if ("calibrated" %in% job$methods) {
    rows[["calibrated"]] <- run_calibrated(x, job)
  }
  if ("classical" %in% job$methods) {
    t0 <- proc.time()[["elapsed"]]
    s <- sort(x)
    iv <- c(s[job$order[1L]], s[job$order[2L]])
    rows[["classical"]] <- study_row(iv, proc.time()[["elapsed"]] - t0)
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

run_calibrated <- function(x, job) {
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
    withCallingHandlers(do.call(fun, c(args, job$settings)),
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
  study_row(fit$interval, time, converged = fit$converged,
            iterations = fit$iterations, eta = fit$eta,
            at_floor = fit$eta_std <= 1e-4, warning = warning)
}

# Length, true content and coverage of each interval.
score_rows <- function(rows, job) {
  lo <- rows$lower
  hi <- rows$upper
  rows$length <- hi - lo
  if (job$model == "tolerance") {
    rows$content <- job$dist$p(hi) - job$dist$p(lo)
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
                          classical_confidence) {
  rows <- lapply(method_names, function(m) {
    d <- replicates[replicates$method == m, , drop = FALSE]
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
      converged = if (m == "calibrated" && k) mean(d$converged[ok])
                  else NA_real_,
      at_floor = if (m == "calibrated" && k) mean(d$at_floor[ok])
                 else NA_real_,
      time = sum(d$time),
      exact = if (m == "classical") classical_confidence else NA_real_,
      first_error = if (any(!ok)) d$error[!ok][1L] else NA_character_,
      stringsAsFactors = FALSE)
  })
  do.call(rbind, rows)
}

# ---- methods ----------------------------------------------------------------

describe_study <- function(x) {
  switch(
    x$model,
    quantile = sprintf("%s interval for the %s-quantile (true value %s)",
                       percent(x$conf), format(x$tau),
                       format(x$target, digits = 4)),
    pair = sprintf(paste("%s interval holding the %s- and %s-quantiles",
                         "(true values %s, %s)"),
                   percent(x$conf), format(x$tau[1L]), format(x$tau[2L]),
                   format(x$target[1L], digits = 4),
                   format(x$target[2L], digits = 4)),
    tolerance = sprintf(paste("tolerance interval with content %s and",
                              "confidence %s (covers when its true content",
                              "is at least %s)"),
                        format(x$content), format(x$conf),
                        format(x$content))
  )
}

#' Print, plot and convert a coverage study
#'
#' `print()` shows the study's design and one line per method: coverage
#' with its standard error and verdict, median and mean length, the share of
#' calibrations that converged and the time. `plot()` draws, with base
#' graphics, the coverage of each method with an error bar of two standard
#' errors against the nominal level, and the lengths of the intervals per
#' method; it restores the graphical parameters. `as.data.frame()` returns
#' the summary table.
#'
#' @param x A `pelmark_study` object from [coverage_study()].
#' @param digits Number of significant digits to print.
#' @param row.names,optional Passed on to [as.data.frame()].
#' @param ... Unused; for compatibility with the generics.
#' @return `print()` and `plot()` return `x` invisibly; `as.data.frame()` a
#'   data frame with one row per method.
#' @name pelmark_study
NULL

#' @rdname pelmark_study
#' @export
print.pelmark_study <- function(x, digits = 3, ...) {
  cat(sprintf("Coverage study: %s\n", describe_study(x)))
  cat(sprintf(paste0("  %s data, n = %d; %d replication%s; seed %s; ",
                     "plan %s (%d worker%s); %s s\n"),
              x$distribution, x$n, x$reps, if (x$reps == 1L) "" else "s",
              if (is.null(x$seed)) "from set.seed()" else format(x$seed),
              x$plan$strategy, x$plan$workers,
              if (x$plan$workers == 1L) "" else "s",
              format(x$elapsed, digits = 3)))
  s <- x$summary
  tab <- data.frame(
    method = s$method,
    coverage = format_num(s$coverage, digits),
    SE = format_num(s$se, digits),
    verdict = ifelse(is.na(s$verdict), "-", s$verdict),
    `median length` = format_num(s$median_length, digits),
    `mean length` = format_num(s$mean_length, digits),
    check.names = FALSE, stringsAsFactors = FALSE)
  if (x$model == "tolerance") {
    tab$`mean content` <- format_num(s$mean_content, digits)
  }
  tab$converged <- format_num(s$converged, digits)
  tab$`time (s)` <- format_num(s$time, digits)
  tab$exact <- format_num(s$exact, digits)
  print(tab, row.names = FALSE, right = TRUE)
  floor <- s$at_floor[!is.na(s$at_floor) & s$at_floor > 0]
  if (length(floor)) {
    cat(sprintf(paste0("  %s of the calibrations ended at the smallest ",
                       "learning rate (0.0001 standardized): their ",
                       "intervals are those of a nearly flat posterior\n"),
                percent(floor)))
  }
  if (any(s$failed > 0)) {
    for (i in which(s$failed > 0)) {
      cat(sprintf("  %s: %d replication%s failed, first: %s\n", s$method[i],
                  s$failed[i], if (s$failed[i] == 1L) "" else "s",
                  s$first_error[i]))
    }
  }
  cat(sprintf(paste0("  verdict: coverage more than two standard errors ",
                     "(at %s) from %s; exact: the classical interval's ",
                     "coverage for any continuous population\n"),
              format(x$conf), format(x$conf)))
  invisible(x)
}

format_num <- function(v, digits) {
  ifelse(is.na(v), "-", formatC(v, digits = digits, format = "fg",
                                flag = "#"))
}

#' @rdname pelmark_study
#' @export
plot.pelmark_study <- function(x, ...) {
  op <- graphics::par(mfrow = c(1L, 2L), mar = c(4, 4, 3, 1))
  on.exit(graphics::par(op))
  s <- x$summary
  k <- nrow(s)
  cov <- s$coverage
  bar <- 2 * s$se
  ylim <- range(c(cov - bar, cov + bar, x$conf), na.rm = TRUE)
  ylim <- c(max(0, ylim[1L] - 0.02), min(1, ylim[2L] + 0.02))
  graphics::plot(seq_len(k), cov, xlim = c(0.5, k + 0.5), ylim = ylim,
                 xaxt = "n", pch = 19, xlab = "", ylab = "coverage",
                 main = sprintf("Coverage (nominal %s)", format(x$conf)))
  graphics::axis(1L, at = seq_len(k), labels = s$method)
  graphics::abline(h = x$conf, lty = 2, col = "grey40")
  has_bar <- !is.na(bar) & bar > 0
  if (any(has_bar)) {
    graphics::arrows(seq_len(k)[has_bar], (cov - bar)[has_bar],
                     seq_len(k)[has_bar], (cov + bar)[has_bar],
                     angle = 90, code = 3, length = 0.05)
  }
  lengths <- lapply(s$method, function(m) {
    d <- x$replicates
    v <- d$length[d$method == m]
    v[is.finite(v)]
  })
  names(lengths) <- s$method
  if (any(lengths(lengths) > 0)) {
    graphics::boxplot(lengths, ylab = "interval length",
                      main = sprintf("Lengths (%s, n = %d)", x$distribution,
                                     x$n))
    graphics::points(seq_len(k), s$mean_length, pch = 4, col = "red")
  } else {
    graphics::plot.new()
    graphics::title(main = "Lengths: no interval")
  }
  invisible(x)
}

#' @rdname pelmark_study
#' @export
as.data.frame.pelmark_study <- function(x, row.names = NULL,
                                        optional = FALSE, ...) {
  as.data.frame(x$summary, row.names = row.names, optional = optional)
}
