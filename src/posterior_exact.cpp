// Exact posteriors of one quantile and of a (lower, upper) pair: CDF,
// quantiles, intervals and iid draws by inversion, on the whole line or
// restricted to [lower, upper].  Thin glue over
// pelmark/exact_posterior.h; every refusal comes before any random number.
#include "checks.h"
#include "exact_data.h"

#include <pelmark/exact_posterior.h>

using namespace Rcpp;
using namespace pelmark;

// [[Rcpp::export]]
NumericVector exact_cdf_cpp(NumericVector x, NumericVector weights,
                            NumericVector tau, double eta, NumericVector q,
                            int margin,
                            Nullable<NumericVector> bounds = R_NilValue) {
  ExactData data(x, weights, bounds);
  check_exact_levels(tau);
  check_exact_eta(eta, "eta");
  // margin matters only for a pair, where 2 selects the upper quantile's marginal and otherwise
  // the lower one's is used.
  check_margin(margin, tau.size());
  const R_xlen_t k = q.size();
  NumericVector out(k);
  const exact::Support s = data.support();
  // The number of levels selects the model: one tau gives the law of a single quantile, and
  // otherwise tau[0] and tau[1] are the lower and upper levels of a pair.
  if (tau.size() == 1) {
    exact::Law law;
    law.start(s, tau[0], eta);
    // finish() must follow start() before the first query; the finished law then serves all k
    // points.
    law.finish();
    for (R_xlen_t i = 0; i < k; ++i) {
      // Looks for a user interrupt once per 65536 points, first at i = 65535, so shorter requests
      // run without a check.
      if (i % 65536 == 65535) checkUserInterrupt();
      // ISNAN holds for both NA and NaN, so either one comes back as NA.
      out[i] = ISNAN(q[i]) ? NA_REAL : law.cdf(q[i]);
    }
    return out;
  }
  exact::Pair pair;
  pair.build(s, tau[0], tau[1], eta);
  for (R_xlen_t i = 0; i < k; ++i) {
    if (i % 65536 == 65535) checkUserInterrupt();
    out[i] = ISNAN(q[i]) ? NA_REAL : pair.cdf(margin == 2, q[i]);
  }
  return out;
}

// [[Rcpp::export]]
NumericVector exact_quantile_cpp(NumericVector x, NumericVector weights,
                                 NumericVector tau, double eta,
                                 NumericVector p, int margin,
                                 Nullable<NumericVector> bounds =
                                     R_NilValue) {
  ExactData data(x, weights, bounds);
  check_exact_levels(tau);
  check_exact_eta(eta, "eta");
  check_margin(margin, tau.size());
  for (R_xlen_t i = 0; i < p.size(); ++i)
    if (!(p[i] >= 0.0 && p[i] <= 1.0))
      stop("`p` must hold probabilities in [0, 1], but element %lld is %s",
           static_cast<long long>(i + 1), format_number(p[i]));
  const R_xlen_t k = p.size();
  NumericVector out(k);
  const exact::Support s = data.support();
  if (tau.size() == 1) {
    exact::Law law;
    law.start(s, tau[0], eta);
    law.finish();
    for (R_xlen_t i = 0; i < k; ++i) {
      if (i % 65536 == 65535) checkUserInterrupt();
      out[i] = law.quantile(p[i]);
    }
    return out;
  }
  exact::Pair pair;
  pair.build(s, tau[0], tau[1], eta);
  for (R_xlen_t i = 0; i < k; ++i) {
    if (i % 65536 == 65535) checkUserInterrupt();
    out[i] = pair.quantile(margin == 2, p[i]);
  }
  return out;
}

// [[Rcpp::export]]
NumericVector exact_interval_cpp(NumericVector x, NumericVector weights,
                                 NumericVector tau, double eta, double conf,
                                 Nullable<NumericVector> bounds =
                                     R_NilValue) {
  ExactData data(x, weights, bounds);
  check_exact_levels(tau);
  check_exact_eta(eta, "eta");
  check_exact_unit(conf, "conf");
  const exact::Support s = data.support();
  double lower, upper, tail;
  if (tau.size() == 1) {
    exact::Law law;
    law.start(s, tau[0], eta);
    law.finish();
    exact::equal_tailed(law, conf, &lower, &upper);
    // Equal tails split what conf leaves out: conf = 0.9 puts 0.05 on each side.
    tail = 0.5 * (1.0 - conf);
  } else {
    exact::Pair pair;
    pair.build(s, tau[0], tau[1], eta);
    // For a pair both limits and the tail come out of simultaneous(); the tail is not computed
    // from conf here as it is for one quantile.
    tail = pair.simultaneous(conf, &lower, &upper);
  }
  return NumericVector::create(Named("lower") = lower,
                               Named("upper") = upper, Named("tail") = tail);
}

// The limits of the interval at each of several learning rates on one copy
// of the data, column j for eta[j]: what exact_interval_cpp() (side 0) or
// exact_quantile_cpp() (side 1, an upper bound F^{-1}(conf); side 2, a lower
// bound F^{-1}(1 - conf); one level only) gives at that eta, the open end of
// a bound being the support's.  The data are sorted and compressed once, which on large
// samples is most of the cost of a call at one eta.
// [[Rcpp::export]]
NumericMatrix exact_limits_at_cpp(NumericVector x, NumericVector tau,
                                  NumericVector eta, double conf, int side,
                                  Nullable<NumericVector> bounds =
                                      R_NilValue) {
  ExactData data(x, NumericVector(0), bounds);
  check_exact_levels(tau);
  for (R_xlen_t j = 0; j < eta.size(); ++j) check_exact_eta(eta[j], "eta");
  check_exact_unit(conf, "conf");
  if (side < 0 || side > 2)
    stop("`side` must be 0, 1 or 2, not %d", side);
  if (side != 0 && tau.size() != 1)
    stop("a one-sided limit has one level, not %lld",
         static_cast<long long>(tau.size()));
  const exact::Support s = data.support();
  const R_xlen_t k = eta.size();
  NumericMatrix out(2, k);
  exact::Law law;
  exact::Pair pair;
  const double p = side == 1 ? conf : 1.0 - conf;
  for (R_xlen_t j = 0; j < k; ++j) {
    checkUserInterrupt();
    double lower, upper;
    if (tau.size() == 1) {
      law.start(s, tau[0], eta[j]);
      law.finish();
      if (side == 0) {
        exact::equal_tailed(law, conf, &lower, &upper);
      } else {
        lower = upper = law.quantile(p);
      }
    } else {
      pair.build(s, tau[0], tau[1], eta[j]);
      pair.simultaneous(conf, &lower, &upper);
    }
    if (side == 1) lower = s.lo;
    if (side == 2) upper = s.hi;
    out(0, j) = lower;
    out(1, j) = upper;
  }
  return out;
}

// [[Rcpp::export]]
SEXP exact_draws_cpp(NumericVector x, NumericVector weights,
                     NumericVector tau, double eta, int n_draws,
                     Nullable<NumericVector> bounds = R_NilValue) {
  ExactData data(x, weights, bounds);
  check_exact_levels(tau);
  check_exact_eta(eta, "eta");
  check_nonnegative(n_draws, "n_draws");
  check_draw_count(n_draws, tau.size());
  const exact::Support s = data.support();
  // The result is a plain vector for one level and a two-column matrix for a pair, which is why
  // the function returns SEXP.
  if (tau.size() == 1) {
    exact::Law law;
    law.start(s, tau[0], eta);
    law.finish();
    NumericVector out(n_draws);
    for (int i = 0; i < n_draws; ++i) {
      if (i % 65536 == 65535) checkUserInterrupt();
      // Inversion turns one uniform into one draw, so the draws are independent and follow R's
      // seed. unif_rand() relies on the random-number scope that the generated entry function
      // opens.
      out[i] = law.quantile(unif_rand());
    }
    return out;
  }
  // Two uniforms per draw: L from its marginal, then U given L.
  exact::Pair pair;
  pair.build(s, tau[0], tau[1], eta);
  NumericMatrix out(n_draws, 2);
  for (int i = 0; i < n_draws; ++i) {
    if (i % 65536 == 65535) checkUserInterrupt();
    // Two separate statements fix which uniform goes to L and which to U. C++ leaves the
    // evaluation order of function arguments open, so calling unif_rand() twice inside the
    // draw_pair() call could swap them.
    const double u1 = unif_rand();
    const double u2 = unif_rand();
    double l, u;
    exact::draw_pair(pair, u1, u2, &l, &u);
    out(i, 0) = l;
    out(i, 1) = u;
  }
  return out;
}
