# The level correction written out in R, one outer resample at a time, from
# the threshold routines: what the compiled correction routine must give on
# the same random numbers. For each outer resample: its n uniforms (read
# here and again by the threshold routine, which draws the same resample of
# z from them), its covering set against z's target, the n_inner
# thresholds of its own resamples against its own target, and for every
# count k from the one conf needs, whether the largest eta held by k inner
# sets lies in the outer set.
reference_correction <- function(z, model, levels, conf, n_outer, n_inner,
                                 side = "two.sided", support = c(-Inf, Inf)) {
  ns <- asNamespace("pelmark")
  n <- length(z)
  scan <- ns$exact_uses_scan(model, levels, conf, side, support)
  target <- ns$exact_score_target(z, model, levels, side, support)
  ks <- seq.int(ns$required_count(conf, n_inner), n_inner)
  covered <- matrix(FALSE, n_outer, length(ks))
  for (b in seq_len(n_outer)) {
    seed <- get(".Random.seed", envir = globalenv())
    u <- stats::runif(n)
    assign(".Random.seed", seed, envir = globalenv())
    outer <- ns$exact_thresholds(z, model, levels, conf, 1L, target, scan,
                                 side, support)
    zb <- z[pmin(floor(n * u), n - 1) + 1]
    inner <- ns$exact_thresholds(zb, model, levels, conf, n_inner,
                                 ns$exact_score_target(zb, model, levels,
                                                       side, support),
                                 scan, side, support)
    eta_k <- ns$eta_with_count(inner$sets, ks)
    sets <- outer$sets
    covered[b, ] <- vapply(eta_k, function(e) {
      !is.na(e) && any(sets$lower <= e & e <= sets$upper)
    }, TRUE)
  }
  list(counts = ks, covered = covered)
}
