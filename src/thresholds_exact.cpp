// Per-resample covering sets of the exact calibration and the calibrated
// learning rate, one routine per model.  The quantile routine scores the
// equal-tailed interval (side 0), the upper bound (1) or the lower bound (2);
// `bounds` restrict every posterior to [lower, upper].  With `scan`, every
// resample's covering set is found by the grid scan (sound when a set does
// not reach down to 0 or has several pieces); without it, each set is taken
// to be (0, eta_b] and eta_b is bracketed from the previous resamples'
// thresholds and found by regula falsi on log eta (a handful of
// evaluations); with `keep` > 0 only the `keep` smallest thresholds are
// found, the others recorded as lower bounds at least the keep-th smallest
// (exact::SmallestThresholds), which leaves the calibrated eta at any share
// from conf up, and the coverage there, as they are.  `descent_step` (0:
// none) caps the factor a bracket steps down by (exact::Grid), for sets
// taken to be (0, eta_b] whose lower ends lie above 0 but far below any
// calibrated eta: then only the upper ends are searched.  Resamples are drawn
// here, resample 1 first, from a uniform
// stream seeded by two of R's uniforms (seeded_stream()); nothing else is
// random.  Below exact::kLazyDrawMinSize elements a resample takes one
// uniform per element (element floor(n U) of `x`, as a with-replacement
// sample draws it); from that size on its counts are drawn on demand by
// binomial draws, during the search of its threshold: on the same stream,
// and by R's generator for the few large counts (pelmark/binomial_draw.h).  Thin glue over
// pelmark/exact_calibration.h.
#include "checks.h"
#include "exact_data.h"
#include "exact_glue.h"

#include <pelmark/exact_calibration.h>

using namespace Rcpp;
using namespace pelmark;

namespace {

// Draw B resamples, find each one's covering set and score every eta of
// eta_check directly on the same resample; then the calibrated eta.
template <class Score>
List run_thresholds(Score& score, exact::Population& pop, int B, double conf,
                    const exact::Grid& grid, const NumericVector& eta_check,
                    bool scan, int keep) {
  exact::UniformStream unif = seeded_stream();
  InterruptTick tick;
  exact::CoveringSets sets;
  const R_xlen_t k = eta_check.size();
  std::vector<double> hits(k, 0.0);
  std::vector<double> eta_b(B, 0.0);
  std::vector<std::pair<double, double>> one;
  int irregular = 0;
  exact::ThresholdFinder finder;
  exact::SmallestThresholds select(keep);
  std::vector<int> bound(B, 0);
  const exact::BinomialDraw binom{r_binomial, &unif};
  for (int b = 0; b < B; ++b) {
    const exact::Support s = pop.draw_resample(unif, binom);
    bool lower_only = false;
    eta_b[b] = exact::record_covering_set(score, s, grid, scan, &finder,
                                          b + 1, &sets, &one, &irregular,
                                          &select, &lower_only);
    bound[b] = lower_only;
    for (R_xlen_t i = 0; i < k; ++i)
      if (score.covers(s, eta_check[i])) hits[i] += 1.0;
    tick();
  }
  NumericVector coverage_check(k);
  for (R_xlen_t i = 0; i < k; ++i) coverage_check[i] = hits[i] / B;
  List out = thresholds_result(sets, eta_b, conf, scan, irregular, bound);
  out["coverage_check"] = coverage_check;
  return out;
}

void check_common(const NumericVector& x, double conf, int B,
                  const NumericVector& eta_range, double grid_step,
                  const NumericVector& eta_check,
                  const Nullable<NumericVector>& bounds, double* lower,
                  double* upper, exact::Grid* grid,
                  double descent_step = 0.0) {
  check_exact_data(x);
  read_exact_bounds(bounds, x, lower, upper);
  check_exact_unit(conf, "conf");
  check_positive_count(B, "B");
  check_resample_count(B);
  *grid = make_grid(eta_range, grid_step, descent_step);
  for (R_xlen_t i = 0; i < eta_check.size(); ++i)
    check_exact_eta(eta_check[i], "eta_check");
}

}  // namespace

// [[Rcpp::export]]
List exact_thresholds_quantile_cpp(NumericVector x, double tau, double conf,
                                   int B, double target,
                                   NumericVector eta_range, double grid_step,
                                   NumericVector eta_check, bool scan,
                                   int side = 0,
                                   Nullable<NumericVector> bounds =
                                     R_NilValue,
                                   int keep = 0,
                                   double descent_step = 0.0) {
  exact::Grid grid;
  double lower, upper;
  check_common(x, conf, B, eta_range, grid_step, eta_check, bounds, &lower,
               &upper, &grid, descent_step);
  check_exact_unit(tau, "tau");
  check_exact_side(side);
  if (!R_FINITE(target))
    stop("`target` must be a finite number, not %s", format_number(target));
  exact::Population pop;
  pop.from_data(x.begin(), static_cast<int>(x.size()));
  pop.set_bounds(lower, upper);
  exact::QuantileScore score(tau, conf, target,
                             static_cast<exact::Side>(side));
  return run_thresholds(score, pop, B, conf, grid, eta_check, scan, keep);
}

// How many of the B resamples exact_thresholds_quantile_cpp() draws from
// the same seed cover at eta (the full build's decision, as coverage_check
// scores it, settled from part of the window where that is sure).  For a
// check after the calibration, with R's generator set back to where the
// threshold routine started: below exact::kLazyDrawMinSize values a
// resample is the same n uniforms whatever is read of it; from that size
// on its counts depend on the cells read, so the routine refuses.
// [[Rcpp::export]]
int exact_coverage_quantile_cpp(NumericVector x, double tau, double conf,
                                int B, double target, double eta,
                                int side = 0) {
  check_exact_data(x);
  check_exact_unit(conf, "conf");
  check_positive_count(B, "B");
  check_resample_count(B);
  check_exact_unit(tau, "tau");
  check_exact_side(side);
  check_exact_eta(eta, "eta");
  if (!R_FINITE(target))
    stop("`target` must be a finite number, not %s", format_number(target));
  if (x.size() >= exact::kLazyDrawMinSize)
    stop("`x` must hold fewer than %d values: from that size on a "
         "resample's counts depend on what is read of them",
         exact::kLazyDrawMinSize);
  exact::Population pop;
  pop.from_data(x.begin(), static_cast<int>(x.size()));
  exact::QuantileScore score(tau, conf, target,
                             static_cast<exact::Side>(side));
  exact::UniformStream unif = seeded_stream();
  InterruptTick tick;
  const exact::BinomialDraw binom{r_binomial, &unif};
  int held = 0;
  for (int b = 0; b < B; ++b) {
    const exact::Support s = pop.draw_resample(unif, binom);
    if (exact::covers_at(score, s, eta)) ++held;
    tick();
  }
  return held;
}

// [[Rcpp::export]]
List exact_thresholds_pair_cpp(NumericVector x, double tau_lower,
                               double tau_upper, double conf, int B,
                               NumericVector target, NumericVector eta_range,
                               double grid_step, NumericVector eta_check,
                               bool scan,
                               Nullable<NumericVector> bounds = R_NilValue,
                               int keep = 0) {
  exact::Grid grid;
  double lower, upper;
  check_common(x, conf, B, eta_range, grid_step, eta_check, bounds, &lower,
               &upper, &grid);
  check_exact_levels(NumericVector::create(tau_lower, tau_upper));
  if (target.size() != 2 || !R_FINITE(target[0]) || !R_FINITE(target[1]))
    stop("`target` must be two finite numbers (lower, upper)");
  exact::Population pop;
  pop.from_data(x.begin(), static_cast<int>(x.size()));
  pop.set_bounds(lower, upper);
  exact::PairScore score(tau_lower, tau_upper, conf, target[0], target[1]);
  return run_thresholds(score, pop, B, conf, grid, eta_check, scan, keep);
}

// [[Rcpp::export]]
List exact_thresholds_content_cpp(NumericVector x, double tau_lower,
                                  double tau_upper, double conf, int B,
                                  NumericVector eta_range, double grid_step,
                                  NumericVector eta_check, bool scan,
                                  Nullable<NumericVector> bounds =
                                     R_NilValue,
                                  int keep = 0) {
  exact::Grid grid;
  double lower, upper;
  check_common(x, conf, B, eta_range, grid_step, eta_check, bounds, &lower,
               &upper, &grid);
  check_exact_levels(NumericVector::create(tau_lower, tau_upper));
  exact::Population pop;
  pop.from_data(x.begin(), static_cast<int>(x.size()));
  pop.set_bounds(lower, upper);
  exact::ContentScore score(tau_lower, tau_upper, conf,
                           pop.sorted_elements());
  return run_thresholds(score, pop, B, conf, grid, eta_check, scan, keep);
}
