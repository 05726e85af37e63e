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

# The row name of an interval returned by confint().
interval_rowname <- function(x) {
  if (x$model == "tolerance") {
    paste0("tolerance(", format(x$content), ")")
  } else {
    paste(quantile_names(x$tau), collapse = "-")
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
