// Internal routines beside the registered calibrations: each runs exactly
// the calibration of its model (same checks, same draws in the same order,
// same printed lines when verbose) and returns, besides that routine's
// values, the whole course of the recursion: the history of eta, the
// coverage of every iteration, whether it converged, and the progress lines
// whether printed or not.  The package's R functions take the recursion's
// path from these.
//
// Unlike the registered calibrations, which let such values flow through as
// they always have, these routines first refuse whatever their R callers
// refuse (B = 0, a NaN gain, ...), so that a direct call never returns a
// NaN eta, and refuse a resample matrix beyond the memory limit.
#include <Rcpp.h>

#include "calibration.h"
#include "checks.h"

using namespace Rcpp;
using namespace pelmark;

// [[Rcpp::export]]
List calibrate_quantile_trace_cpp(NumericVector x, double tau, double alpha,
                                  double eta_init, int B, int max_iter,
                                  double tol, double gain, double decay,
                                  int n_samples, int burn_in, double w, int m,
                                  bool verbose) {
  check_trace_args(x, tau, tau, false, alpha, eta_init, B, max_iter, tol,
                   gain, decay, n_samples, burn_in, w, m, 0.0, true);
  return trace_result(
      calibrate_quantile(x, tau, alpha, eta_init, B, max_iter, tol, gain,
                         decay, n_samples, burn_in, w, m, verbose, true),
      false);
}

// [[Rcpp::export]]
List calibrate_content_trace_cpp(NumericVector x, double tau_lower,
                                 double tau_upper, double alpha,
                                 double eta_init, int B, int max_iter,
                                 double tol, double gain, double decay,
                                 double proposal_sd, int n_samples,
                                 int burn_in, bool verbose) {
  check_trace_args(x, tau_lower, tau_upper, true, alpha, eta_init, B,
                   max_iter, tol, gain, decay, n_samples, burn_in, 0.0, 1,
                   proposal_sd, false);
  return trace_result(
      calibrate_content(x, tau_lower, tau_upper, alpha, eta_init, B, max_iter,
                        tol, gain, decay, proposal_sd, n_samples, burn_in,
                        verbose, true),
      false);
}

// The reference pair of the pilot run comes back as "theta_hat_vec".
// [[Rcpp::export]]
List calibrate_pair_trace_cpp(NumericVector x, double tau_lower,
                              double tau_upper, double alpha, double eta_init,
                              int B, int max_iter, double tol, double gain,
                              double decay, double proposal_sd, int n_samples,
                              int burn_in, bool verbose) {
  check_trace_args(x, tau_lower, tau_upper, true, alpha, eta_init, B,
                   max_iter, tol, gain, decay, n_samples, burn_in, 0.0, 1,
                   proposal_sd, false);
  return trace_result(
      calibrate_pair(x, tau_lower, tau_upper, alpha, eta_init, B, max_iter,
                     tol, gain, decay, proposal_sd, n_samples, burn_in,
                     verbose, true),
      true);
}
