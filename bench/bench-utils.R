# Helpers the replicate scripts of bench/ share (sourced from the
# repository's root): their --name=value arguments, the parallel run of
# their replicates, and the coverage cell of their tables.

# The value of --name=value among the script's arguments, or `default`.
bench_opt <- function(name, default = NULL,
                      args = commandArgs(trailingOnly = TRUE)) {
  hit <- grep(paste0("^--", name, "="), args, value = TRUE)
  if (length(hit)) sub(paste0("^--", name, "="), "", hit[1]) else default
}

# one(j) for j in 1..n_jobs on `cores` processes, stopping on the first
# failed replicate; the rows bound into one data frame.
bench_run <- function(n_jobs, one, cores) {
  rows <- parallel::mclapply(seq_len(n_jobs), one, mc.cores = cores,
                             mc.preschedule = TRUE)
  bad <- vapply(rows, inherits, TRUE, what = "try-error")
  if (any(bad)) stop("failed: ", as.character(rows[[which(bad)[1]]]))
  do.call(rbind, rows)
}

# Job j of a run with `reps` data sets per cell, the cells in rows of
# `cells` (with an `id` column): the cell, the replicate r and the seed of
# its data set, seed0 + 10000 id + r.
bench_job <- function(j, cells, reps, seed0) {
  cl <- cells[(j - 1L) %/% reps + 1L, ]
  r <- (j - 1L) %% reps + 1L
  list(cell = cl, r = r, seed = seed0 + 10000L * cl$id + r)
}

# "p ± se", marked " low" more than 2 SE (at nominal `conf`) below conf.
bench_coverage <- function(p, reps, conf) {
  se0 <- sqrt(conf * (1 - conf) / reps)
  sprintf("%.3f ± %.3f%s", p, sqrt(p * (1 - p) / reps),
          if (p < conf - 2 * se0) " low" else "")
}

# Laws of the paired studies of two builds (sure-cover.R, sure-content.R,
# upper-ends.R): a generator, the quantile function and the content of an
# interval [l, u] (the population's probability of it) of each. Normal,
# chi-squared(1) and t(3), and shapes beyond those: Poisson(3) counts (on a
# lattice) and an equal mixture of N(0, 1) and N(4, 1) (two modes); for
# checks on shapes the studies did not use, a U-shaped Beta(0.5, 0.5)
# (bounded), a lognormal with sdlog 2 and geometric(0.3) counts.
bench_pmix <- function(x) 0.5 * stats::pnorm(x) + 0.5 * stats::pnorm(x, 4)
bench_laws <- list(
  normal = list(r = function(n) stats::rnorm(n), q = stats::qnorm,
                content = function(l, u) stats::pnorm(u) - stats::pnorm(l)),
  chisq1 = list(r = function(n) stats::rchisq(n, 1),
                q = function(u) stats::qchisq(u, 1),
                content = function(l, u) {
                  stats::pchisq(u, 1) - stats::pchisq(l, 1)
                }),
  t3 = list(r = function(n) stats::rt(n, 3), q = function(u) stats::qt(u, 3),
            content = function(l, u) stats::pt(u, 3) - stats::pt(l, 3)),
  pois3 = list(r = function(n) stats::rpois(n, 3),
               q = function(u) stats::qpois(u, 3),
               content = function(l, u) {
                 stats::ppois(floor(u), 3) - stats::ppois(ceiling(l) - 1, 3)
               }),
  beta05 = list(r = function(n) stats::rbeta(n, 0.5, 0.5),
                q = function(u) stats::qbeta(u, 0.5, 0.5),
                content = function(l, u) {
                  stats::pbeta(u, 0.5, 0.5) - stats::pbeta(l, 0.5, 0.5)
                }),
  lnorm2 = list(r = function(n) stats::rlnorm(n, 0, 2),
                q = function(u) stats::qlnorm(u, 0, 2),
                content = function(l, u) {
                  stats::plnorm(u, 0, 2) - stats::plnorm(l, 0, 2)
                }),
  geom03 = list(r = function(n) stats::rgeom(n, 0.3),
                q = function(u) stats::qgeom(u, 0.3),
                content = function(l, u) {
                  stats::pgeom(floor(u), 0.3) -
                    stats::pgeom(ceiling(l) - 1, 0.3)
                }),
  mix4sd = list(r = function(n) stats::rnorm(n, 4 * stats::rbinom(n, 1, 0.5),
                                             1),
                q = function(u) stats::uniroot(function(x) bench_pmix(x) - u,
                                               c(-10, 14),
                                               tol = 1e-12)$root,
                content = function(l, u) bench_pmix(u) - bench_pmix(l))
)

# The rows of two builds' runs on the same data sets, `files` naming the
# old and the new .csv ("old.csv,new.csv"), merged by law, model, n and rep
# (columns suffixed .old and .new).
bench_paired <- function(files) {
  files <- strsplit(files, ",")[[1]]
  old <- utils::read.csv(files[1], stringsAsFactors = FALSE)
  new <- utils::read.csv(files[2], stringsAsFactors = FALSE)
  merge(old, new, by = c("law", "model", "n", "rep"),
        suffixes = c(".old", ".new"))
}

# The coverage columns of a paired cell `d` (bench_paired() rows): the
# returned and the calibrated interval's coverage in both builds
# (bench_coverage()), and the calibrated interval's paired difference
# (new - old) ± its SE.
bench_paired_coverage <- function(d, conf) {
  k <- nrow(d)
  diff <- d$calibrated_covered.new - d$calibrated_covered.old
  c(bench_coverage(mean(d$covered.old), k, conf),
    bench_coverage(mean(d$covered.new), k, conf),
    bench_coverage(mean(d$calibrated_covered.old), k, conf),
    bench_coverage(mean(d$calibrated_covered.new), k, conf),
    sprintf("%+.3f ± %.3f", mean(diff), stats::sd(diff) / sqrt(k)))
}

# bench_paired() rows split by cell (law, model, n), in the order of model,
# law and n.
bench_paired_cells <- function(m) {
  cells <- split(m, list(m$law, m$model, m$n), drop = TRUE)
  cells[order(sapply(cells, function(d) d$model[1]),
              sapply(cells, function(d) d$law[1]),
              sapply(cells, function(d) d$n[1]))]
}

# Models of the paired studies of two settings (rank-bins.R,
# correction-size.R): the levels the exact method is about, the default
# calibration under a control, and whether an interval holds what it is
# for (a quantile two-sided or below an upper bound; a pair its lower
# limit at most the lower quartile and its upper limit at least the upper
# one; a tolerance interval its content of the population).
bench_quantile_model <- function(tau, side = "two.sided") {
  list(levels = tau, model = "quantile",
       fit = function(x, control) {
         calibrate_quantile(x, tau = tau, side = side, control = control)
       },
       holds = function(iv, law) {
         q <- law$q(tau)
         switch(side, two.sided = iv[1] <= q && q <= iv[2],
                upper = q <= iv[2])
       })
}
bench_content_model <- function(content) {
  list(levels = c((1 - content) / 2, (1 + content) / 2), model = "tolerance",
       fit = function(x, control) {
         calibrate_tolerance(x, content = content, control = control)
       },
       holds = function(iv, law) law$content(iv[1], iv[2]) >= content)
}
bench_models <- list(
  median = bench_quantile_model(0.5), q0.9 = bench_quantile_model(0.9),
  q0.99 = bench_quantile_model(0.99),
  upper0.9 = bench_quantile_model(0.9, "upper"),
  pair = list(levels = c(0.25, 0.75), model = "pair",
              fit = function(x, control) {
                calibrate_pair(x, tau = c(0.25, 0.75), control = control)
              },
              holds = function(iv, law) {
                iv[1] <= law$q(0.25) && iv[2] >= law$q(0.75)
              }),
  content0.9 = bench_content_model(0.9),
  content0.99 = bench_content_model(0.99)
)

# The paired run of two settings of the exact method on the same data sets
# and from the same seed: `controls`, two named lists of exact_control()
# arguments (the first the reference, the second the change); cells of
# `laws` x `models` x `sizes` with `reps` data sets each (`reps_large` at
# n = 10^6), data set r of cell id from seed seed0 + 10000 id + r, each
# call from that seed + 500000. `extra(fit, cell, model)` gives columns of
# its own. Writes <out>-<name>.csv per setting: whether the returned and
# the calibrated interval hold (bench_models), eta, the working level, the
# calibrated interval's width (an open end: from the sample's minimum) and
# the seconds of the call.
bench_two_settings <- function(controls, laws, models, sizes, reps,
                               reps_large, seed0, cores, out,
                               extra = function(fit, cell, model) NULL) {
  cells <- expand.grid(law = names(laws), model = names(models), n = sizes,
                       stringsAsFactors = FALSE)
  cells$id <- seq_len(nrow(cells))
  cell_reps <- ifelse(cells$n >= 1e6, reps_large, reps)
  jobs <- do.call(rbind, lapply(seq_len(nrow(cells)), function(i) {
    data.frame(i = i, r = seq_len(cell_reps[i]))
  }))
  # the large cells first, so that the cores share the longest jobs
  jobs <- jobs[order(-cells$n[jobs$i]), ]
  one <- function(j) {
    cl <- cells[jobs$i[j], ]
    r <- jobs$r[j]
    seed <- seed0 + 10000L * cl$id + r
    law <- laws[[cl$law]]
    model <- models[[cl$model]]
    set.seed(seed)
    x <- law$r(cl$n)
    lapply(controls, function(args) {
      set.seed(seed + 500000L)
      t <- system.time(f <- suppressWarnings(
        model$fit(x, do.call(exact_control, args))))[["elapsed"]]
      iv <- unname(f$interval)
      cal <- if (is.null(f$calibrated_interval)) iv else
        unname(f$calibrated_interval)
      cbind(data.frame(law = cl$law, model = cl$model, n = cl$n, rep = r,
                       covered = model$holds(iv, law),
                       calibrated_covered = model$holds(cal, law),
                       eta = f$eta, conf_work = f$conf_work,
                       width = if (is.finite(diff(cal))) diff(cal) else
                         cal[2] - min(x),
                       seconds = t, fallback = f$fallback),
            extra(f, cl, model))
    })
  }
  res <- parallel::mclapply(seq_len(nrow(jobs)), one, mc.cores = cores,
                            mc.preschedule = FALSE)
  bad <- vapply(res, inherits, TRUE, what = "try-error")
  if (any(bad)) stop("failed: ", as.character(res[[which(bad)[1]]]))
  for (way in names(controls)) {
    rows <- do.call(rbind, lapply(res, `[[`, way))
    file <- paste0(out, "-", way, ".csv")
    utils::write.csv(rows, file, row.names = FALSE)
    cat(nrow(rows), "rows written to", file, "\n")
  }
}

# The command line of a paired study of two settings (rank-bins.R,
# correction-size.R): --reps (200), --reps-large (100), --cores (12),
# --laws (all of bench_laws), and --seed, --out, --n and --models with the
# script's defaults; then the run (bench_two_settings()).
bench_two_settings_cli <- function(controls, seed, out, sizes, models,
                                   extra = function(fit, cell, model) NULL) {
  opt <- bench_opt
  split <- function(v) strsplit(v, ",")[[1]]
  bench_two_settings(
    controls,
    laws = bench_laws[split(opt("laws", "normal,chisq1,t3,pois3,mix4sd"))],
    models = bench_models[split(opt("models", models))],
    sizes = as.integer(split(opt("n", sizes))),
    reps = as.integer(opt("reps", "200")),
    reps_large = as.integer(opt("reps-large", "100")),
    seed0 = as.integer(opt("seed", seed)),
    cores = as.integer(opt("cores", "12")), out = opt("out", out),
    extra = extra)
}
