// Registered routines of the single-quantile model: the slice sampler of its
// Gibbs posterior, the bootstrap coverage of the equal-tailed credible
// interval, and the calibration of the learning rate.
#include <Rcpp.h>

#include <algorithm>

#include "calibration.h"
#include "chain_input.h"
#include "checks.h"
#include "coverage.h"
#include "r_calls.h"
#include "slice_sampler.h"
#include "unwind.h"

using namespace Rcpp;
using namespace pelmark;

// [[Rcpp::export]]
NumericVector slice_sample_1d_cpp(double q0, NumericVector x, double tau,
                                  double eta, double w, int m, int n_samples,
                                  double lower_bound, double upper_bound) {
  ChainInput input;
  check_nonnegative(n_samples, "n_samples");
  check_not_na(m, "m");
  NumericVector out = new_numeric(n_samples);
  if (n_samples == 0) return out;
  check_step_width(w);
  check_start_in_bounds(q0, lower_bound, upper_bound);
  const int n = length_as_int(x.size(), "`x`");
  check_slice_start(q0, x.begin(), n, tau, eta, "x");
  slice_chain(q0, x.begin(), n, tau, eta, w, m, n_samples, lower_bound,
              upper_bound, out.begin(), input.vector(x.begin(), n));
  return out;
}

// [[Rcpp::export]]
double bootstrap_coverage_cpp(double tau, double alpha, int B, double eta,
                              double theta_hat, NumericMatrix boot_mat,
                              int n_samples, int burn_in, double w, int m) {
  ChainInput input;
  Function quantile = lookup_quantile();
  check_not_na(B, "B");
  check_slice_chain_args(n_samples, burn_in, m, w);
  // Every used column must give its chain a finite start, checked before
  // the first chain draws anything.
  const int used = std::min(std::max(B, 0), boot_mat.ncol());
  check_finite_columns(boot_mat, used);
  if (n_samples + burn_in > 0)
    check_quantile_starts(tau, eta, used, boot_mat, input);
  return quantile_coverage(tau, alpha, B, eta, theta_hat, boot_mat, n_samples,
                           burn_in, w, m, quantile, input);
}

// [[Rcpp::export]]
List calibrate_eta_cpp(NumericVector x, double tau, double alpha,
                       double eta_init, int B, int max_iter, double tol,
                       double gain, double decay, int n_samples, int burn_in,
                       double w, int m, bool verbose) {
  const Calibration run =
      calibrate_quantile(x, tau, alpha, eta_init, B, max_iter, tol, gain, decay,
                         n_samples, burn_in, w, m, verbose, false);
  return List::create(Named("final_eta") = run.path.final_eta,
                      Named("final_coverage") = run.path.final_coverage,
                      Named("eta_history") = eta_history(run));
}
