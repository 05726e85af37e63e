// The level correction of the exact calibration, one routine per model: for
// n_outer resamples of `x` and each count k of their n_inner inner
// resamples' covering sets from the one conf needs up to n_inner, whether
// the outer resample's calibrated eta at that count lies in its covering
// set against x's target.  The target of an outer resample's inner
// resamples is its own: the exact posterior median at eta = 1 (quantile),
// both marginals' medians at eta = 1 (pair), or the outer resample itself
// as the sample to hold a share of (tolerance).  Random numbers: one
// uniform stream seeded from R's generator (seeded_stream()), from which
// the outer resamples are drawn in order, each followed by the inner
// resamples it needs (see pelmark/exact_correction.h); on large samples,
// where they are drawn on demand, binomial draws on that stream and, for
// the few large counts, R's generator (pelmark/binomial_draw.h).  Thin glue
// over those headers.
#include "checks.h"
#include "exact_data.h"
#include "exact_glue.h"
#include "r_calls.h"

#include <pelmark/exact_correction.h>

#include <algorithm>

using namespace Rcpp;
using namespace pelmark;

namespace {

void check_correction(const NumericVector& x, double conf, int n_outer,
                      int n_inner) {
  check_exact_data(x);
  check_exact_unit(conf, "conf");
  check_positive_count(n_outer, "n_outer");
  check_positive_count(n_inner, "n_inner");
  check_correction_counts(n_outer, n_inner);
}

template <class Score, class MakeScore>
List run_correction(Score& score, MakeScore& make_score,
                    exact::Population& pop, double conf,
                    const exact::Grid& grid, bool scan, int n_outer,
                    int n_inner) {
  exact::UniformStream unif = seeded_stream();
  InterruptTick tick;
  const int first = exact::required_count(conf, n_inner);
  std::vector<int> covered;
  const exact::BinomialDraw binom{r_binomial, &unif};
  // With option pelmark.plain, outer resamples are drawn by element at
  // every size, each the population of its draws in order.
  exact::level_correction(score, make_score, pop, grid, scan, n_outer,
                          n_inner, first, unif, binom, tick, &covered,
                          plain_path_forced());
  const int n_k = n_inner - first + 1;
  LogicalMatrix out(n_outer, std::max(n_k, 0));
  std::copy(covered.begin(), covered.end(), out.begin());
  IntegerVector counts(std::max(n_k, 0));
  for (int j = 0; j < n_k; ++j) counts[j] = first + j;
  return List::create(Named("counts") = counts, Named("covered") = out);
}

// The inner resamples' scores of an outer resample.  One quantile: against
// the outer resample's exact posterior median at eta = 1, or (a one-sided
// tolerance limit, `order_share` > 0) against its order statistic that
// holds the share `order_share` of it (from above for an upper limit, from
// below for a lower one).
// Each target is built on the working arrays of `spare` (the score of the
// outer resample before, or none), which the score returned takes over
// (see exact::Law::swap_buffers() and exact::inner_score_on()).
struct QuantileTarget {
  double tau, conf;
  exact::Side side;
  double order_share;
  exact::QuantileScore operator()(exact::Population& outer,
                                  exact::QuantileScore* spare) {
    if (order_share > 0.0) {
      // the order statistic read from the counts: rank r (from 1) has the
      // value v[j] with cw[j] < r <= cw[j + 1]
      const exact::Support w = outer.whole();
      const int n = outer.size();
      const int k = std::min(exact::required_count(order_share, n), n);
      const int rank = side == exact::Side::upper ? k : n - k + 1;
      exact::QuantileScore score(
          tau, conf, exact::value_of_rank(w, static_cast<double>(rank - 1)),
          side);
      if (spare != nullptr) score.swap_buffers(*spare);
      return score;
    }
    exact::Law law;
    if (spare != nullptr) spare->swap_buffers(law);
    law.start(outer.whole(), tau, 1.0);
    law.finish();
    exact::QuantileScore score(tau, conf, law.quantile(0.5), side);
    score.swap_buffers(law);
    return score;
  }
};

struct PairTarget {
  double tau_lower, tau_upper, conf;
  exact::PairScore operator()(exact::Population& outer,
                              exact::PairScore* spare) {
    exact::Pair pair;
    if (spare != nullptr) spare->swap_buffers(pair);
    pair.build(outer.whole(), tau_lower, tau_upper, 1.0);
    exact::PairScore score(tau_lower, tau_upper, conf,
                           pair.quantile(false, 0.5),
                           pair.quantile(true, 0.5));
    score.swap_buffers(pair);
    return score;
  }
};

// An outer resample drawn on demand is read by rank where the score needs
// its values; one drawn by element is sorted in full.
struct ContentTarget {
  double tau_lower, tau_upper, conf;
  exact::ContentScore operator()(exact::Population& outer) {
    if (outer.on_demand())
      return exact::ContentScore(tau_lower, tau_upper, conf, outer.whole());
    return exact::ContentScore(tau_lower, tau_upper, conf,
                               outer.sorted_elements());
  }
};

}  // namespace

// `side` as for exact_thresholds_quantile_cpp(); `order_share` > 0 scores
// the inner resamples of a one-sided tolerance limit against their outer
// resample's order statistic (see QuantileTarget), 0 against its posterior
// median at eta = 1; `descent_step` as for exact_thresholds_quantile_cpp().
// [[Rcpp::export]]
List exact_correction_quantile_cpp(NumericVector x, double tau, double conf,
                                   double target, NumericVector eta_range,
                                   double grid_step, bool scan, int n_outer,
                                   int n_inner, int side = 0,
                                   Nullable<NumericVector> bounds = R_NilValue,
                                   double order_share = 0.0,
                                   double descent_step = 0.0) {
  check_correction(x, conf, n_outer, n_inner);
  check_exact_unit(tau, "tau");
  check_exact_side(side);
  double lower, upper;
  read_exact_bounds(bounds, x, &lower, &upper);
  if (!R_FINITE(target))
    stop("`target` must be a finite number, not %s", format_number(target));
  if (!(order_share >= 0.0 && order_share < 1.0) ||
      (order_share > 0.0 && side == 0))
    stop("`order_share` must be 0, or in (0, 1) with a one-sided score");
  const exact::Grid grid = make_grid(eta_range, grid_step, descent_step);
  exact::Population pop;
  pop.from_data(x.begin(), static_cast<int>(x.size()));
  pop.set_bounds(lower, upper);
  const exact::Side s = static_cast<exact::Side>(side);
  exact::QuantileScore score(tau, conf, target, s);
  QuantileTarget make{tau, conf, s, order_share};
  return run_correction(score, make, pop, conf, grid, scan, n_outer, n_inner);
}

// [[Rcpp::export]]
List exact_correction_pair_cpp(NumericVector x, double tau_lower,
                               double tau_upper, double conf,
                               NumericVector target, NumericVector eta_range,
                               double grid_step, bool scan, int n_outer,
                               int n_inner,
                               Nullable<NumericVector> bounds = R_NilValue) {
  check_correction(x, conf, n_outer, n_inner);
  check_exact_levels(NumericVector::create(tau_lower, tau_upper));
  double lower, upper;
  read_exact_bounds(bounds, x, &lower, &upper);
  if (target.size() != 2 || !R_FINITE(target[0]) || !R_FINITE(target[1]))
    stop("`target` must be two finite numbers (lower, upper)");
  const exact::Grid grid = make_grid(eta_range, grid_step);
  exact::Population pop;
  pop.from_data(x.begin(), static_cast<int>(x.size()));
  pop.set_bounds(lower, upper);
  exact::PairScore score(tau_lower, tau_upper, conf, target[0], target[1]);
  PairTarget make{tau_lower, tau_upper, conf};
  return run_correction(score, make, pop, conf, grid, scan, n_outer, n_inner);
}

// [[Rcpp::export]]
List exact_correction_content_cpp(NumericVector x, double tau_lower,
                                  double tau_upper, double conf,
                                  NumericVector eta_range, double grid_step,
                                  bool scan, int n_outer, int n_inner,
                                  Nullable<NumericVector> bounds =
                                      R_NilValue) {
  check_correction(x, conf, n_outer, n_inner);
  check_exact_levels(NumericVector::create(tau_lower, tau_upper));
  double lower, upper;
  read_exact_bounds(bounds, x, &lower, &upper);
  const exact::Grid grid = make_grid(eta_range, grid_step);
  exact::Population pop;
  pop.from_data(x.begin(), static_cast<int>(x.size()));
  pop.set_bounds(lower, upper);
  exact::ContentScore score(tau_lower, tau_upper, conf,
                           pop.sorted_elements());
  ContentTarget make{tau_lower, tau_upper, conf};
  return run_correction(score, make, pop, conf, grid, scan, n_outer, n_inner);
}
