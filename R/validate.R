# Argument checks of every exported function.
#
# Every check runs before any random number is drawn, and every failure reads
# "`arg` must be <what it should be>, not <what it got>." so that the user
# sees the argument's name, the rule and the offending value in one line.
# A rule about two arguments together names both ("`a` and `b` must have
# ..."), hence `verb`.

abort_arg <- function(arg, should, got, verb = "be") {
  stop(sprintf("%s must %s %s, not %s.",
               paste0("`", arg, "`", collapse = " and "), verb, should, got),
       call. = FALSE)
}

# A short description of a value for the "not ..." part of a message.
describe_value <- function(x) {
  if (is.null(x)) {
    return("NULL")
  }
  if (is.factor(x)) {
    return("a factor")
  }
  if (is.data.frame(x)) {
    return("a data frame")
  }
  if (is.function(x)) {
    return("a function")
  }
  if (is.list(x)) {
    return(paste("a list of length", length(x)))
  }
  d <- dim(x)
  if (!is.null(d)) {
    return(paste0("a ", paste(d, collapse = " x "),
                  if (length(d) == 2L) " matrix" else " array"))
  }
  if (!is.atomic(x)) {
    return(paste("an object of type", typeof(x)))
  }
  if (is.object(x)) {
    # dates, times and other classed vectors are named by their class, not
    # by the type they are stored as
    cls <- class(x)[1L]
    if (length(x) == 1L) {
      return(sprintf("a %s (%s)", cls, format(x)))
    }
    return(paste0("a ", cls, " vector of length ", length(x)))
  }
  type <- switch(typeof(x), double = , integer = "numeric", typeof(x))
  if (length(x) == 0L) {
    return(paste0("an empty ", type, " vector"))
  }
  if (length(x) <= 4L) {
    shown <- if (is.character(x)) {
      encodeString(x, quote = "\"")
    } else {
      vapply(unname(x), function(v) format(v, digits = 15), "")
    }
    if (length(x) == 1L) {
      return(shown)
    }
    return(paste0("c(", paste(shown, collapse = ", "), ")"))
  }
  paste0("a ", type, " vector of length ", length(x))
}

is_number <- function(x) {
  is.numeric(x) && length(x) == 1L && is.null(dim(x)) && !is.na(x)
}

# A single number strictly between 0 and 1 (levels, content, confidence).
# `describe` words the offending value.
check_unit <- function(x, arg, describe = describe_value) {
  if (!is_number(x) || !(x > 0 && x < 1)) {
    abort_arg(arg, "a single number in (0, 1)", describe(x))
  }
  as.double(x)
}

# Two increasing levels strictly between 0 and 1.
check_level_pair <- function(x, arg) {
  ok <- is.numeric(x) && length(x) == 2L && is.null(dim(x)) && !anyNA(x) &&
    all(x > 0 & x < 1) && x[1L] < x[2L]
  if (!ok) {
    abort_arg(arg, "two increasing numbers in (0, 1)", describe_value(x))
  }
  as.double(unname(x))
}

# Counts: whole numbers that fit a 32-bit integer. `min` is 1 for counts that
# must be positive and 0 for those that may be zero.
check_count <- function(x, arg, min = 1L) {
  should <- if (min >= 1L) {
    "a single positive whole number"
  } else {
    "a single non-negative whole number"
  }
  if (!is_number(x) || !is.finite(x) || x != floor(x) || x < min) {
    abort_arg(arg, should, describe_value(x))
  }
  if (x > .Machine$integer.max) {
    abort_arg(arg, paste(should, "no larger than", .Machine$integer.max),
              describe_value(x))
  }
  as.integer(x)
}

# Tuning values: finite, and positive or non-negative.
check_tuning <- function(x, arg, positive = TRUE) {
  should <- if (positive) {
    "a single positive finite number"
  } else {
    "a single non-negative finite number"
  }
  bad <- !is_number(x) || !is.finite(x) || (if (positive) x <= 0 else x < 0)
  if (bad) {
    abort_arg(arg, should, describe_value(x))
  }
  as.double(x)
}

# The size of the sample the level correction runs on: Inf (the data
# themselves), or a whole number of at least exact_lazy_min_size, the size
# from which the working level has settled (bench/working-level-by-n.md).
check_correction_size <- function(x) {
  should <- sprintf("Inf or a single whole number of at least %d",
                    exact_lazy_min_size)
  if (!is_number(x) || is.na(x) || (is.finite(x) && x != floor(x)) ||
      x < exact_lazy_min_size) {
    abort_arg("correction_size", should, describe_value(x))
  }
  if (is.finite(x) && x > .Machine$integer.max) {
    abort_arg("correction_size",
              paste(should, "no larger than", .Machine$integer.max),
              describe_value(x))
  }
  if (is.finite(x)) as.integer(x) else Inf
}

check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    abort_arg(arg, "TRUE or FALSE", describe_value(x))
  }
  x
}

# The data: a plain numeric vector of finite values with at least two
# distinct values (a robust scale needs some spread). Missing values get
# the remedy: `na.rm = TRUE` where the function takes it (`na_rm`),
# dropping them beforehand where it does not.
check_data <- function(x, arg = "x", na_rm = TRUE) {
  if (!is.numeric(x) || !is.null(dim(x))) {
    abort_arg(arg, "a numeric vector", describe_value(x))
  }
  if (length(x) == 0L) {
    abort_arg(arg, "a numeric vector with at least 2 values",
              "an empty vector")
  }
  bad <- !is.finite(x)
  if (any(bad)) {
    kinds <- ifelse(is.nan(x[bad]), "NaN",
                    ifelse(is.na(x[bad]), "NA",
                           ifelse(x[bad] > 0, "Inf", "-Inf")))
    counts <- table(factor(kinds, levels = c("NA", "NaN", "Inf", "-Inf")))
    counts <- counts[counts > 0]
    first <- which(bad)[1L]
    got <- paste0("one with ", paste(counts, names(counts), collapse = ", "),
                  " (first at position ", first, ")")
    if (any(names(counts) %in% c("NA", "NaN"))) {
      got <- paste0(got, if (na_rm) {
        "; `na.rm = TRUE` drops missing values"
      } else {
        sprintf("; drop missing values first (`%s[!is.na(%s)]`)", arg, arg)
      })
    }
    abort_arg(arg, "a numeric vector of finite values (no NA, NaN or Inf)",
              got)
  }
  x <- as.double(x)
  attributes(x) <- NULL
  if (length(x) < 2L) {
    abort_arg(arg, "a numeric vector with at least 2 values",
              "one of length 1")
  }
  if (all(x == x[1L])) {
    abort_arg(arg, "a numeric vector with at least two distinct values",
              paste0(length(x), " copies of ", format(x[1L], digits = 15)))
  }
  x
}


# Finite data whose standardized copy z = (x - center) / scale is not
# finite: the difference from the median or the division by the scale
# overflowed. The data are fine as numbers; their range is too wide for
# double arithmetic, and rescaling them (and the interval back) is the
# remedy, since every interval is equivariant.
#
# Finite z are not enough: the chains and the exact posteriors sum check
# losses over the data, at most n times the range of z, so that product
# must be finite too.
check_standardized <- function(x, z, center, scale, method) {
  bad <- !is.finite(z)
  if (is.finite(scale) && !any(bad) &&
      is.finite(length(z) * (max(z) - min(z)))) {
    return(invisible(TRUE))
  }
  first <- which(bad)[1L]
  where <- if (is.na(first)) "" else
    sprintf("; value %d (%s) gives %s", first,
            format(x[first], digits = 15), format(z[first]))
  stop(sprintf(paste0(
    "`x` must have a range that survives standardization, not one from %s ",
    "to %s: z = (x - median) / scale, or n times its range (the largest ",
    "check-loss sum), overflows the largest double ",
    "(median %s, scale %s by %s%s). The values are finite; rescale the ",
    "data, e.g. calibrate x / %s and multiply the interval by %s."),
    format(min(x), digits = 15), format(max(x), digits = 15),
    format(center, digits = 6), format(scale, digits = 6), method, where,
    format(rescale_factor(x)), format(rescale_factor(x))), call. = FALSE)
}

# A power of ten that brings the data's largest magnitude to about 1e6.
rescale_factor <- function(x) {
  10^max(1, floor(log10(max(abs(x)))) - 6)
}

# ---- sample sizes ------------------------------------------------------------

# Refuses a sample too small for any interval built from its order
# statistics to reach `conf` (see min_sample_size()), with the size that
# would do and the rule behind it.
check_size <- function(x, model, tau, content, conf, side = "two.sided") {
  check_conf_floor(conf)
  need <- min_sample_size(model, tau, content, conf, side)
  if (length(x) < need) {
    rule <- if (side != "two.sided") {
      one_sided_size_rule(model, side)
    } else switch(
      model,
      quantile = paste("the smallest-to-largest range of n values covers it",
                       "with probability 1 - tau^n - (1 - tau)^n"),
      pair = paste("the smallest-to-largest range of n values covers both",
                   "with probability",
                   "1 - (1 - tau1)^n - tau2^n + (tau2 - tau1)^n"),
      tolerance = paste("the distribution-free interval needs",
                        "1 - n*p^(n-1) + (n-1)*p^n >= conf"))
    abort_arg("x", sprintf("a sample of at least %s values for %s (%s)",
                           format(need, scientific = FALSE),
                           sized_interval(model, tau, content, conf, side),
                           rule),
              paste("one of", length(x)))
  }
  invisible(x)
}

# The lowest confidence the intervals of the package are built for.
# Below 1/2 an interval is less likely than not to cover: a one-sided bound
# lies on the wrong side of the estimate, a central interval shrinks
# towards a point that need not contain the sample quantile, a tolerance
# interval more likely fails its content than holds it, and the level
# correction's working level (steps of 1 / n_inner) and the sample sizes of
# check_size() lose their meaning. Such levels are refused, not answered.
conf_floor <- 0.5

check_conf_floor <- function(conf) {
  if (conf < conf_floor) {
    abort_arg("conf", sprintf(paste0(
      "at least %s for a calibrated or classical interval (below it the ",
      "interval is more likely to miss than to cover, and its calibration ",
      "has no sound meaning; see ?pelmark)"), format(conf_floor)),
      describe_value(conf))
  }
  invisible(conf)
}

# "a 95% interval for the 0.5-quantile", as the size checks word it.
sized_interval <- function(model, tau, content, conf, side = "two.sided") {
  what <- describe_interval(model, tau, content, conf,
                            level = paste0(format(100 * conf), "%"),
                            side = side)
  paste(if (grepl("^[aeiou]", what)) "an" else "a", what)
}

# Why a one-sided limit needs its sample size: the most extreme order
# statistic must reach the confidence.
one_sided_size_rule <- function(model, side) {
  if (model == "tolerance") {
    return(paste("the", if (side == "upper") "largest" else "smallest",
                 "of n values is such a limit with probability 1 - p^n"))
  }
  if (side == "upper") {
    "the largest of n values lies above it with probability 1 - tau^n"
  } else {
    "the smallest of n values lies below it with probability 1 - (1 - tau)^n"
  }
}

# ---- chains --------------------------------------------------------------------

# The learning rate of the functions that take one: it has no default.
check_eta <- function(eta) {
  if (missing(eta)) {
    abort_arg("eta", "a single positive finite number", "missing")
  }
  check_tuning(eta, "eta")
}

# Chains are run with one call for burn-in and kept draws together; both
# counts are 32-bit integers in the compiled code.
check_total <- function(n_samples, burn_in) {
  if (as.double(n_samples) + burn_in > .Machine$integer.max) {
    abort_arg("burn_in", sprintf("at most %d - n_samples",
                                 .Machine$integer.max),
              describe_value(burn_in))
  }
  invisible(TRUE)
}

# NULL stays NULL (the caller fills in default_proposal_sd() once the data
# are standardized).
check_proposal_sd <- function(proposal_sd) {
  if (is.null(proposal_sd)) {
    return(NULL)
  }
  if (!is_number(proposal_sd) || !is.finite(proposal_sd) ||
      proposal_sd <= 0) {
    abort_arg("proposal_sd", "NULL or a single positive finite number",
              describe_value(proposal_sd))
  }
  as.double(proposal_sd)
}

# The tuning of a sampler: step width `w` and stepping-out limit `m` of the
# slice sampler, or the step `proposal_sd` of the Metropolis sampler.
check_sampler <- function(sampler = c("slice", "metropolis"), w = NULL,
                          m = NULL, proposal_sd = NULL) {
  if (match.arg(sampler) == "slice") {
    list(w = check_tuning(w, "w"), m = check_count(m, "m"))
  } else {
    list(proposal_sd = check_proposal_sd(proposal_sd))
  }
}

# The settings of the chains a function runs: draws kept, burn-in, and the
# sampler's tuning, checked in that order and returned as a list.
check_chain <- function(sampler, n_samples, burn_in, w = NULL, m = NULL,
                        proposal_sd = NULL) {
  n_samples <- check_count(n_samples, "n_samples")
  burn_in <- check_count(burn_in, "burn_in", min = 0L)
  check_total(n_samples, burn_in)
  check_draws_memory(n_samples, burn_in, "n_samples")
  c(list(n_samples = n_samples, burn_in = burn_in),
    check_sampler(sampler, w = w, m = m, proposal_sd = proposal_sd))
}

# The support of gibbs_quantile()'s chain.
check_bounds <- function(lower_bound, upper_bound) {
  if (!is_number(lower_bound) || is.nan(lower_bound) ||
      lower_bound == Inf) {
    abort_arg("lower_bound", "a single number, finite or -Inf",
              describe_value(lower_bound))
  }
  if (!is_number(upper_bound) || upper_bound == -Inf ||
      !(upper_bound > lower_bound)) {
    abort_arg("upper_bound",
              sprintf("a single number above `lower_bound` (%s)",
                      format(lower_bound, digits = 15)),
              describe_value(upper_bound))
  }
  invisible(TRUE)
}

# The start of gibbs_quantile()'s chain: the sample median of `x` when
# `start` is NULL. Either way it must lie within the bounds.
check_start <- function(start, x, lower_bound, upper_bound) {
  if (is.null(start)) {
    start <- stats::median(x)
    if (start < lower_bound || start > upper_bound) {
      abort_arg("start",
                sprintf("a number in [%s, %s] (the sample median %s is not)",
                        format(lower_bound, digits = 15),
                        format(upper_bound, digits = 15),
                        format(start, digits = 15)),
                "NULL")
    }
  } else if (!is_number(start) || !is.finite(start) ||
             start < lower_bound || start > upper_bound) {
    abort_arg("start",
              sprintf("a single finite number in [%s, %s]",
                      format(lower_bound, digits = 15),
                      format(upper_bound, digits = 15)),
              describe_value(start))
  }
  start
}

# ---- calibrations and coverage -------------------------------------------------

# The recursion's settings and the counts of its chains and of the final
# run (recursion_control()). `tol` is the control's `min_step`, named as
# the compiled routines and the fits' settings name it.
check_recursion <- function(B, max_iter, tol, gain, decay, eta_init,
                            n_samples, burn_in, n_draws, verbose) {
  out <- list(
    B = check_count(B, "B"),
    max_iter = check_count(max_iter, "max_iter"),
    tol = check_tuning(tol, "min_step"),
    gain = if (is.null(gain)) NULL else check_tuning(gain, "gain"),
    decay = check_tuning(decay, "decay", positive = FALSE),
    eta_init = check_eta_init(eta_init),
    n_samples = check_count(n_samples, "n_samples"),
    burn_in = check_count(burn_in, "burn_in", min = 0L),
    n_draws = check_count(n_draws, "n_draws"),
    verbose = check_flag(verbose, "verbose")
  )
  check_total(out$n_samples, out$burn_in)
  check_total(out$n_draws, out$burn_in)
  check_draws_memory(out$n_draws, out$burn_in)
  out
}

# The start of the recursion: "exact", NULL, or a positive number.
check_eta_init <- function(eta_init) {
  if (is.null(eta_init) || identical(eta_init, "exact")) {
    return(eta_init)
  }
  if (is.character(eta_init)) {
    abort_arg("eta_init", "\"exact\", NULL or a single positive finite number",
              describe_value(eta_init))
  }
  check_tuning(eta_init, "eta_init")
}

# The value the coverage functions count as the target: NULL (the pilot
# run's), or one number for a quantile, two increasing ones for a pair.
check_reference <- function(reference, model) {
  if (is.null(reference)) {
    return(invisible(NULL))
  }
  if (model == "quantile") {
    if (!is_number(reference) || !is.finite(reference)) {
      abort_arg("reference", "NULL or a single finite number",
                describe_value(reference))
    }
  } else {
    ok <- is.numeric(reference) && length(reference) == 2L &&
      is.null(dim(reference)) && all(is.finite(reference)) &&
      reference[1L] < reference[2L]
    if (!ok) {
      abort_arg("reference", "NULL or two increasing finite numbers",
                describe_value(reference))
    }
  }
  invisible(reference)
}

# A calibrated interval holds only at the level it was calibrated for.
# The message says why, and what to do for another level.
check_calibrated_level <- function(level, conf, arg = "level") {
  if (!is_number(level) || !identical(as.double(level), conf)) {
    stop(sprintf(paste0(
      "`", arg, "` must be missing or the calibrated conf %s, not %s: the ",
      "learning rate was calibrated for a %s interval and says nothing about ",
      "the coverage at another level. Calibrate again with `conf = %s` for ",
      "that level."), format(conf), describe_value(level), percent(conf),
      if (is_number(level)) format(level) else "<level>"), call. = FALSE)
  }
  invisible(level)
}

# A conversion that has no meaning for a set of calibrations at several
# levels: `fun` is the conversion, `why` says why the levels cannot share
# one result and `instead` what to do.
abort_set <- function(fun, x, why, instead) {
  stop(sprintf(paste0("`x` must be a single calibration for %s(), not a ",
                      "set of %d levels: %s. %s"),
               fun, length(unclass(x)), why, instead), call. = FALSE)
}

# ---- compute_two_sided_interval() ------------------------------------------------

# Its checks run once per bootstrap resample inside the coverage routines,
# so they stay lean. Vectors other than single values are described by type
# and length only, since draws are long; everything else as
# describe_value() words it.
check_interval_args <- function(q_lower, q_upper, conf_level) {
  check_draws(q_lower, "q_lower")
  check_draws(q_upper, "q_upper")
  if (length(q_lower) != length(q_upper)) {
    abort_arg(c("q_lower", "q_upper"), "the same length",
              paste(length(q_lower), "and", length(q_upper)), verb = "have")
  }
  check_unit(conf_level, "conf_level", describe = describe_draws)
}

check_draws <- function(x, arg) {
  if (!is.numeric(x) || !is.null(dim(x))) {
    abort_arg(arg, "a numeric vector", describe_draws(x))
  }
  invisible(x)
}

describe_draws <- function(x) {
  if (!is.null(x) && is.atomic(x) && !is.factor(x) && is.null(dim(x)) &&
      length(x) != 1L) {
    type <- switch(typeof(x), double = , integer = "numeric", typeof(x))
    return(paste0("a ", type, " vector of length ", length(x)))
  }
  describe_value(x)
}

# ---- coverage_study() --------------------------------------------------------

check_model <- function(model) {
  if (!is.character(model) || length(model) < 1L) {
    abort_arg("model", "one of \"quantile\", \"tolerance\", \"pair\"",
              describe_value(model))
  }
  if (length(model) > 1L) model <- model[1L]
  if (!model %in% c("quantile", "tolerance", "pair")) {
    abort_arg("model", "one of \"quantile\", \"tolerance\", \"pair\"",
              describe_value(model))
  }
  model
}

# A built-in population by name, or the user's list of functions: the
# random generator `r` and what the model's target needs (the quantile
# function `q`, or for tolerance intervals the distribution function `p`).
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
       p = distribution$p,
       content = if (is.function(distribution$content)) distribution$content)
}

check_methods <- function(methods) {
  if (!is.character(methods) || anyNA(methods) ||
      !all(methods %in% c("calibrated", "classical")) ||
      anyDuplicated(methods)) {
    abort_arg("methods",
              "\"calibrated\", \"classical\" or both",
              describe_value(methods))
  }
  invisible(methods)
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

# Candidate calibrations of a study: a named list of argument lists, named
# apart from the methods and the competitors.
check_candidates <- function(candidates, competitor_names = character()) {
  if (!is.list(candidates)) {
    abort_arg("candidates", "a named list of argument lists",
              describe_value(candidates))
  }
  if (!length(candidates)) {
    return(list())
  }
  nm <- names(candidates)
  ok <- !is.null(nm) && all(nzchar(nm)) && !anyNA(nm) &&
    !anyDuplicated(nm) &&
    !any(nm %in% c("calibrated", "classical", competitor_names)) &&
    all(vapply(candidates, function(a) {
      is.list(a) && (!length(a) || (!is.null(names(a)) &&
                                    all(nzchar(names(a)))))
    }, NA))
  if (!ok) {
    abort_arg("candidates", paste(
      "a list of named argument lists with distinct names other than",
      "\"calibrated\", \"classical\" and the competitors'"),
      describe_value(candidates))
  }
  candidates
}

check_any_method <- function(methods, competitors) {
  if (!length(methods) && !length(competitors)) {
    abort_arg("methods", "at least one method (or a competitor)",
              "an empty selection")
  }
  invisible(TRUE)
}

check_seed <- function(seed) {
  if (!is.null(seed) && (!is_number(seed) || !is.finite(seed) ||
                         seed != floor(seed))) {
    abort_arg("seed", "NULL or a single whole number", describe_value(seed))
  }
  invisible(seed)
}

check_study_size <- function(n, model, tau, content, conf,
                             side = "two.sided") {
  check_conf_floor(conf)
  need <- min_sample_size(model, tau, content, conf, side)
  if (n < need) {
    abort_arg("n", sprintf(paste("at least %s for %s (no interval from the",
                                 "sample's order statistics reaches the",
                                 "confidence below that)"),
                           format(need, scientific = FALSE),
                           sized_interval(model, tau, content, conf, side)),
              format(n))
  }
  invisible(n)
}

# The settings of a coverage study's calibrations: its control object,
# checked as the calibrations check it, so that a wrong kind stops the
# study before any replication. Returns the control in force.
check_study_control <- function(control, method) {
  check_control(control, method)
}

# The population's quantiles at the levels of the study: finite numbers,
# one per level.
check_target <- function(target, tau) {
  if (!is.numeric(target) || length(target) != length(tau) ||
      !all(is.finite(target))) {
    abort_arg("distribution$q",
              sprintf("a quantile function giving %d finite value(s) at %s",
                      length(tau), paste(format(tau), collapse = ", ")),
              describe_value(target))
  }
  invisible(target)
}

# The method of a calibration or a draw function: "exact" or "mcmc" (the
# first of the choices when the argument is left at its default vector).
check_method <- function(method, choices = c("exact", "mcmc"),
                         arg = "method") {
  check_choice(method, arg, choices)
}

# One of a set of strings; the whole default vector means its first.
check_choice <- function(x, arg, choices) {
  if (identical(x, choices)) {
    return(choices[1L])
  }
  if (!is.character(x) || length(x) != 1L || is.na(x) || !x %in% choices) {
    abort_arg(arg, paste0("one of ",
                          paste0("\"", choices, "\"", collapse = ", ")),
              describe_value(x))
  }
  x
}

# One or more of a set of strings, each at most once, in the order given;
# `default` (the argument left at its default vector) means the first.
check_choices <- function(x, arg, choices, default = identical(x, choices)) {
  if (default) {
    return(choices[1L])
  }
  if (!is.character(x) || length(x) < 1L || anyNA(x) ||
      !all(x %in% choices) || anyDuplicated(x)) {
    abort_arg(arg, paste0("one or more of ",
                          paste0("\"", choices, "\"", collapse = ", "),
                          ", each once"),
              describe_value(x))
  }
  x
}

# The settings of a calibration's method: NULL means the method's defaults;
# otherwise a control object of the method's own kind, made (and so
# checked) by exact_control() or recursion_control(). A plain list is
# refused: its values would never have been checked.
check_control <- function(control, method) {
  make <- if (method == "exact") "exact_control()" else "recursion_control()"
  if (is.null(control)) {
    return(if (method == "exact") exact_control() else recursion_control())
  }
  if (!inherits(control, "pelmark_control")) {
    abort_arg("control", sprintf("NULL or the result of %s (method = \"%s\")",
                                 make, method),
              describe_value(control))
  }
  made <- attr(control, "method")
  if (!identical(made, method)) {
    other <- if (identical(made, "exact")) "exact_control()" else
      "recursion_control()"
    abort_arg("control", sprintf("the result of %s with method = \"%s\"",
                                 make, method),
              sprintf("one made by %s", other))
  }
  control
}

# Where the settings that once were arguments of the calibrations now go:
# the control of the method that uses them, under the same name or, for
# the recursion's stopping threshold and the slice sampler's settings, a
# new one. NA: both controls take it, under the same name.
moved_settings <- list(
  B = NA, n_draws = NA, verbose = NA,
  correct = c("exact_control", "correct"),
  n_outer = c("exact_control", "n_outer"),
  n_inner = c("exact_control", "n_inner"),
  max_iter = c("recursion_control", "max_iter"),
  tol = c("recursion_control", "min_step"),
  gain = c("recursion_control", "gain"),
  decay = c("recursion_control", "decay"),
  eta_init = c("recursion_control", "eta_init"),
  n_samples = c("recursion_control", "n_samples"),
  burn_in = c("recursion_control", "burn_in"),
  w = c("recursion_control", "slice_width"),
  m = c("recursion_control", "slice_max_steps"),
  proposal_sd = c("recursion_control", "proposal_sd")
)

# The calibrations take `...` only to say where an argument went: a
# setting of one method names its control, anything else is refused as R
# refuses an unused argument. `dots` are the unevaluated extra arguments
# (match.call(expand.dots = FALSE)$...), `written` the names of the call
# as written (names(sys.call())): `m = ` never reaches `...`, since R
# matches it to `method` by its prefix. `method` is the argument as given.
check_no_dots <- function(dots, written, fun, method) {
  nm <- names(dots)
  if (is.null(nm)) nm <- rep("", length(dots))
  if ("m" %in% written) nm <- c("m", nm)
  kind <- if (identical(method, "mcmc")) "recursion_control" else
    "exact_control"
  for (a in nm) {
    if (!nzchar(a)) {
      stop(sprintf(paste0("%s() takes no further unnamed arguments; the ",
                          "settings of its method go in `control`."), fun),
           call. = FALSE)
    }
    if (a %in% names(moved_settings)) {
      to <- moved_settings[[a]]
      if (identical(to, NA)) to <- c(kind, a)
      as <- if (to[2L] == a) "" else sprintf(" as `%s`", to[2L])
      abort_arg(a, sprintf("given%s in `control = %s(%s = ...)`", as,
                           to[1L], to[2L]),
                sprintf("as an argument of %s()", fun))
    }
    stop(sprintf("%s() has no argument `%s`.", fun, a), call. = FALSE)
  }
  invisible(TRUE)
}

# The settings of an exact calibration: B (default by method), the outer
# and inner resamples of the level correction, the number of draws.
check_exact_run <- function(B, n_outer, n_inner, n_draws, verbose) {
  out <- list(
    B = if (is.null(B)) exact_defaults$B else check_count(B, "B"),
    n_outer = check_count(n_outer, "n_outer"),
    n_inner = check_count(n_inner, "n_inner"),
    n_draws = check_count(n_draws, "n_draws"),
    verbose = check_flag(verbose, "verbose")
  )
  check_memory(work_bytes$resample * out$B,
               sprintf("`B` = %s resamples", fmt_count(out$B)), "lower `B`")
  check_memory(work_bytes$correction * out$n_outer * out$n_inner,
               sprintf("`n_outer` x `n_inner` = %s x %s resamples",
                       fmt_count(out$n_outer), fmt_count(out$n_inner)),
               "lower `n_outer` or `n_inner`")
  check_draws_memory(out$n_draws)
  out
}

# ---- ceilings on the work --------------------------------------------------------

# Every setting that sizes the work is checked against the memory it would
# take before anything is drawn: bytes per unit, estimated generously
# (results, their copies on the data scale and the tables built from
# them). The limit is the option "pelmark.memory_limit" (bytes, default
# 4 GiB); the compiled routines read the same option.
work_bytes <- list(resample = 64, correction = 16, draw = 64)

memory_limit <- function() {
  v <- getOption("pelmark.memory_limit")
  if (is_number(v) && is.finite(v) && v > 0) as.double(v) else 4 * 1024^3
}

format_bytes <- function(bytes) {
  units <- c("bytes", "KB", "MB", "GB", "TB", "PB")
  k <- max(0, min(5, floor(log10(max(bytes, 1)) / 3)))
  paste(format(signif(bytes / 1000^k, 3)), units[k + 1L])
}

fmt_count <- function(n) format(n, scientific = FALSE, big.mark = "")

check_memory <- function(bytes, what, remedy) {
  limit <- memory_limit()
  if (bytes > limit) {
    stop(sprintf(paste0(
      "%s would need about %s of memory, more than the limit of %s ",
      "(options(pelmark.memory_limit = <bytes>) sets it); %s."),
      what, format_bytes(bytes), format_bytes(limit), remedy), call. = FALSE)
  }
  invisible(TRUE)
}

# Draws kept (two columns for a pair, and their copies); burn-in draws of
# the chains count too.
check_draws_memory <- function(n_draws, burn_in = 0L, arg = "n_draws") {
  check_memory(work_bytes$draw * (as.double(n_draws) + burn_in),
               sprintf("`%s` = %s draws%s", arg, fmt_count(n_draws),
                       if (burn_in > 0) sprintf(" (with `burn_in` = %s)",
                                                fmt_count(burn_in)) else ""),
               sprintf("lower `%s`", arg))
}

# The resample matrix of the coverage functions: n x B doubles, drawn from
# n x B uniforms.
check_resample_memory <- function(n, B) {
  check_memory(16 * as.double(n) * B,
               sprintf("`B` = %s resamples of %s values", fmt_count(B),
                       fmt_count(n)), "lower `B`")
}

# ---- sides, support, missing values and several levels ------------------------

# The side of an interval: the default vector means "two.sided".
check_side <- function(side, choices = c("two.sided", "upper", "lower")) {
  if (identical(side, choices)) {
    return(choices[1L])
  }
  if (!is.character(side) || length(side) != 1L || is.na(side) ||
      !side %in% choices) {
    abort_arg("side", paste0("one of ",
                             paste0("\"", choices, "\"", collapse = ", ")),
              describe_value(side))
  }
  side
}

# The support [lower, upper] of a calibration's posterior: two numbers
# (infinite allowed: no bound on that side), lower < upper, holding every
# data value. Returned as c(lower, upper).
check_support <- function(lower, upper, x) {
  if (!is_number(lower) || is.nan(lower) || lower == Inf) {
    abort_arg("lower", "a single number, finite or -Inf",
              describe_value(lower))
  }
  if (!is_number(upper) || is.nan(upper) || upper == -Inf ||
      !(upper > lower)) {
    abort_arg("upper", sprintf("a single number above `lower` (%s)",
                               format(lower, digits = 15)),
              describe_value(upper))
  }
  out <- x < lower | x > upper
  if (any(out)) {
    first <- which(out)[1L]
    abort_arg("x", sprintf("data within [`lower`, `upper`] = [%s, %s]",
                           format(lower, digits = 15),
                           format(upper, digits = 15)),
              sprintf("one with %d value%s outside (first at position %d: %s)",
                      sum(out), if (sum(out) > 1L) "s" else "", first,
                      format(x[first], digits = 15)))
  }
  as.double(c(lower, upper))
}

# Missing values: with na.rm = TRUE, NA and NaN (what is.na() finds) are
# dropped from a numeric vector and counted; anything else is left for
# check_data() to judge. Returns list(x, n_na).
check_missing <- function(x, na.rm) {
  na.rm <- check_flag(na.rm, "na.rm")
  if (!na.rm || !is.numeric(x) || !is.null(dim(x))) {
    return(list(x = x, n_na = 0L))
  }
  miss <- is.na(x)
  list(x = x[!miss], n_na = sum(miss))
}

# What the "mcmc" method cannot do: one-sided limits and a bounded support
# (its chains and recursion run on the whole line). Refused, never clipped.
check_mcmc_scope <- function(method, side, support) {
  if (method != "mcmc") {
    return(invisible(TRUE))
  }
  if (side != "two.sided") {
    abort_arg("side", paste0("\"two.sided\" with method = \"mcmc\" ",
                             "(one-sided limits need the exact method)"),
              describe_value(side))
  }
  if (any(is.finite(support))) {
    abort_arg(c("lower", "upper"),
              paste0("-Inf and Inf with method = \"mcmc\" (a bounded ",
                     "support needs the exact method)"),
              paste0(describe_value(support[1L]), " and ",
                     describe_value(support[2L])), verb = "be")
  }
  invisible(TRUE)
}

# The side of a coverage study: one-sided limits exist for quantiles and
# tolerance intervals, calibrated with the exact method.
check_study_side <- function(side, model, method) {
  side <- check_side(side)
  if (side != "two.sided" && model == "pair") {
    abort_arg("side", "\"two.sided\" for model = \"pair\"",
              describe_value(side))
  }
  check_mcmc_scope(method, side, c(-Inf, Inf))
  side
}

# Several quantile levels: distinct numbers in (0, 1), in the order given.
# Levels a few ulps apart (0.3 and 0.1 + 0.2) are one level computed two
# ways: they would print alike and calibrate the same quantile twice, so
# they count as duplicates.
check_levels <- function(x, arg) {
  ok <- is.numeric(x) && length(x) >= 1L && is.null(dim(x)) && !anyNA(x) &&
    all(x > 0 & x < 1)
  if (!ok) {
    abort_arg(arg, "distinct numbers in (0, 1)", describe_value(x))
  }
  if (anyDuplicated(x)) {
    abort_arg(arg, "distinct numbers in (0, 1)", describe_value(x))
  }
  x <- as.double(unname(x))
  dup <- near_duplicates(x)
  if (length(dup)) {
    abort_arg(arg, "distinct numbers in (0, 1)", sprintf(paste0(
      "%s (elements %d and %d, %s and %s, are one level: levels within ",
      "%d ulps of each other count as one)"),
      describe_value(x), dup[1L], dup[2L], format(x[dup[1L]], digits = 17),
      format(x[dup[2L]], digits = 17), level_ulps))
  }
  x
}

# How close two levels may be and still count as one: a few units in the
# last place of the larger.
level_ulps <- 4

# The positions (i, j), i < j, of the first pair of values within
# `level_ulps` ulps of each other, or integer(0).
near_duplicates <- function(x) {
  if (length(x) < 2L) {
    return(integer())
  }
  o <- order(x)
  s <- x[o]
  gap <- diff(s)
  tol <- level_ulps * .Machine$double.eps * pmax(abs(s[-1L]), abs(s[-length(s)]))
  k <- which(gap <= tol)
  if (!length(k)) {
    return(integer())
  }
  sort(o[c(k[1L], k[1L] + 1L)])
}

# The index of `[` on a set of `n` calibrations, read as a list would read
# it, except that what a list turns into NULL elements (positions past the
# end, NA, names that do not exist) is refused, as is an empty selection.
# Character indices are the quantile names of the levels ("q0.5").
# Returns the positions kept.
check_set_index <- function(i, n, tau) {
  should <- sprintf(paste0(
    "positions in 1..%d (or all negative), %d logical values, or level ",
    "names among %s, selecting at least one level"), n, n,
    paste0("\"", quantile_names(tau), "\"", collapse = ", "))
  pos <- seq_len(n)
  keep <- if (is.character(i) && !is.object(i)) {
    if (anyNA(i) || !all(i %in% quantile_names(tau))) NULL else
      match(i, quantile_names(tau))
  } else if (is.logical(i) && is.null(dim(i))) {
    if (anyNA(i) || length(i) != n) NULL else pos[i]
  } else if (is.numeric(i) && is.null(dim(i)) && !is.object(i)) {
    if (anyNA(i) || any(!is.finite(i)) || any(i != trunc(i))) {
      NULL
    } else if (all(i > 0)) {
      if (any(i > n)) NULL else as.integer(i)
    } else if (all(i < 0)) {
      if (any(-i > n)) NULL else pos[i]
    } else NULL
  } else NULL
  if (!length(keep)) {
    abort_arg("i", should, describe_value(i))
  }
  keep
}

# ---- results, planning -------------------------------------------------------

# One or more numbers strictly between 0 and 1 (the levels of a planning
# table).
check_units <- function(x, arg) {
  if (!is.numeric(x) || length(x) == 0L || !is.null(dim(x)) || anyNA(x) ||
      !all(x > 0 & x < 1)) {
    abort_arg(arg, "one or more numbers in (0, 1)", describe_value(x))
  }
  as.double(unname(x))
}

# A calibration passed as `eta` to gibbs_quantile() or
# gibbs_quantile_pair(): its eta holds for its own levels and conf only, so
# those are taken from it, and a `tau` or `conf` given as well must agree.
# `models` are the kinds of calibration the function continues.
eta_from_fit <- function(fit, models, tau, conf, tau_given, conf_given) {
  if (!fit$model %in% models) {
    kinds <- paste(paste0("\"", models, "\""), collapse = " or ")
    abort_arg("eta", paste("a single positive finite number or a",
                           "calibration of model", kinds),
              sprintf("a calibration of model \"%s\"", fit$model))
  }
  if (tau_given && !(is.numeric(tau) &&
                     identical(as.double(unname(tau)), fit$tau))) {
    abort_arg("tau", sprintf("missing or the calibration's %s",
                             describe_value(fit$tau)),
              describe_value(tau))
  }
  if (conf_given && !(is_number(conf) &&
                      identical(as.double(conf), fit$conf))) {
    abort_arg("conf", sprintf(paste0(
      "missing or the calibration's conf %s (its eta was calibrated for ",
      "that level)"), format(fit$conf)), describe_value(conf))
  }
  list(eta = fit$eta, tau = fit$tau, conf = fit$conf)
}

# The bootstrap of the exact calibration (see bootstrap_variants.R); the
# mcmc method has only the plain one.
check_bootstrap <- function(bootstrap, method, side = "two.sided",
                            support = c(-Inf, Inf)) {
  if (!is.character(bootstrap) || length(bootstrap) != 1L ||
      is.na(bootstrap) || !bootstrap %in% bootstrap_choices) {
    abort_arg("bootstrap", paste0("one of ", paste0(
      "\"", bootstrap_choices, "\"", collapse = ", ")),
      describe_value(bootstrap))
  }
  if (bootstrap != "plain" && method == "mcmc") {
    abort_arg("bootstrap", paste0(
      "\"plain\" with method = \"mcmc\" (the other bootstraps need the ",
      "exact method)"), paste0("\"", bootstrap, "\""))
  }
  bootstrap
}

# What a calibration returns when the diagnostic fires: its own interval
# ("none") or the classical one ("classical"); "auto" (tolerance intervals)
# also takes the classical one where the default's rule says so.
check_fallback <- function(fallback, choices = c("none", "classical")) {
  check_method(fallback, choices, arg = "fallback")
}

# A threshold of the diagnostic: a single number, Inf and -Inf allowed
# (a threshold that never fires).
check_threshold <- function(x, arg) {
  if (!is_number(x) || is.nan(x)) {
    abort_arg(arg, "a single number (Inf or -Inf turn a test off)",
              describe_value(x))
  }
  as.double(x)
}

# Limits of an interval: two numbers, the first not above the second; an
# open end of a one-sided limit may be infinite (-Inf below, Inf above).
check_interval <- function(interval, arg = "interval") {
  if (!is.numeric(interval) || length(interval) != 2L || anyNA(interval) ||
      interval[1L] == Inf || interval[2L] == -Inf ||
      interval[1L] > interval[2L]) {
    abort_arg(arg, paste0("two numbers c(lower, upper) with lower <= upper ",
                          "(-Inf or Inf at an open end)"),
              describe_value(interval))
  }
  as.double(unname(interval))
}
