# The level correction written out in R, one outer resample at a time, from
# the threshold routines: what the compiled correction routine must give on
# the same random numbers. The resamples are rebuilt here from the
# routine's uniform stream and scored by the routine for given resamples.
# For each outer resample: its covering set against z's target, the
# thresholds of its own resamples against its own target, and for every
# count k from the one conf needs, whether the largest eta held by k inner
# sets lies in the outer set. With sets (0, eta_b] the inner resamples are drawn one at a
# time, until the counts are settled.
reference_correction <- function(z, model, levels, conf, n_outer, n_inner,
                                 side = "two.sided", support = c(-Inf, Inf)) {
  ns <- asNamespace("pelmark")
  n <- length(z)
  scan <- ns$exact_uses_scan(model, levels, conf, side, support)
  target <- ns$exact_score_target(z, model, levels, side, support)
  ks <- seq.int(ns$required_count(conf, n_inner), n_inner)
  covered <- matrix(FALSE, n_outer, length(ks))
  # the routine's stream, far enough for every resample it can draw
  u_all <- ns$exact_uniforms_cpp(n * n_outer * (n_inner + 1))
  used <- 0
  next_u <- function() {
    u <- u_all[used + seq_len(n)]
    used <<- used + n
    u
  }
  values <- sort(unique(z))
  # covering sets of resamples (element indices into z) against a target
  sets_of <- function(idx, score_target, reference) {
    counts <- lapply(idx, function(i) tabulate(match(z[i], values),
                                               length(values)))
    ns$given_thresholds(counts, if (model == "tolerance" &&
                                    side != "two.sided") "quantile" else model,
                        levels, conf, score_target, reference,
                        values = values, scan = scan, side = side,
                        support = support)
  }
  for (b in seq_len(n_outer)) {
    ib <- pmin(floor(n * next_u()), n - 1) + 1
    zb <- z[ib]
    outer <- sets_of(list(ib), target, z)
    inner_target <- ns$exact_score_target(zb, model, levels, side, support)
    inner_draw <- function() ib[pmin(floor(n * next_u()), n - 1) + 1]
    if (!scan) {
      # sets (0, eta_b]: the inner resamples, one at a time, until
      # n_inner - k_min + 1 of them stop short of the outer threshold t;
      # none when t is 0 (covers at no count) or Inf (at every count)
      t <- outer$eta_b
      above <- 0L
      short <- 0L
      if (t > 0 && is.finite(t)) {
        while (above + short < n_inner && short < n_inner - ks[1L] + 1L) {
          th <- sets_of(list(inner_draw()), inner_target, zb)$eta_b
          if (th >= t) above <- above + 1L else short <- short + 1L
        }
      }
      covered[b, ] <- t > 0 & above < ks
      next
    }
    inner <- sets_of(lapply(seq_len(n_inner), function(i) inner_draw()),
                     inner_target, zb)
    eta_k <- ns$eta_with_count(inner$sets, ks)
    sets <- outer$sets
    covered[b, ] <- vapply(eta_k, function(e) {
      !is.na(e) && any(sets$lower <= e & e <= sets$upper)
    }, TRUE)
  }
  list(counts = ks, covered = covered)
}

# One case of each scored model, for tests that run the correction's score
# on every model: the median, a quantile at `extreme` (whose sets start
# above 0: searched from their upper ends, as by default, and scanned, as on
# a bounded support; `scan` TRUE marks the second), a two-sided and an upper
# tolerance interval, and a pair.
score_model_cases <- function(extreme) {
  list(
    list(model = "quantile", levels = 0.5, side = "two.sided", info = "median"),
    list(model = "quantile", levels = extreme, side = "two.sided",
         info = paste0(extreme, "-quantile, sets from their upper ends")),
    # the same sets scanned, as on a bounded support
    list(model = "quantile", levels = extreme, side = "two.sided",
         scan = TRUE, info = paste0(extreme, "-quantile, scanned sets")),
    list(model = "tolerance", levels = c(0.05, 0.95), side = "two.sided",
         info = "tolerance, content 0.9"),
    list(model = "tolerance", levels = 0.9, side = "upper",
         info = "upper tolerance limit, content 0.9"),
    list(model = "pair", levels = c(0.25, 0.75), side = "two.sided",
         info = "pair")
  )
}
