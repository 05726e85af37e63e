// A check of the covering decisions one quantile's score settles from a
// window grown only as far as they need (QuantileScore::sure_cover()): at
// each eta, whether it settled the decision and how, beside covers() on the
// full build.  Not used by the calibrations.
#include "checks.h"
#include "exact_data.h"
#include "exact_glue.h"

#include <pelmark/exact_calibration.h>

using namespace Rcpp;
using namespace pelmark;

// [[Rcpp::export]]
DataFrame exact_sure_cover_check_cpp(NumericVector x, NumericVector weights,
                                     double tau, double conf, double theta,
                                     NumericVector eta, int side,
                                     Nullable<NumericVector> bounds =
                                         R_NilValue) {
  ExactData data(x, weights, bounds);
  check_exact_unit(tau, "tau");
  check_exact_unit(conf, "conf");
  if (side < 0 || side > 2) stop("`side` must be 0, 1 or 2, not %d", side);
  if (!R_FINITE(theta))
    stop("`theta` must be a finite number, not %s", format_number(theta));
  for (R_xlen_t j = 0; j < eta.size(); ++j) check_exact_eta(eta[j], "eta");
  const exact::Support s = data.support();
  exact::QuantileScore score(tau, conf, theta,
                             static_cast<exact::Side>(side));
  return settled_decisions(score, s, eta);
}
