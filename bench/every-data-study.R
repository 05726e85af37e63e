# Every data set gets a sound answer: the default calibration, the classical
# interval and the interpolated order-statistic intervals of the peers on
# counts, bounded data, mixtures with several modes, rounded data and two
# real data sets used as finite populations.
#
#   Rscript bench/every-data-study.R [reps] [part] [out] [seed_base] [cells]
#
# reps: replications per cell (default 400). part: "k/K" runs every K-th
# cell from the k-th (default "1/1"), so that K processes with their own
# `out` files share the cells; each process runs its cells one after the
# other. out: the summary csv (default bench/every-data-study.csv, or
# bench/every-data-study-<k>.csv for a part k of K > 1); beside it
# <out>-replicates.csv (one row per replication and method, from which the
# summary can be recomputed; `fallback` and the first 60 characters of the
# default's fallback_reason as `reason`) and <out>-warnings.csv (per cell, method and
# warning class: how often it fired among covering and among missing
# replications). A cell already in `out` is skipped, so an interrupted run
# continues where it stopped. seed_base: every cell's seed is offset from it
# (default 20261218). cells: a regular expression on the cell names (e.g.
# "^tolerance", "pois|binom", "mix4"); default all.
#
# Cells: quantile intervals at conf 0.95 for tau 0.5 and 0.9 (tau 0.5 and
# 0.4, a level between the modes, for the mixtures) at n = 40 and 150;
# tolerance intervals of content 0.9 at conf 0.9 at n = 60 and 150. The
# data sets of a cell are drawn first from the cell's seed and shared by
# every method. The seed is the seed base plus a multiple of the index of
# the cell's data (model, population, level, n) in the full list of cells,
# so it does not depend on which other cells run, and a cell with declared
# bounds sees the same data sets as the same cell without them (the two
# compare paired, call for call). Each call is made from its own seed
# (the cell's seed plus the replication), so any replication can be rerun
# alone.
#
# Methods: "default" (calibrate_quantile() / calibrate_tolerance() with
# the declared bounds and everything else at its defaults), "classical"
# (classical_quantile() / classical_tolerance()), "nyblom"
# (EnvStats::eqnpar(ci.method = "interpolate"), quantiles; its level
# argument is `approx.conf.level`, and the interpolation makes the interval
# hold that level exactly on continuous data) and "ym"
# (tolerance::nptol.int(method = "YM"), tolerance intervals). EnvStats and
# tolerance are installed here when missing; they are not dependencies of
# the package.
#
# A quantile interval covers when lower <= q <= upper, q the population's
# quantile (on a lattice and for the finite populations the smallest
# support point with F >= tau); a tolerance interval covers when its true
# content P(lower <= X <= upper), the atoms at both ends included, is at
# least the nominal content. On a lattice the comparisons allow a relative
# 1e-9 of the step, so that a limit equal to a support point up to
# rounding counts as that point.
args <- commandArgs(trailingOnly = TRUE)
arg <- function(i, default) {
  if (length(args) >= i && nzchar(args[i])) args[i] else default
}
reps <- as.integer(arg(1, "400"))
part <- as.integer(strsplit(arg(2, "1/1"), "/", fixed = TRUE)[[1]])
stopifnot(length(part) == 2L, part[1L] >= 1L, part[1L] <= part[2L])
out <- arg(3, if (part[2L] == 1L) "bench/every-data-study.csv" else
  sprintf("bench/every-data-study-%d.csv", part[1L]))
seed_base <- as.integer(arg(4, "20261218"))
cell_filter <- arg(5, "")
reps_out <- sub("\\.csv$", "-replicates.csv", out)
warn_out <- sub("\\.csv$", "-warnings.csv", out)

# ---- the peers, installed on first use --------------------------------------
ensure_package <- function(pkg) {
  if (requireNamespace(pkg, quietly = TRUE)) return(invisible(TRUE))
  if (pkg == "tolerance" && !nzchar(Sys.which("curl-config"))) {
    # tolerance pulls in packages that build against libcurl's headers
    status <- system("apt-get update && apt-get install -y libcurl4-openssl-dev")
    if (status != 0L) stop("could not install libcurl4-openssl-dev")
  }
  utils::install.packages(pkg)
  if (!requireNamespace(pkg, quietly = TRUE)) {
    stop(sprintf("could not install %s", pkg))
  }
  invisible(TRUE)
}
suppressPackageStartupMessages(library(pelmark))

conf_quantile <- 0.95
content_level <- 0.9
conf_tolerance <- 0.9

# ---- populations --------------------------------------------------------------
# Each population has a sampler r(n), its quantile function q(tau), its
# content(l, u) = P(l <= X <= u) with the atoms at both ends, its natural
# support (support_lower, support_upper), and on a lattice a function
# on_lattice(v) telling whether v is a value the data can take.

# The smallest support point with F >= tau, on support points `s` (sorted)
# with distribution function values `cdf`.
lattice_quantile <- function(s, cdf, tau) {
  s[which(cdf >= tau)[1L]]
}

# Integer-valued populations on 0, 1, ..., `top` (or unbounded above).
count_population <- function(name, r, p, d, top = Inf, step_tol = 1e-9) {
  grid <- 0:(if (is.finite(top)) top else 10000L)
  cdf <- p(grid)
  list(
    name = name, family = "counts", lattice = TRUE,
    support_lower = 0, support_upper = top,
    r = r,
    q = function(tau) lattice_quantile(grid, cdf, tau),
    content = function(l, u) {
      lo <- max(0, ceiling(l - step_tol))
      hi <- min(top, floor(u + step_tol))
      if (hi < lo) 0 else p(hi) - (if (lo > 0) p(lo - 1) else 0)
    },
    on_lattice = function(v) {
      is.finite(v) & abs(v - round(v)) <= step_tol & v >= 0 & v <= top
    }
  )
}

# Continuous populations with distribution function p and quantile q.
continuous_population <- function(name, family, r, p, q, support) {
  list(
    name = name, family = family, lattice = FALSE,
    support_lower = support[1L], support_upper = support[2L],
    r = r, q = q,
    content = function(l, u) if (u < l) 0 else p(u) - p(l),
    on_lattice = NULL
  )
}

# An equal mixture of N(0, 1) and N(delta, 1).
mixture_population <- function(name, delta) {
  p <- function(v) 0.5 * stats::pnorm(v) + 0.5 * stats::pnorm(v - delta)
  continuous_population(
    name, "modes",
    r = function(n) stats::rnorm(n, mean = delta * stats::rbinom(n, 1, 0.5)),
    p = p,
    q = function(tau) {
      stats::uniroot(function(v) p(v) - tau, c(-10, delta + 10),
                     tol = 1e-12)$root
    },
    support = c(-Inf, Inf))
}

# N(mean, sd) rounded to multiples of `step`: the atom at k * step holds
# the normal's mass within half a step of it.
rounded_population <- function(name, mean, sd, step) {
  # the data are k * step with k whole, and so are the quantiles, so that
  # both are the same doubles
  upper_cdf <- function(k) stats::pnorm((k * step + step / 2 - mean) / sd)
  tol <- 1e-9
  list(
    name = name, family = "rounded", lattice = TRUE,
    support_lower = -Inf, support_upper = Inf,
    r = function(n) round(stats::rnorm(n, mean, sd) / step) * step,
    q = function(tau) {
      k <- ceiling((mean + sd * stats::qnorm(tau) - step / 2) / step) - 2
      while (upper_cdf(k) < tau) k <- k + 1
      k * step
    },
    content = function(l, u) {
      lo <- ceiling(l / step - tol)
      hi <- floor(u / step + tol)
      if (hi < lo) 0 else
        upper_cdf(hi) - stats::pnorm((lo * step - step / 2 - mean) / sd)
    },
    on_lattice = function(v) {
      is.finite(v) & abs(v / step - round(v / step)) <= tol
    }
  )
}

# A data set as a finite population, resampled with replacement.
finite_population <- function(name, values) {
  values <- sort(values)
  s <- unique(values)
  cdf <- cumsum(tabulate(match(values, s))) / length(values)
  N <- length(values)
  counts <- cumsum(tabulate(match(values, s)))
  list(
    name = name, family = "real", lattice = TRUE,
    support_lower = -Inf, support_upper = Inf,
    r = function(n) values[sample.int(N, n, replace = TRUE)],
    # smallest value with F >= tau, compared on counts to avoid rounding
    q = function(tau) s[which(counts >= tau * N - 1e-9)[1L]],
    content = function(l, u) mean(values >= l & values <= u),
    on_lattice = function(v) v %in% s
  )
}

populations <- list(
  count_population("pois1.5", function(n) stats::rpois(n, 1.5),
                   function(k) stats::ppois(k, 1.5)),
  count_population("pois20", function(n) stats::rpois(n, 20),
                   function(k) stats::ppois(k, 20)),
  count_population("nbinom", function(n) stats::rnbinom(n, size = 0.8, mu = 5),
                   function(k) stats::pnbinom(k, size = 0.8, mu = 5)),
  count_population("binom", function(n) stats::rbinom(n, 10, 0.3),
                   function(k) stats::pbinom(k, 10, 0.3), top = 10),
  continuous_population("beta0.5", "bounded",
                        function(n) stats::rbeta(n, 0.5, 0.5),
                        function(v) stats::pbeta(v, 0.5, 0.5),
                        function(t) stats::qbeta(t, 0.5, 0.5), c(0, 1)),
  continuous_population("beta2-8", "bounded",
                        function(n) stats::rbeta(n, 2, 8),
                        function(v) stats::pbeta(v, 2, 8),
                        function(t) stats::qbeta(t, 2, 8), c(0, 1)),
  continuous_population("uniform", "bounded", function(n) stats::runif(n),
                        function(v) stats::punif(v),
                        function(t) stats::qunif(t), c(0, 1)),
  mixture_population("mix4sd", 4),
  mixture_population("mix2sd", 2),
  rounded_population("round0.1", 10, 2, 0.1),
  rounded_population("round0.5", 10, 2, 0.5),
  rounded_population("round2", 10, 2, 2),
  finite_population("rivers", datasets::rivers),
  finite_population("eruptions", datasets::faithful$eruptions)
)
names(populations) <- vapply(populations, `[[`, "", "name")

# ---- cells --------------------------------------------------------------------
# Counts are run with lower = 0 declared and without; the bounded
# populations with lower = 0, upper = 1 declared and without.
bounds_of <- function(pop) {
  switch(pop$family,
         counts = list(none = c(-Inf, Inf), lower = c(0, Inf)),
         bounded = list(none = c(-Inf, Inf), bounds = c(0, 1)),
         list(none = c(-Inf, Inf)))
}
data_cells <- list()
for (model in c("quantile", "tolerance")) {
  for (pop in populations) {
    levels <- if (model == "tolerance") content_level else
      if (pop$family == "modes") c(0.5, 0.4) else c(0.5, 0.9)
    sizes <- if (model == "quantile") c(40L, 150L) else c(60L, 150L)
    for (level in levels) for (n in sizes) {
      data_cells[[length(data_cells) + 1L]] <- list(
        model = model, population = pop$name, level = level, n = n)
    }
  }
}
cells <- list()
for (i in seq_along(data_cells)) {
  dc <- data_cells[[i]]
  b <- bounds_of(populations[[dc$population]])
  for (tag in names(b)) {
    c <- dc
    c$data_index <- i
    c$bounds <- tag
    c$lower <- b[[tag]][1L]
    c$upper <- b[[tag]][2L]
    c$name <- sprintf("%s %s%s %s=%s n=%d", dc$model, dc$population,
                      if (tag == "none") "" else paste0("+", tag),
                      if (dc$model == "quantile") "tau" else "content",
                      format(dc$level), dc$n)
    cells[[length(cells) + 1L]] <- c
  }
}
cell_names <- vapply(cells, `[[`, "", "name")
stopifnot(!anyDuplicated(cell_names))
keep <- if (nzchar(cell_filter)) grepl(cell_filter, cell_names) else
  rep(TRUE, length(cells))
cells <- cells[keep]
cells <- cells[seq_along(cells) %% part[2L] == part[1L] %% part[2L]]
# the peers of the models this run holds
models <- unique(vapply(cells, `[[`, "", "model"))
if ("quantile" %in% models) ensure_package("EnvStats")
if ("tolerance" %in% models) ensure_package("tolerance")

# ---- methods ------------------------------------------------------------------
# Each returns c(lower, upper); the default's fit also gives its fallback.
default_result <- function(fit) {
  list(limits = unname(fit$interval[1:2]),
       fallback = if (is.null(fit$fallback)) NA_character_ else fit$fallback,
       reason = if (is.null(fit$fallback_reason)) NA_character_ else
         substr(fit$fallback_reason, 1L, 60L))
}
methods_for <- function(model) {
  if (model == "quantile") {
    list(
      default = function(x, c) {
        default_result(calibrate_quantile(x, tau = c$level,
                                          conf = conf_quantile,
                                          lower = c$lower, upper = c$upper))
      },
      classical = function(x, c) {
        list(limits = unname(as.numeric(
          classical_quantile(x, tau = c$level, conf = conf_quantile))))
      },
      nyblom = function(x, c) {
        e <- EnvStats::eqnpar(x, p = c$level, ci = TRUE,
                              ci.method = "interpolate",
                              approx.conf.level = conf_quantile)
        list(limits = unname(e$interval$limits[c("LCL", "UCL")]))
      }
    )
  } else {
    list(
      default = function(x, c) {
        default_result(calibrate_tolerance(x, content = c$level,
                                           conf = conf_tolerance,
                                           lower = c$lower, upper = c$upper))
      },
      classical = function(x, c) {
        list(limits = unname(as.numeric(
          classical_tolerance(x, content = c$level, conf = conf_tolerance))))
      },
      ym = function(x, c) {
        t <- tolerance::nptol.int(x, alpha = 1 - conf_tolerance, P = c$level,
                                  side = 2, method = "YM")
        # documented as a data frame; with method "YM" it is a one-row
        # matrix, so it is indexed as either
        list(limits = unname(as.numeric(
          c(t[1L, "2-sided.lower"], t[1L, "2-sided.upper"]))))
      }
    )
  }
}

# One call: its limits, elapsed seconds, error message, fallback and the
# warnings it raised (messages and console output are silenced).
run_call <- function(f, x, c) {
  warnings <- character()
  t0 <- proc.time()[["elapsed"]]
  res <- tryCatch(
    withCallingHandlers(
      {
        value <- NULL
        utils::capture.output(value <- f(x, c))
        value
      },
      warning = function(w) {
        warnings <<- c(warnings, conditionMessage(w))
        invokeRestart("muffleWarning")
      },
      message = function(m) invokeRestart("muffleMessage")),
    error = function(e) e)
  time <- proc.time()[["elapsed"]] - t0
  clean <- function(s) gsub("[\r\n\t]+", " ", s)
  if (inherits(res, "error")) {
    return(list(lower = NA_real_, upper = NA_real_, time = time,
                error = clean(conditionMessage(res)), fallback = NA_character_,
                reason = NA_character_, warnings = clean(warnings)))
  }
  limits <- as.numeric(res$limits)
  if (length(limits) != 2L) limits <- c(NA_real_, NA_real_)
  list(lower = limits[1L], upper = limits[2L], time = time,
       error = NA_character_,
       fallback = if (is.null(res$fallback)) NA_character_ else res$fallback,
       reason = if (is.null(res$reason)) NA_character_ else clean(res$reason),
       warnings = clean(warnings))
}

# ---- scoring ------------------------------------------------------------------
score <- function(pop, c, lower, upper) {
  if (is.na(lower) || is.na(upper)) {
    return(list(covered = NA, content = NA_real_))
  }
  if (c$model == "quantile") {
    q <- pop$q(c$level)
    tol <- if (pop$lattice) 1e-9 * max(1, abs(q)) else 0
    list(covered = lower <= q + tol && upper >= q - tol, content = NA_real_)
  } else {
    content <- pop$content(lower, upper)
    list(covered = content >= c$level, content = content)
  }
}

# Whether a limit is a value the data can take (or a declared bound).
on_lattice <- function(pop, c, v) {
  pop$on_lattice(v) | v == c$lower | v == c$upper
}

warn_class <- function(w) substr(w, 1L, 40L)

se_of <- function(p, k) if (k > 0) sqrt(p * (1 - p) / k) else NA_real_

summarise_method <- function(r, pop, c) {
  ok <- is.na(r$error)
  cov <- r$covered[ok]
  k <- sum(ok)
  coverage <- if (k) mean(cov) else NA_real_
  len <- (r$upper - r$lower)[ok]
  outside_declared <- sum(ok & ((is.finite(c$lower) & r$lower < c$lower) |
                                  (is.finite(c$upper) & r$upper > c$upper)))
  outside_support <- sum(ok & (r$lower < pop$support_lower |
                                 r$upper > pop$support_upper))
  off_lattice <- if (pop$lattice) {
    sum(ok & !(on_lattice(pop, c, r$lower) & on_lattice(pop, c, r$upper)))
  } else NA_integer_
  warned <- nzchar(r$warnings)
  first_error <- if (any(!ok)) r$error[!ok][1L] else NA_character_
  data.frame(
    reps = nrow(r), ok = k, errors = sum(!ok), coverage = coverage,
    se = se_of(coverage, k), outside_declared = outside_declared,
    outside_support = outside_support, off_lattice = off_lattice,
    median_length = if (k) stats::median(len) else NA_real_,
    median_time = stats::median(r$time), total_time = sum(r$time),
    fallback_classical = if (all(is.na(r$fallback))) NA_real_ else
      mean(r$fallback[ok] %in% "classical"),
    fallback_floor = if (all(is.na(r$fallback))) NA_real_ else
      mean(r$fallback[ok] %in% "rank floor"),
    warned_covering = sum(warned & ok & r$covered %in% TRUE),
    warned_missing = sum(warned & ok & r$covered %in% FALSE),
    first_error = first_error, stringsAsFactors = FALSE)
}

# Per warning class (first 40 characters of its text): the replications in
# which it fired, among the covering and among the missing ones.
warning_table <- function(r, c, method) {
  ok <- is.na(r$error)
  covering <- ok & r$covered %in% TRUE
  missing <- ok & r$covered %in% FALSE
  per_rep <- lapply(strsplit(r$warnings, " || ", fixed = TRUE),
                    function(w) unique(warn_class(w[nzchar(w)])))
  classes <- sort(unique(unlist(per_rep)))
  if (!length(classes)) return(NULL)
  do.call(rbind, lapply(classes, function(cl) {
    fired <- vapply(per_rep, function(w) cl %in% w, TRUE)
    data.frame(cell = c$name, method = method, warning = cl,
               fired_covering = sum(fired & covering),
               covering = sum(covering),
               fired_missing = sum(fired & missing), missing = sum(missing),
               fired_error = sum(fired & !ok), errors = sum(!ok),
               stringsAsFactors = FALSE)
  }))
}

append_csv <- function(d, file) {
  if (is.null(d) || !nrow(d)) return(invisible())
  utils::write.table(d, file, sep = ",", row.names = FALSE,
                     col.names = !file.exists(file), append = file.exists(file),
                     qmethod = "double")
}

# ---- run ----------------------------------------------------------------------
done <- if (file.exists(out)) unique(utils::read.csv(out)$cell) else character()
cat(sprintf("%d cells in this part (%s), %d already done; %d replications\n",
            length(cells), paste(part, collapse = "/"),
            sum(vapply(cells, `[[`, "", "name") %in% done), reps))
for (c in cells) {
  if (c$name %in% done) next
  pop <- populations[[c$population]]
  seed <- seed_base + 10007L * c$data_index
  t_cell <- proc.time()[["elapsed"]]
  set.seed(seed)
  data <- lapply(seq_len(reps), function(i) pop$r(c$n))
  methods <- methods_for(c$model)
  rows <- list()
  summary <- list()
  warn_rows <- list()
  for (m in names(methods)) {
    r <- lapply(seq_len(reps), function(i) {
      set.seed(seed + i)
      call <- run_call(methods[[m]], data[[i]], c)
      s <- score(pop, c, call$lower, call$upper)
      data.frame(cell = c$name, rep = i, method = m, lower = call$lower,
                 upper = call$upper, covered = s$covered, content = s$content,
                 time = call$time, error = call$error,
                 fallback = call$fallback, reason = call$reason,
                 warnings = paste(call$warnings, collapse = " || "),
                 stringsAsFactors = FALSE)
    })
    r <- do.call(rbind, r)
    rows[[m]] <- r
    summary[[m]] <- cbind(
      data.frame(cell = c$name, model = c$model, population = c$population,
                 family = pop$family, bounds = c$bounds, lower = c$lower,
                 upper = c$upper, level = c$level, n = c$n,
                 conf = if (c$model == "quantile") conf_quantile else
                   conf_tolerance,
                 seed = seed, method = m, stringsAsFactors = FALSE),
      summarise_method(r, pop, c))
    warn_rows[[m]] <- warning_table(r, c, m)
  }
  # the summary is written last: a cell in it is complete
  append_csv(do.call(rbind, rows), reps_out)
  append_csv(do.call(rbind, warn_rows), warn_out)
  s <- do.call(rbind, summary)
  append_csv(s, out)
  cat(sprintf("%s %s: %s (%.0f s)\n", format(Sys.time(), "%H:%M:%S"), c$name,
              paste(sprintf("%s %.3f/%d err", s$method, s$coverage, s$errors),
                    collapse = ", "),
              proc.time()[["elapsed"]] - t_cell))
}
