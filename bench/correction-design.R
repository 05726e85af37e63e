# Design study of the level correction of the exact calibration.
#
# On the same simulated data sets, per cell, it compares:
#   none  - the uncorrected exact calibration (B = 1000);
#   A     - the package's correction (calibrate_*(correct = TRUE)): the
#           credible level stays at conf, the working level conf' only sets
#           the share of inner resamples that must cover (every conf' is one
#           order statistic of the same inner thresholds; all of them tried);
#   A2    - design A with 200 outer resamples instead of 100;
#   B     - conf' moves the credible level too: the inner thresholds are
#           recomputed at every conf' tried (same inner resamples), the
#           smallest conf' on the grid conf + (0.999 - conf) * (0:64) / 64
#           with outer coverage >= conf is found by bisection (the outer
#           coverage is taken to rise with conf'), and the data are
#           calibrated at credible level and share conf'.
# and the classical distribution-free interval (order statistics / Wilks).
# Coverage of the TRUE target (tolerance: true content >= content),
# median length relative to the classical interval, conf', times.
#
#   R_LIBS=... Rscript bench/correction-design.R [reps] [reps_B] [out.csv] [first]
# Rows are appended to the csv as each replication finishes; `first` > 1
# continues a run from that replication (same data sets and seeds).
suppressPackageStartupMessages(library(pelmark))
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 300L
reps_b <- if (length(args) >= 2) as.integer(args[2]) else 100L
out <- if (length(args) >= 3) args[3] else "bench/correction-design.csv"
first <- if (length(args) >= 4) as.integer(args[4]) else 1L

ns <- asNamespace("pelmark")
exact_thresholds <- get("exact_thresholds", ns)
exact_score_target <- get("exact_score_target", ns)
exact_uses_scan <- get("exact_uses_scan", ns)
eta_with_count <- get("eta_with_count", ns)
required_count <- get("required_count", ns)
standardize <- get("standardize", ns)
content_levels <- get("content_levels", ns)

cells <- list(
  list(id = "tol-normal-38", model = "tolerance", dist = "normal", n = 38,
       content = 0.9, conf = 0.9),
  list(id = "tol-t3-38", model = "tolerance", dist = "t3", n = 38,
       content = 0.9, conf = 0.9),
  list(id = "tol-normal-388-c99", model = "tolerance", dist = "normal",
       n = 388, content = 0.99, conf = 0.9),
  list(id = "q90-exp-200", model = "quantile", dist = "exponential", n = 200,
       tau = 0.9, conf = 0.9),
  list(id = "median-normal-10", model = "quantile", dist = "normal", n = 10,
       tau = 0.5, conf = 0.95)
)
dists <- list(
  normal = list(r = rnorm, p = pnorm, q = qnorm),
  t3 = list(r = function(n) rt(n, 3), p = function(v) pt(v, 3),
            q = function(p) qt(p, 3)),
  exponential = list(r = rexp, p = pexp, q = qexp)
)

covers_true <- function(cell, iv) {
  d <- dists[[cell$dist]]
  if (cell$model == "tolerance") {
    d$p(iv[2]) - d$p(iv[1]) >= cell$content
  } else {
    q <- d$q(cell$tau)
    iv[1] <= q && q <= iv[2]
  }
}

calibrate <- function(cell, x, ...) {
  if (cell$model == "tolerance") {
    calibrate_tolerance(x, content = cell$content, conf = cell$conf, ...)
  } else {
    calibrate_quantile(x, tau = cell$tau, conf = cell$conf, ...)
  }
}

# Design B on the standardized data: returns conf', the outer coverage there
# and the interval on the data scale.
design_b <- function(cell, x, n_outer = 100L, n_inner = 200L, B = 1000L,
                     K = 64L, top = 0.999) {
  std <- standardize(x)
  z <- std$z
  n <- length(z)
  model <- cell$model
  levels <- if (model == "tolerance") content_levels(cell$content) else cell$tau
  conf <- cell$conf
  theta <- exact_score_target(z, model, levels)
  zs <- sort(z)
  k_req <- if (model == "tolerance") required_count(cell$content, n) else NA
  outer <- vector("list", n_outer)
  for (b in seq_len(n_outer)) {
    u <- runif(n)
    zb <- z[pmin(floor(n * u), n - 1) + 1]
    outer[[b]] <- list(z = zb, target = exact_score_target(zb, model, levels),
                       seed = .Random.seed)
    runif(n * n_inner)  # the inner resamples' uniforms, replayed per level
  }
  after <- .Random.seed
  covered_at <- function(c) {
    scan <- exact_uses_scan(model, levels, c)
    hits <- 0
    for (b in seq_len(n_outer)) {
      o <- outer[[b]]
      assign(".Random.seed", o$seed, envir = globalenv())
      th <- exact_thresholds(o$z, model, levels, c, n_inner, o$target, scan)
      eta <- min(eta_with_count(th$sets, required_count(c, n_inner)), 1e5)
      if (is.na(eta)) next
      iv <- pelmark:::exact_interval_cpp(o$z, numeric(), levels, eta, c)
      ok <- if (model == "tolerance") {
        sum(zs >= iv[1] & zs <= iv[2]) >= k_req
      } else {
        iv[1] <= theta && theta <= iv[2]
      }
      hits <- hits + ok
    }
    hits / n_outer
  }
  grid <- conf + (top - conf) * (0:K) / K
  cov <- rep(NA_real_, K + 1)
  cov[1] <- covered_at(grid[1])
  if (cov[1] >= conf) {
    j <- 1
  } else {
    cov[K + 1] <- covered_at(grid[K + 1])
    if (cov[K + 1] < conf) {
      j <- K + 1
    } else {
      lo <- 1; hi <- K + 1
      while (hi - lo > 1) {
        mid <- (lo + hi) %/% 2
        cov[mid] <- covered_at(grid[mid])
        if (cov[mid] >= conf) hi <- mid else lo <- mid
      }
      j <- hi
    }
  }
  assign(".Random.seed", after, envir = globalenv())
  c_star <- grid[j]
  scan <- exact_uses_scan(model, levels, c_star)
  th <- exact_thresholds(z, model, levels, c_star, B, theta, scan)
  eta <- min(eta_with_count(th$sets, required_count(c_star, B)), 1e5)
  iv <- pelmark:::exact_interval_cpp(z, numeric(), levels, eta, c_star)[1:2]
  list(conf_work = c_star, outer_coverage = cov[j],
       interval = std$center + std$scale * unname(iv))
}

classical <- function(cell, x) {
  if (cell$model == "tolerance") {
    classical_tolerance(x, content = cell$content, conf = cell$conf)
  } else {
    classical_quantile(x, tau = cell$tau, conf = cell$conf)
  }
}

row <- function(cell, rep, variant, iv, time, conf_work = NA,
                outer = NA) {
  data.frame(cell = cell$id, rep = rep, variant = variant,
             lower = iv[1], upper = iv[2], length = iv[2] - iv[1],
             covered = covers_true(cell, iv), conf_work = conf_work,
             outer_coverage = outer, time = time)
}

if (first == 1L && file.exists(out)) file.remove(out)
write_rows <- function(d) {
  utils::write.table(d, out, sep = ",", row.names = FALSE,
                     col.names = !file.exists(out), append = file.exists(out))
}

timed <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  v <- expr
  list(value = v, time = proc.time()[["elapsed"]] - t0)
}

# Replication r of every cell before replication r + 1 of any, so that a
# run stopped early leaves the cells with equal numbers of replications.
for (r in seq.int(first, reps)) {
  for (ci in seq_along(cells)) {
    cell <- cells[[ci]]
    set.seed(100000 * ci + r)
    x <- dists[[cell$dist]]$r(cell$n)
    rows <- list(row(cell, r, "classical", unname(classical(cell, x)), 0))
    seed <- 7919L * r + ci
    set.seed(seed)
    f0 <- timed(calibrate(cell, x, control = exact_control(correct = FALSE,
                                                           n_draws = 10)))
    rows[[2]] <- row(cell, r, "none", f0$value$interval, f0$time,
                     cell$conf, NA)
    set.seed(seed)
    fa <- timed(suppressWarnings(calibrate(
      cell, x, control = exact_control(n_draws = 10))))
    rows[[3]] <- row(cell, r, "A", fa$value$interval, fa$time,
                     fa$value$conf_work, fa$value$outer_coverage)
    set.seed(seed)
    fa2 <- timed(suppressWarnings(calibrate(
      cell, x, control = exact_control(n_draws = 10, n_outer = 200))))
    rows[[4]] <- row(cell, r, "A2", fa2$value$interval, fa2$time,
                     fa2$value$conf_work, fa2$value$outer_coverage)
    if (r <= reps_b) {
      set.seed(seed)
      fb <- timed(design_b(cell, x))
      rows[[5]] <- row(cell, r, "B", fb$value$interval, fb$time,
                       fb$value$conf_work, fb$value$outer_coverage)
    }
    write_rows(do.call(rbind, rows))
  }
  if (r %% 10 == 0) cat(format(Sys.time()), "replication", r, "done\n")
}
