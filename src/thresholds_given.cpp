// Covering sets of the learning rate on resamples of bootstraps other than
// the plain one.  The resamples are either supplied by the caller (drawn in
// R: m-out-of-n, with a fitted tail), each a count vector over given sorted
// distinct values (the resample's elements sit on the population's values)
// or a vector of its own values, or drawn here from a smoothed population,
// one at a time, with R's uniform and normal generators in the order the R
// generator of that population draws them (all uniforms of a resample, then
// all its normals), so the same seed gives the same resamples without
// holding B of them at once.  Each resample's covering set and threshold
// are found as exact_thresholds_*_cpp find them on the resamples they draw
// (with `keep`, only the smallest exactly, as there, and `descent_step`
// as there), so the same resamples give the same sets.  Thin glue over
// pelmark/exact_calibration.h.
#include "checks.h"
#include "exact_glue.h"

#include <pelmark/exact_calibration.h>
#include <pelmark/radix_sort.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace Rcpp;
using namespace pelmark;

namespace {

// The support of n values of a resample's own: their sorted distinct
// values (into `values`) with multiplicities (prefix sums into `cw`).
exact::Support compressed(const double* x, int n, std::vector<double>* values,
                          std::vector<double>* cw) {
  exact::compress(x, nullptr, n, values, cw);
  exact::Support s;
  s.v = values->data();
  s.cw = cw->data();
  s.m = static_cast<int>(values->size());
  return s;
}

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
    return compressed(x.begin(), static_cast<int>(x.size()), &values_, &cw_);
  }

 private:
  std::vector<double> values_, cw_;
};

// A smoothed resample of the population element shift + (z_I - shift +
// h e) * shrink, I uniform on the elements and e standard normal: n
// uniforms, then n normals, from R's generators.
class SmoothedResample {
 public:
  SmoothedResample(const NumericVector& z, double shift, double bandwidth,
                   double shrink)
      : z_(z.begin(), z.end()), shift_(shift), h_(bandwidth),
        shrink_(shrink), u_(z.size()), x_(z.size()) {}

  exact::Support draw() {
    const int n = static_cast<int>(z_.size());
    const double dn = static_cast<double>(n);
    for (int i = 0; i < n; ++i) u_[i] = unif_rand();
    for (int i = 0; i < n; ++i) {
      int j = static_cast<int>(std::floor(dn * u_[i]));
      if (j > n - 1) j = n - 1;
      x_[i] = shift_ + (z_[j] - shift_ + h_ * norm_rand()) * shrink_;
    }
    // sorted here by their bits (pelmark/radix_sort.h), so that compress()
    // finds them sorted
    exact::radix_sort(x_.data(), n, &keys_, &spare_);
    return compressed(x_.data(), n, &values_, &cw_);
  }

 private:
  std::vector<double> z_;
  double shift_, h_, shrink_;
  std::vector<double> u_, x_, values_, cw_;
  std::vector<std::uint64_t> keys_, spare_;
};

// Covering set and threshold of B resamples, next_resample(b) giving
// resample b, then the calibrated eta, with the same search and the same
// result as the threshold routines.
template <class Score, class Next>
List thresholds_of(Score& score, Next next_resample, int B, double conf,
                   const exact::Grid& grid, bool scan, double lower,
                   double upper, int keep) {
  InterruptTick tick;
  exact::CoveringSets sets;
  std::vector<double> eta_b(B, 0.0);
  std::vector<std::pair<double, double>> one;
  int irregular = 0;
  exact::ThresholdFinder finder;
  exact::SmallestThresholds select(keep);
  std::vector<int> bound(B, 0);
  for (int b = 0; b < B; ++b) {
    exact::Support s = next_resample(b);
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

// The score of `model` (checked against its levels, target and reference),
// passed to run(score).
template <class Run>
List with_score(const std::string& model, const NumericVector& tau,
                double conf, const NumericVector& target,
                const NumericVector& reference, int side, Run run) {
  if (side != 0 && model != "quantile")
    stop("`side` other than 0 needs model \"quantile\"");
  if (model == "quantile") {
    if (tau.size() != 1) stop("`tau` must be one level for model \"quantile\"");
    if (target.size() != 1 || !R_FINITE(target[0]))
      stop("`target` must be a finite number for model \"quantile\"");
    exact::QuantileScore score(tau[0], conf, target[0],
                               static_cast<exact::Side>(side));
    return run(score);
  }
  if (tau.size() != 2) stop("`tau` must be two levels for model \"%s\"",
                            model.c_str());
  if (model == "pair") {
    if (target.size() != 2 || !R_FINITE(target[0]) || !R_FINITE(target[1]))
      stop("`target` must be two finite numbers (lower, upper)");
    exact::PairScore score(tau[0], tau[1], conf, target[0], target[1]);
    return run(score);
  }
  if (model == "tolerance") {
    if (reference.size() == 0)
      stop("`reference` must hold the population's values for model "
           "\"tolerance\"");
    check_finite_values(reference.begin(), reference.size(), "reference");
    std::vector<double> ref(reference.begin(), reference.end());
    std::sort(ref.begin(), ref.end());
    exact::ContentScore score(tau[0], tau[1], conf, ref);
    return run(score);
  }
  stop("`model` must be \"quantile\", \"pair\" or \"tolerance\", not \"%s\"",
       model.c_str());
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
                                int keep = 0, double descent_step = 0.0) {
  check_exact_unit(conf, "conf");
  check_exact_levels(tau);
  check_exact_side(side);
  const exact::Grid grid = make_grid(eta_range, grid_step, descent_step);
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
  GivenResample holder;
  return with_score(model, tau, conf, target, reference, side,
                    [&](auto& score) {
                      return thresholds_of(
                          score,
                          [&](int b) {
                            const NumericVector r = resamples[b];
                            return vals.empty()
                                       ? holder.from_values(r, b)
                                       : holder.from_counts(vals, r, b);
                          },
                          static_cast<int>(resamples.size()), conf, grid,
                          scan, lower, upper, keep);
                    });
}

// [[Rcpp::export]]
List exact_thresholds_smoothed_cpp(NumericVector z, double shift,
                                   double bandwidth, double shrink, int B,
                                   std::string model, NumericVector tau,
                                   double conf, NumericVector target,
                                   NumericVector reference,
                                   NumericVector eta_range, double grid_step,
                                   bool scan, int side = 0, int keep = 0,
                                   double descent_step = 0.0) {
  check_exact_unit(conf, "conf");
  check_exact_levels(tau);
  check_exact_side(side);
  check_positive_count(B, "B");
  check_resample_count(B);
  const exact::Grid grid = make_grid(eta_range, grid_step, descent_step);
  if (z.size() == 0) stop("`z` must hold at least one value");
  check_finite_values(z.begin(), z.size(), "z");
  if (!R_FINITE(shift) || !R_FINITE(bandwidth) || !(bandwidth >= 0.0) ||
      !R_FINITE(shrink) || !(shrink > 0.0))
    stop("`shift` must be finite, `bandwidth` finite and >= 0, `shrink` "
         "finite and > 0");
  SmoothedResample source(z, shift, bandwidth, shrink);
  return with_score(model, tau, conf, target, reference, side,
                    [&](auto& score) {
                      return thresholds_of(
                          score, [&](int) { return source.draw(); }, B, conf,
                          grid, scan, exact::neg_inf(), exact::pos_inf(),
                          keep);
                    });
}
