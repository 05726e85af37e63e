# Hostile-input battery: each case runs in its own R process under a time
# limit (`timeout`) and a cap on its address space (`ulimit -v`), and is
# scored as a crash (killed by a signal), a hang (past the time limit), a
# sound answer (a value passing the case's check), a clear refusal (an R
# error whose message matches the cause the case expects), or neither
# (a wrong value or an unclear error). Writes bench/hostile-input-battery.md.
#
# Run from the package root with the package installed:
#   Rscript bench/hostile-input-battery.R [seconds] [kbytes]
args <- commandArgs(trailingOnly = TRUE)
limit_s <- if (length(args) >= 1) as.numeric(args[1]) else 60
limit_kb <- if (length(args) >= 2) as.numeric(args[2]) else 6e6

setup <- paste(
  "suppressPackageStartupMessages(library(pelmark));",
  "set.seed(27); x <- rnorm(60); huge <- c(x, -1.7e308, 1.7e308);",
  "tiny <- rnorm(60) * 1e-315;",
  "ex <- list(control = exact_control(B = 100, n_outer = 10, n_inner = 40));",
  "s <- do.call(calibrate_quantile, c(list(x, tau = c(0.25, 0.5, 0.75)), ex));"
)

# expr: the call; refuse: the regex of the expected refusal (NA: must answer);
# check: R code on `v` that is TRUE for a sound answer.
cases <- list(
  list("quantile, overflowing standardization", "do.call(calibrate_quantile, c(list(huge), ex))", "survives standardization.*rescale"),
  list("tolerance, overflowing standardization", "do.call(calibrate_tolerance, c(list(huge), ex))", "survives standardization.*rescale"),
  list("pair, overflowing standardization", "do.call(calibrate_pair, c(list(huge), ex))", "survives standardization.*rescale"),
  list("quantile mcmc, overflowing standardization", "calibrate_quantile(huge, method = 'mcmc', control = recursion_control(B = 20))", "survives standardization"),
  list("gibbs_quantile, overflowing standardization", "gibbs_quantile(huge, eta = 1, n_samples = 10)", "survives standardization"),
  list("pair, B = 2^31 - 1", "calibrate_pair(x, control = exact_control(B = 2^31 - 1))", "memory.*lower `B`"),
  list("pair mcmc, B = 2^31 - 1", "calibrate_pair(x, method = 'mcmc', control = recursion_control(B = 2^31 - 1))", "memory.*lower `B`"),
  list("quantile, B = 1e8", "calibrate_quantile(x, control = exact_control(B = 1e8))", "memory.*lower `B`"),
  list("tolerance, n_outer x n_inner = 1e6 x 1e4", "calibrate_tolerance(x, control = exact_control(n_outer = 1e6, n_inner = 1e4))", "memory.*n_inner"),
  list("quantile, n_draws = 1e8", "calibrate_quantile(x, control = exact_control(n_draws = 1e8))", "memory.*n_draws"),
  list("uniform stream, 2^31 - 1", "pelmark:::exact_uniforms_cpp(.Machine$integer.max)", "memory"),
  list("exact draws, 2^31 - 1", "pelmark:::exact_draws_cpp(x, numeric(), 0.5, 1, .Machine$integer.max)", "memory.*n_draws"),
  list("thresholds, B = 2^31 - 1", "pelmark:::exact_thresholds_quantile_cpp(x, 0.5, 0.95, .Machine$integer.max, 0, c(0.01, 100), 1.1, numeric(), FALSE)", "memory.*lower `B`"),
  list("correction, 2^31 - 1 x 2", "pelmark:::exact_correction_quantile_cpp(x, 0.5, 0.95, 0, c(0.01, 100), 1.1, FALSE, .Machine$integer.max, 2L)", "memory.*n_outer"),
  list("coverage_quantile, B = 1e8", "coverage_quantile(x, eta = 1, B = 1e8)", "memory.*lower `B`"),
  list("gibbs_quantile, n_samples = 1e9", "gibbs_quantile(x, eta = 1, n_samples = 1e9)", "memory.*lower `n_samples`"),
  list("gibbs_quantile_pair exact, n_samples = 2^31 - 2^20", "gibbs_quantile_pair(x, eta = 1, n_samples = 2^31 - 2^20, burn_in = 0)", "memory.*lower `n_samples`"),
  list("pair CDF, 1e6 points answered", "pelmark:::exact_cdf_cpp(x, numeric(), c(0.1, 0.9), 1, seq(-5, 5, length.out = 1e6), 2L)", NA, "!anyNA(v) && all(diff(v) >= 0)"),
  list("coverage_pair, conf = 0.2", "coverage_pair(x, eta = 1, conf = 0.2)", "`conf` must be at least 0.5"),
  list("conf = 1e-3", "calibrate_quantile(x, conf = 1e-3)", "`conf` must be at least 0.5"),
  list("conf = 0.01", "calibrate_quantile(x, conf = 0.01)", "`conf` must be at least 0.5"),
  list("conf = 0.49 tolerance", "calibrate_tolerance(x, conf = 0.49)", "`conf` must be at least 0.5"),
  list("conf = 0.5 answered", "do.call(calibrate_quantile, c(list(x, conf = 0.5), ex))", NA, "all(is.finite(v$interval)) && v$interval[1] <= v$interval[2]"),
  list("pair CDF at 1e200", "pelmark:::exact_cdf_cpp(x, numeric(), c(0.1, 0.9), 0.01, c(1e199, 1e200, 1e300, -1e300), 1L)", NA, "identical(v, c(1, 1, 1, 0))"),
  list("pair CDF upper margin at 1e300", "pelmark:::exact_cdf_cpp(x, numeric(), c(0.1, 0.9), 0.1, c(1e300, 1.7e308), 2L)", NA, "identical(v, c(1, 1))"),
  list("trace, B = 0", "pelmark:::calibrate_quantile_trace_cpp(x, 0.5, 0.1, 1, 0L, 5L, 1e-3, 1, 0.6, 50L, 10L, 1, 5L, FALSE)", "`B` must be a positive count"),
  list("trace, gain NaN", "pelmark:::calibrate_pair_trace_cpp(x, 0.1, 0.9, 0.1, 1, 5L, 5L, 1e-3, NaN, 0.6, 1, 50L, 10L, FALSE)", "`gain` must be a finite positive"),
  list("trace content, decay -1", "pelmark:::calibrate_content_trace_cpp(x, 0.1, 0.9, 0.1, 1, 5L, 5L, 1e-3, 1, -1, 1, 50L, 10L, FALSE)", "`decay` must be"),
  list("trace, B = 2^31 - 1", "pelmark:::calibrate_quantile_trace_cpp(x, 0.5, 0.1, 1, .Machine$integer.max, 5L, 1e-3, 1, 0.6, 50L, 10L, 1, 5L, FALSE)", "memory.*lower `B`"),
  list("set s[5]", "s[5]", "`i` must be positions"),
  list("set s[NA]", "s[NA]", "`i` must be positions"),
  list("set s['a']", "s['a']", "`i` must be positions"),
  list("set s[0]", "s[0]", "`i` must be positions"),
  list("set s[-2] prints", "{capture.output(print(s[-2])); s[-2]}", NA, "length(v) == 2 && identical(as.data.frame(v)$tau, c(0.25, 0.75))"),
  list("set as.data.frame what = bogus", "as.data.frame(s, what = 'bogus')", "`what` must be one of"),
  list("set as.data.frame what = draws", "as.data.frame(s, what = 'draws')", NA, "is.data.frame(v) && !anyNA(v$q) && identical(unique(v$tau), c(0.25, 0.5, 0.75))"),
  list("levels c(0.3, 0.1 + 0.2)", "calibrate_quantile(x, tau = c(0.3, 0.1 + 0.2))", "distinct numbers.*ulps"),
  list("levels c(0.5, 0.5)", "calibrate_quantile(x, tau = c(0.5, 0.5))", "distinct numbers"),
  list("subnormal data, exact", "{v <- do.call(calibrate_quantile, c(list(tiny), ex)); o <- capture.output(print(v)); list(v = v, o = o)}", NA,
       "all(is.finite(v$v$interval)) && v$v$interval[1] < median(tiny) && median(tiny) < v$v$interval[2] && any(grepl('standardized scale', v$o)) && !any(grepl('eta: +Inf', v$o))"),
  list("subnormal data, glance", "generics::glance(do.call(calibrate_quantile, c(list(tiny), ex)))", NA, "is.na(v$eta) && is.finite(v$eta.std)"),
  list("subnormal data, tolerance", "do.call(calibrate_tolerance, c(list(tiny), ex))", NA, "all(is.finite(v$interval)) && v$interval[1] < v$interval[2]"),
  list("subnormal data, pair mcmc", "calibrate_pair(tiny, method = 'mcmc', control = recursion_control(B = 30, max_iter = 5))", NA, "all(is.finite(v$interval)) && v$interval[1] < v$interval[2]"),
  list("NA in data", "calibrate_quantile(c(x, NA))", "finite values.*NA"),
  list("Inf in data", "calibrate_pair(c(x, Inf))", "finite values.*Inf"),
  list("constant data", "calibrate_tolerance(rep(1, 50))", "two distinct values"),
  list("n_draws = 1e7 answered", "calibrate_quantile(x, control = exact_control(B = 100, n_outer = 5, n_inner = 40, n_draws = 1e7))", NA, "length(v$draws) == 1e7 && all(is.finite(v$interval))")
)

run_case <- function(case) {
  body <- sprintf(paste0(
    "%s\nr <- tryCatch({v <- suppressWarnings(%s); ",
    "ok <- if (is.na(%s)) FALSE else isTRUE(eval(parse(text = %s))); ",
    "cat('VALUE', ok, '\\n')}, error = function(e) cat('ERROR', gsub('\\n', ' ', conditionMessage(e)), '\\n'))\n"),
    setup, case[[2]], deparse(if (length(case) >= 4) case[[4]] else NA_character_),
    deparse(if (length(case) >= 4) case[[4]] else "FALSE"))
  f <- tempfile(fileext = ".R")
  writeLines(body, f)
  t0 <- Sys.time()
  out <- suppressWarnings(system2("bash", c("-c", shQuote(sprintf(
    "ulimit -v %d; exec timeout -s KILL %d Rscript %s", as.integer(limit_kb),
    as.integer(limit_s), f))), stdout = TRUE, stderr = TRUE))
  secs <- as.numeric(difftime(Sys.time(), t0, units = "secs"))
  status <- attr(out, "status")
  if (is.null(status)) status <- 0L
  line <- grep("^(VALUE|ERROR) ", out, value = TRUE)
  line <- if (length(line)) line[length(line)] else ""
  expect <- case[[3]]
  outcome <- if (status == 137L || secs >= limit_s) "hang" else
    if (status > 128L || !nzchar(line)) "crash" else
    if (startsWith(line, "ERROR ")) {
      if (!is.na(expect) && grepl(expect, line)) "clear refusal" else "unclear refusal"
    } else if (grepl("VALUE TRUE", line, fixed = TRUE)) "sound answer" else "unsound answer"
  data.frame(case = case[[1]], outcome = outcome, seconds = round(secs, 1),
             message = substr(sub("^(VALUE|ERROR) ", "", line), 1, 160),
             stringsAsFactors = FALSE)
}

res <- do.call(rbind, lapply(cases, run_case))
counts <- table(factor(res$outcome, levels = c("crash", "hang", "sound answer",
                                               "clear refusal", "unclear refusal",
                                               "unsound answer")))
md <- c("# Hostile-input battery",
        "",
        sprintf("`Rscript bench/hostile-input-battery.R %s %s`: %d cases, each in its own R process under `timeout -s KILL %s` and `ulimit -v %s` (KB); pelmark %s, %s.",
                limit_s, format(limit_kb, scientific = FALSE), nrow(res), limit_s,
                format(limit_kb, scientific = FALSE), utils::packageVersion("pelmark"), format(Sys.time(), "%Y-%m-%d")),
        "",
        "| outcome | cases |", "|---|---|",
        sprintf("| %s | %d |", names(counts), as.integer(counts)),
        "",
        "| case | outcome | seconds | message (first 160 characters) |", "|---|---|---|---|",
        sprintf("| %s | %s | %s | %s |", res$case, res$outcome, res$seconds,
                gsub("|", "\\|", res$message, fixed = TRUE)))
writeLines(md, "bench/hostile-input-battery.md")
print(counts)
