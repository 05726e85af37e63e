# Argument checks for the user functions.
#
# Every check runs before any random number is drawn, and every failure reads
# "`arg` must be <what it should be>, not <what it got>." so that the user
# sees the argument's name, the rule and the offending value in one line.

abort_arg <- function(arg, should, got) {
  stop(sprintf("`%s` must be %s, not %s.", arg, should, got), call. = FALSE)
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
check_unit <- function(x, arg) {
  if (!is_number(x) || !(x > 0 && x < 1)) {
    abort_arg(arg, "a single number in (0, 1)", describe_value(x))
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

check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    abort_arg(arg, "TRUE or FALSE", describe_value(x))
  }
  x
}

# The data: a plain numeric vector of finite values with at least two
# distinct values (a robust scale needs some spread).
check_data <- function(x, arg = "x") {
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

# Smallest n with f(n) >= conf for a coverage probability f that increases
# with n (doubling, then bisection).
smallest_n <- function(f, conf) {
  hi <- 2
  while (f(hi) < conf) {
    hi <- hi * 2
    if (hi > 2^40) {
      return(Inf)
    }
  }
  lo <- hi / 2
  if (f(lo) >= conf) {
    return(lo)
  }
  while (hi - lo > 1) {
    mid <- floor((lo + hi) / 2)
    if (f(mid) >= conf) hi <- mid else lo <- mid
  }
  hi
}

# Smallest sample sizes at which the distribution-free interval from the
# smallest to the largest observation reaches the confidence `conf`: below
# them no procedure based on the data's order alone can reach `conf`, and a
# bootstrap calibration has nothing to work with.
min_n_quantile <- function(tau, conf) {
  smallest_n(function(n) 1 - tau^n - (1 - tau)^n, conf)
}

min_n_pair <- function(tau, conf) {
  smallest_n(function(n) {
    1 - (1 - tau[1L])^n - tau[2L]^n + (tau[2L] - tau[1L])^n
  }, conf)
}

min_n_tolerance <- function(content, conf) {
  smallest_n(function(n) {
    1 - n * content^(n - 1) + (n - 1) * content^n
  }, conf)
}

check_size <- function(x, need, what, rule) {
  if (length(x) < need) {
    abort_arg("x", sprintf("a sample of at least %s values for %s (%s)",
                           format(need, scientific = FALSE), what, rule),
              paste("one of", length(x)))
  }
  invisible(x)
}

check_size_quantile <- function(x, tau, conf) {
  check_size(x, min_n_quantile(tau, conf),
             sprintf("a %s%% interval for the %s-quantile",
                     format(100 * conf), format(tau)),
             paste("the smallest-to-largest range of n values covers it with",
                   "probability 1 - tau^n - (1 - tau)^n"))
}

check_size_pair <- function(x, tau, conf) {
  check_size(x, min_n_pair(tau, conf),
             sprintf("a %s%% interval for the %s- and %s-quantiles",
                     format(100 * conf), format(tau[1L]), format(tau[2L])),
             paste("the smallest-to-largest range of n values covers both with",
                   "probability",
                   "1 - (1 - tau1)^n - tau2^n + (tau2 - tau1)^n"))
}

check_size_tolerance <- function(x, content, conf) {
  check_size(x, min_n_tolerance(content, conf),
             sprintf("a tolerance interval with content %s and confidence %s",
                     format(content), format(conf)),
             paste("the distribution-free interval needs",
                   "1 - n*p^(n-1) + (n-1)*p^n >= conf"))
}
