// A check of the resamples drawn on demand (exact::LazyResample): B of them
// drawn from `x` with every count drawn on demand, each one's threshold of
// the quantile model found first on the counts drawn on demand (only those
// the search reads) and then on the same counts materialised in full, which
// must give the same threshold; and every resample's counts, so that their
// law can be checked.  The same for resamples of such a resample (the
// level correction's inner resamples), and for the binomial draws
// themselves.  Also the uniforms the threshold and correction routines
// draw their resamples from, for checks that rebuild those resamples.
// Random numbers as in the calibrations: the stream seeded from R's
// generator, and R's binomial generator for large counts.  Not used by the
// calibrations.
#include "checks.h"
#include "exact_glue.h"

#include <pelmark/exact_calibration.h>

using namespace Rcpp;
using namespace pelmark;

// [[Rcpp::export]]
List exact_lazy_resamples_cpp(NumericVector x, double tau, double conf,
                              double target, int B, NumericVector eta_range,
                              double grid_step) {
  check_exact_data(x);
  check_exact_unit(tau, "tau");
  check_exact_unit(conf, "conf");
  check_positive_count(B, "B");
  check_memory(8.0 * B * (static_cast<double>(x.size()) + 2.0),
               "`B` = " + std::to_string(B) + " resamples of " +
                   std::to_string(x.size()) + " values",
               "lower `B`");
  if (!R_FINITE(target))
    stop("`target` must be a finite number, not %s", format_number(target));
  const exact::Grid grid = make_grid(eta_range, grid_step);
  exact::Population pop;
  pop.from_data(x.begin(), static_cast<int>(x.size()));
  const int m = pop.distinct();
  exact::QuantileScore score(tau, conf, target);
  exact::ThresholdFinder finder;
  NumericVector eta_lazy(B), eta_full(B);
  NumericMatrix counts(B, m);
  std::vector<double> c, cw(m + 1);
  InterruptTick tick;
  exact::UniformStream unif = seeded_stream();
  const exact::BinomialDraw binom{r_binomial, &unif};
  for (int b = 0; b < B; ++b) {
    exact::ThresholdFinder same = finder;
    const exact::Support s = pop.draw_lazy(binom);
    eta_lazy[b] = finder.next(score, s, grid);
    pop.lazy_counts(&c);
    cw[0] = 0.0;
    for (int j = 0; j < m; ++j) {
      counts(b, j) = c[j];
      cw[j + 1] = cw[j] + c[j];
    }
    exact::Support full;
    full.v = pop.values().data();
    full.cw = cw.data();
    full.m = m;
    eta_full[b] = same.next(score, full, grid);
    tick();
  }
  return List::create(Named("eta_lazy") = eta_lazy,
                      Named("eta_full") = eta_full, Named("counts") = counts,
                      Named("values") = NumericVector(pop.values().begin(),
                                                      pop.values().end()));
}

// One resample of `x` drawn on demand (as the level correction draws an
// outer resample) and B resamples of it, drawn on demand from its counts
// (as its inner resamples), each first read where a posterior build of the
// tau-quantile at `eta` reads it, then in full: the outer resample's
// counts (`outer`, read in full after the inner ones) and each inner
// resample's (rows of `inner`), over the distinct values of x.
// [[Rcpp::export]]
List exact_nested_resamples_cpp(NumericVector x, double tau, double eta,
                                int B) {
  check_exact_data(x);
  check_exact_unit(tau, "tau");
  check_exact_eta(eta, "eta");
  check_positive_count(B, "B");
  check_memory(8.0 * B * (static_cast<double>(x.size()) + 2.0),
               "`B` = " + std::to_string(B) + " resamples of " +
                   std::to_string(x.size()) + " values",
               "lower `B`");
  exact::Population pop, inner;
  pop.from_data(x.begin(), static_cast<int>(x.size()));
  const int m = pop.distinct();
  exact::UniformStream unif = seeded_stream();
  const exact::BinomialDraw binom{r_binomial, &unif};
  exact::Law law;
  law.start(pop.draw_lazy(binom), tau, eta);
  inner.from_lazy_resample(pop);
  NumericMatrix counts(B, m);
  std::vector<double> c;
  InterruptTick tick;
  for (int b = 0; b < B; ++b) {
    law.start(inner.draw_lazy(binom), tau, eta);
    inner.lazy_counts(&c);
    for (int j = 0; j < m; ++j) counts(b, j) = c[j];
    tick();
  }
  pop.lazy_counts(&c);
  return List::create(Named("outer") = NumericVector(c.begin(), c.end()),
                      Named("inner") = counts);
}

// `k` binomial counts of `n` trials with success probability `p`, drawn as
// the resamples drawn on demand draw theirs.
// [[Rcpp::export]]
NumericVector exact_binomial_draws_cpp(double n, double p, int k) {
  if (!(n >= 0.0) || n != std::floor(n) || n > 2147483647.0)
    stop("`n` must be a whole number of trials, not %s", format_number(n));
  if (!(p >= 0.0 && p <= 1.0))
    stop("`p` must be in [0, 1], not %s", format_number(p));
  check_positive_count(k, "k");
  check_memory(8.0 * k, "`k` = " + std::to_string(k) + " draws",
               "ask for fewer");
  exact::UniformStream unif = seeded_stream();
  const exact::BinomialDraw binom{r_binomial, &unif};
  NumericVector out(k);
  for (int i = 0; i < k; ++i) {
    if (i % 65536 == 65535) checkUserInterrupt();
    out[i] = binom(n, p);
  }
  return out;
}

// The first n uniforms of the resamples' stream, seeded as the threshold
// and correction routines seed it (two of R's uniforms).
// [[Rcpp::export]]
NumericVector exact_uniforms_cpp(int n) {
  if (n == NA_INTEGER) stop("`n` must be a count, not NA");
  if (n < 0) stop("`n` must be >= 0, not %d", n);
  check_memory(8.0 * n, "`n` = " + std::to_string(n) + " uniforms",
               "ask for fewer");
  exact::UniformStream unif = seeded_stream();
  NumericVector out(n);
  for (int i = 0; i < n; ++i) {
    if (i % 65536 == 65535) checkUserInterrupt();
    out[i] = unif();
  }
  return out;
}
