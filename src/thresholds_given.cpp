// Covering sets of the learning rate on resamples the caller supplies, for
// bootstraps drawn in R (m-out-of-n, smoothed, with a fitted tail).  A
// resample is either a count vector over given sorted distinct values (the
// resample's elements sit on the population's values) or a vector of its
// own values (the smoothed and tail-fitted resamples create new values).
// Each resample's covering set and threshold are found as
// exact_thresholds_*_cpp find them on the resamples they draw (with `keep`,
// only the smallest exactly, as there), so the same resamples give the same
// sets.  Nothing here is random.  Thin glue over
// pelmark/exact_calibration.h.
#include "checks.h"
#include "exact_glue.h"

#include <pelmark/exact_calibration.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Rcpp;
using namespace pelmark;

namespace {

// One resample as the kernels take it: counts over the given values, or
// its own values compressed to sorted distinct values with multiplicities.
class GivenResample {
 public:
  exact::Support from_counts(const std::vector<double>& values,
                             const NumericVector& counts, int b) {
    const int m = static_cast<int>(values.size());
    if (counts.size() != m)
      stop("resample %d has %lld counts, not one per value (%d)", b + 1,
           static_cast<long long>(counts.size()), m);
    cw_.assign(m + 1, 0.0);
    for (int j = 0; j < m; ++j) {
      const double c = counts[j];
      if (!(c >= 0.0) || !R_FINITE(c) || c != std::floor(c))
        stop("resample %d: counts must be whole numbers >= 0, but count %d "
             "is %s", b + 1, j + 1, format_number(c));
      cw_[j + 1] = cw_[j] + c;
    }
    if (!(cw_[m] > 0.0)) stop("resample %d is empty (all counts 0)", b + 1);
    exact::Support s;
    s.v = values.data();
    s.cw = cw_.data();
    s.m = m;
    return s;
  }

  exact::Support from_values(const NumericVector& x, int b) {
    if (x.size() == 0) stop("resample %d is empty", b + 1);
    for (R_xlen_t i = 0; i < x.size(); ++i)
      if (!R_FINITE(x[i]))
        stop("resample %d: values must be finite, but value %lld is %s",
             b + 1, static_cast<long long>(i + 1), format_number(x[i]));
    exact::compress(x.begin(), nullptr, static_cast<int>(x.size()), &values_,
                    &cw_);
    exact::Support s;
    s.v = values_.data();
    s.cw = cw_.data();
    s.m = static_cast<int>(values_.size());
    return s;
  }

 private:
  std::vector<double> values_, cw_;
};

// Covering set and threshold of every resample, then the calibrated eta,
// with the same search and the same result as the threshold routines.
template <class Score>
List given_thresholds(Score& score, const std::vector<double>& values,
                      const List& resamples, double conf,
                      const exact::Grid& grid, bool scan, double lower,
                      double upper, int keep) {
  InterruptTick tick;
  GivenResample holder;
  exact::CoveringSets sets;
  const int B = static_cast<int>(resamples.size());
  std::vector<double> eta_b(B, 0.0);
  std::vector<std::pair<double, double>> one;
  int irregular = 0;
  exact::ThresholdFinder finder;
  exact::SmallestThresholds select(keep);
  std::vector<int> bound(B, 0);
  for (int b = 0; b < B; ++b) {
    const NumericVector r = resamples[b];
    exact::Support s = values.empty() ? holder.from_values(r, b)
                                      : holder.from_counts(values, r, b);
    s.lo = lower;
    s.hi = upper;
    bool lower_only = false;
    eta_b[b] = exact::record_covering_set(score, s, grid, scan, &finder,
                                          b + 1, &sets, &one, &irregular,
                                          &select, &lower_only);
    bound[b] = lower_only;
    tick();
  }
  return thresholds_result(sets, eta_b, conf, scan, irregular, bound);
}

}  // namespace

// [[Rcpp::export]]
List exact_thresholds_given_cpp(NumericVector values, List resamples,
                                std::string model, NumericVector tau,
                                double conf, NumericVector target,
                                NumericVector reference,
                                NumericVector eta_range, double grid_step,
                                bool scan, int side = 0,
                                Nullable<NumericVector> bounds = R_NilValue,
                                int keep = 0) {
  check_exact_unit(conf, "conf");
  check_exact_levels(tau);
  check_exact_side(side);
  const exact::Grid grid = make_grid(eta_range, grid_step);
  if (resamples.size() == 0) stop("`resamples` must hold at least one resample");
  std::vector<double> vals(values.begin(), values.end());
  for (size_t j = 0; j < vals.size(); ++j) {
    if (!R_FINITE(vals[j]) || (j > 0 && !(vals[j] > vals[j - 1])))
      stop("`values` must be finite and strictly increasing (value %d is %s)",
           static_cast<int>(j + 1), format_number(vals[j]));
  }
  // Bounds restrict every posterior to [lower, upper]; they are checked
  // against the given values, so resamples of their own values take none.
  double lower = exact::neg_inf(), upper = exact::pos_inf();
  if (bounds.isNotNull()) {
    if (vals.empty())
      stop("`bounds` need resamples given as counts over `values`");
    read_exact_bounds(bounds, values, &lower, &upper);
  }
  if (side != 0 && model != "quantile")
    stop("`side` other than 0 needs model \"quantile\"");
  if (model == "quantile") {
    if (tau.size() != 1) stop("`tau` must be one level for model \"quantile\"");
    if (target.size() != 1 || !R_FINITE(target[0]))
      stop("`target` must be a finite number for model \"quantile\"");
    exact::QuantileScore score(tau[0], conf, target[0],
                               static_cast<exact::Side>(side));
    return given_thresholds(score, vals, resamples, conf, grid, scan, lower,
                            upper, keep);
  }
  if (tau.size() != 2) stop("`tau` must be two levels for model \"%s\"",
                            model.c_str());
  if (model == "pair") {
    if (target.size() != 2 || !R_FINITE(target[0]) || !R_FINITE(target[1]))
      stop("`target` must be two finite numbers (lower, upper)");
    exact::PairScore score(tau[0], tau[1], conf, target[0], target[1]);
    return given_thresholds(score, vals, resamples, conf, grid, scan, lower,
                            upper, keep);
  }
  if (model == "tolerance") {
    if (reference.size() == 0)
      stop("`reference` must hold the population's values for model "
           "\"tolerance\"");
    check_finite_values(reference.begin(), reference.size(), "reference");
    std::vector<double> ref(reference.begin(), reference.end());
    std::sort(ref.begin(), ref.end());
    exact::ContentScore score(tau[0], tau[1], conf, ref);
    return given_thresholds(score, vals, resamples, conf, grid, scan, lower,
                            upper, keep);
  }
  stop("`model` must be \"quantile\", \"pair\" or \"tolerance\", not \"%s\"",
       model.c_str());
}
