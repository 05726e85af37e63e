// Checks of the covering decisions the content and the pair scores settle
// from their two laws' windows grown only as far as they need
// (sure_cover(), through exact::sure_tail_decision()): at each eta,
// whether it settled the decision and how, beside covers() on the full
// build.  Not used by the calibrations.
#include "checks.h"
#include "exact_data.h"
#include "exact_glue.h"

#include <pelmark/exact_calibration.h>

#include <algorithm>
#include <vector>

using namespace Rcpp;
using namespace pelmark;

// [[Rcpp::export]]
DataFrame exact_sure_content_check_cpp(NumericVector x, NumericVector weights,
                                       double tau_lower, double tau_upper,
                                       double conf, NumericVector reference,
                                       NumericVector eta) {
  ExactData data(x, weights, R_NilValue);
  check_exact_levels(NumericVector::create(tau_lower, tau_upper));
  check_exact_unit(conf, "conf");
  if (reference.size() == 0)
    stop("`reference` must hold at least one value");
  check_finite_values(reference.begin(), reference.size(), "reference");
  for (R_xlen_t j = 0; j < eta.size(); ++j) check_exact_eta(eta[j], "eta");
  std::vector<double> ref(reference.begin(), reference.end());
  std::sort(ref.begin(), ref.end());
  const exact::Support s = data.support();
  exact::ContentScore score(tau_lower, tau_upper, conf, ref);
  return settled_decisions(score, s, eta);
}

// [[Rcpp::export]]
DataFrame exact_sure_pair_check_cpp(NumericVector x, NumericVector weights,
                                    double tau_lower, double tau_upper,
                                    double conf, double ref_lower,
                                    double ref_upper, NumericVector eta) {
  ExactData data(x, weights, R_NilValue);
  check_exact_levels(NumericVector::create(tau_lower, tau_upper));
  check_exact_unit(conf, "conf");
  if (!R_FINITE(ref_lower) || !R_FINITE(ref_upper))
    stop("`ref_lower` and `ref_upper` must be finite numbers");
  for (R_xlen_t j = 0; j < eta.size(); ++j) check_exact_eta(eta[j], "eta");
  const exact::Support s = data.support();
  exact::PairScore score(tau_lower, tau_upper, conf, ref_lower, ref_upper);
  return settled_decisions(score, s, eta);
}
