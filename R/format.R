# Formatting shared by the print methods, the summaries and the messages.

fmt <- function(v, digits = 4) {
  format(v, digits = digits, trim = TRUE)
}

fmt_interval <- function(iv, digits = 4) {
  s <- format(iv, digits = digits, trim = TRUE)
  sprintf("[%s, %s]", s[1L], s[2L])
}

percent <- function(p) {
  paste0(format(100 * p, digits = 4), "%")
}

# Numbers for a printed table column: `digits` significant digits, trailing
# zeros kept so that the column lines up, and "-" for NA.
format_num <- function(v, digits) {
  ifelse(is.na(v), "-", formatC(v, digits = digits, format = "fg",
                                flag = "#"))
}

# "q0.5", "q0.1", ...: the names of the quantiles in tables and vectors.
quantile_names <- function(tau) {
  paste0("q", format(tau, digits = 15, trim = TRUE))
}

# The row name of an interval returned by confint() and the term of
# tidy(). A pair's one interval holds both quantiles at once: "q0.25 &
# q0.75", which does not read as their difference.
interval_rowname <- function(x) {
  if (x$model == "tolerance") {
    paste0("tolerance(", format(x$content), ")")
  } else {
    paste(quantile_names(x$tau), collapse = " & ")
  }
}

# "the 0.5-quantile", or "the 0.1- and 0.9-quantiles" for two levels.
name_quantiles <- function(tau) {
  if (length(tau) == 1L) {
    sprintf("the %s-quantile", format(tau))
  } else {
    sprintf("the %s- and %s-quantiles", format(tau[1L]), format(tau[2L]))
  }
}

# The kind of interval reported for posterior draws of one quantile and of
# a pair.
interval_kind <- function(model) {
  if (model == "quantile") "equal-tailed credible" else "simultaneous"
}

# The interval a model is after, in words: "95% interval for the
# 0.5-quantile", "95% simultaneous interval for the 0.1- and 0.9-quantiles",
# "tolerance interval with content 0.9 and confidence 0.95". `level` is the
# confidence as printed, `kind` an adjective with its trailing space, and
# `relation` how the interval stands to the quantiles.
describe_interval <- function(model, tau, content, conf, level = percent(conf),
                              kind = "", relation = "for",
                              side = "two.sided") {
  if (side != "two.sided") {
    if (model == "tolerance") {
      return(sprintf("%s tolerance limit with content %s and confidence %s",
                     side, format(content), format(conf)))
    }
    return(sprintf("%s %s credible bound %s %s", level, side, relation,
                   name_quantiles(tau)))
  }
  if (model == "tolerance") {
    sprintf("tolerance interval with content %s and confidence %s",
            format(content), format(conf))
  } else {
    sprintf("%s %sinterval %s %s", level, kind, relation,
            name_quantiles(tau))
  }
}

# The learning rate as printed: on the data scale, eta = eta_std / scale.
# With a tiny scale (subnormal data, say) that quotient overflows to Inf
# although eta_std is an ordinary number; the value is then shown on the
# standardized scale, with a note saying why. `both` prints both scales
# (summaries); otherwise the data scale alone (print()).
fmt_eta <- function(eta, eta_std, scale, digits = 4, both = FALSE) {
  if (eta_overflows(eta, eta_std)) {
    return(sprintf(paste0("%s on the standardized scale (on the data scale ",
                          "eta_std / scale = %s / %s overflows a double)"),
                   fmt(eta_std, digits), fmt(eta_std, digits),
                   format(scale, digits = digits)))
  }
  if (both) {
    sprintf("%s on the data scale, %s on the standardized scale",
            fmt(eta, digits), fmt(eta_std, digits))
  } else {
    sprintf("%s (data scale)", fmt(eta, digits))
  }
}

eta_overflows <- function(eta, eta_std) {
  length(eta) == 1L && length(eta_std) == 1L && !is.na(eta) &&
    is.infinite(eta) && is.finite(eta_std)
}

# ---- what an interval is for, in words --------------------------------------

# "median", "lower quartile", "upper quartile", or "0.9-quantile".
quantile_word <- function(tau) {
  vapply(tau, function(t) {
    if (t == 0.5) "median" else if (t == 0.25) "lower quartile" else
      if (t == 0.75) "upper quartile" else
        sprintf("%s-quantile", format(t))
  }, "")
}

# "the median", or "the lower and upper quartiles" / "the 0.1- and
# 0.9-quantiles" for a pair.
name_quantiles_words <- function(tau) {
  if (length(tau) == 1L) return(paste("the", quantile_word(tau)))
  if (all(tau == c(0.25, 0.75))) return("the lower and upper quartiles")
  w <- quantile_word(tau)
  if (all(grepl("-quantile$", w))) {
    sprintf("the %s- and %s-quantiles", format(tau[1L]), format(tau[2L]))
  } else {
    sprintf("the %s and the %s", w[1L], w[2L])
  }
}

# The name of the data in a call (the deparsed `x` argument, "rivers"), or
# "x" when the call does not show it or it is too long to be a name.
data_name <- function(call) {
  arg <- if (is.call(call)) call$x else NULL
  if (is.null(arg)) return("x")
  s <- paste(deparse(arg, width.cutoff = 60L), collapse = " ")
  if (nchar(s) > 40L) "x" else s
}

# What a calibration's interval is for, in words, with the data's name:
# "95% interval for the median of rivers", "95% upper bound for the
# 0.9-quantile of rivers", "95% interval holding both the lower and upper
# quartiles of rivers", "95% tolerance interval for 90% of the population
# of rivers".
describe_purpose <- function(model, tau, content, conf, side = "two.sided",
                             name = "x") {
  level <- percent(conf)
  if (model == "tolerance") {
    kind <- if (side == "two.sided") "tolerance interval" else
      paste(side, "tolerance limit")
    return(sprintf("%s %s for %s of the population of %s", level, kind,
                   percent(content), name))
  }
  if (model == "pair") {
    return(sprintf("%s interval holding both %s of %s", level,
                   name_quantiles_words(tau), name))
  }
  kind <- if (side == "two.sided") "interval" else paste(side, "bound")
  sprintf("%s %s for %s of %s", level, kind, name_quantiles_words(tau), name)
}

# The label of the sample estimate: "sample median", "sample quartiles",
# "sample 0.9-quantile".
sample_label <- function(tau) {
  if (length(tau) == 2L && all(tau == c(0.25, 0.75))) {
    return("sample quartiles")
  }
  w <- quantile_word(tau)
  if (length(tau) == 1L) paste("sample", w) else "sample quantiles"
}

# The sample quantile(s) every printout, table and plot shows beside a
# calibration: R's default definition (type 7 of stats::quantile(), the one
# median() and quantile() give), so that the number agrees with what users
# compute themselves. The calibration targets the population quantile; no
# one sample definition is privileged by it (the check loss is minimised by
# any value between two order statistics for some levels), so the familiar
# one is shown.
sample_quantile_type <- 7L
sample_quantiles <- function(x, tau) {
  stats::setNames(stats::quantile(x, tau, type = sample_quantile_type,
                                  names = FALSE),
                  quantile_names(tau))
}

# ---- limits to the digits their Monte Carlo error supports ------------------

# The limits of an interval as printed, a character vector of two. Without
# Monte Carlo errors (`mc_sd` NULL) each limit gets `digits` significant
# digits. With them (one standard deviation per limit, NA where none was
# estimated) a limit is rounded to the decimal place of the leading digit
# of its error, since the digits below it are noise, and a limit on the
# data's lattice (`lattice`, see data_lattice()) prints as the lattice
# value it is. Rounding never merges two different limits: the places are
# refined until they print apart.
fmt_limits <- function(iv, mc_sd = NULL, lattice = NULL, digits = 4) {
  if (is.null(mc_sd)) {
    return(format(iv, digits = digits, trim = TRUE))
  }
  mc_sd <- rep_len(as.double(mc_sd), 2L)
  # the decimal places of each limit (negative: tens, hundreds, ...), NA
  # where the limit is printed to `digits` significant digits instead
  places <- vapply(1:2, function(i) {
    v <- iv[i]
    if (!is.finite(v)) return(NA_real_)
    if (on_lattice(v, lattice)) return(decimals_of(lattice$step))
    s <- mc_sd[i]
    if (is.na(s) || !is.finite(s) || s <= 0) return(NA_real_)
    -floor(log10(s))
  }, 0)
  show <- function(places) {
    vapply(1:2, function(i) {
      v <- iv[i]
      p <- places[i]
      if (!is.finite(v)) return(format(v))
      if (is.na(p)) return(format(v, digits = digits, trim = TRUE))
      formatC(round(v, p), format = "f", digits = max(0, p), big.mark = "")
    }, "")
  }
  out <- show(places)
  while (all(is.finite(iv)) && iv[1L] != iv[2L] && out[1L] == out[2L] &&
         any(!is.na(places)) && max(places, na.rm = TRUE) < 15) {
    places <- places + 1
    out <- show(places)
  }
  out
}

# Whether a value is a point of the lattice (NULL: no lattice).
on_lattice <- function(v, lattice) {
  if (is.null(lattice)) return(FALSE)
  k <- (v - lattice$origin) / lattice$step
  abs(k - round(k)) < lattice_tolerance
}

# The decimal places that show a lattice step exactly (1 -> 0, 0.5 -> 1,
# 0.25 -> 2), at most 10.
decimals_of <- function(step) {
  for (d in 0:10) {
    if (abs(step * 10^d - round(step * 10^d)) < 1e-8 * max(1, step * 10^d)) {
      return(d)
    }
  }
  10
}

# The line print() adds when a limit's Monte Carlo error exceeds
# mc_steady_share of a two-sided interval's length, or "" (one-sided
# limits, and errors within that share).
describe_mc_steadiness <- function(iv, mc_sd) {
  if (is.null(mc_sd) || !all(is.finite(iv)) || !(iv[2L] > iv[1L])) return("")
  if (all(is.na(mc_sd))) return("")
  share <- max(mc_sd, na.rm = TRUE) / (iv[2L] - iv[1L])
  if (!is.finite(share) || share <= mc_steady_share) return("")
  sprintf(paste0("  Monte Carlo:      a limit moves with the seed by about %s%% ",
                 "of the length;\n                    larger B and n_outer in ",
                 "exact_control() steady it\n"),
          format(round(100 * share, if (share < 0.1) 1 else 0)))
}

# "(Monte Carlo error: +/- 4 and +/- 6)", or "+/- 6" alone for a one-sided
# limit; "" when no error was estimated.
describe_mc_error <- function(iv, mc_sd) {
  if (is.null(mc_sd)) return("")
  mc_sd <- rep_len(as.double(mc_sd), 2L)
  finite <- is.finite(iv)
  if (!any(finite) || all(is.na(mc_sd[finite]))) return("")
  parts <- vapply(mc_sd[finite], function(s) {
    if (is.na(s)) "not estimated" else
      paste("+/-", format(signif(s, 1), scientific = 5))
  }, "")
  sprintf("  (Monte Carlo error: %s)", paste(parts, collapse = " and "))
}
