// Registered routines of the pair model (whose routine names say "joint
// quantile"): the same joint posterior and
// sampler as the content model; the interval from the draws covers when it
// contains a reference pair of quantiles, which the calibration takes from a
// pilot run.
#include <Rcpp.h>

#include <algorithm>

#include "calibration.h"
#include "chain_input.h"
#include "checks.h"
#include "coverage.h"
#include "metropolis_sampler.h"
#include "r_calls.h"

using namespace Rcpp;
using namespace pelmark;

// [[Rcpp::export]]
NumericMatrix sample_joint_quantile_cpp(NumericVector x, double tau_lower,
                                        double tau_upper, double eta,
                                        int n_samples, int burn_in,
                                        double proposal_sd) {
  return sample_joint_posterior(x, tau_lower, tau_upper, eta, n_samples,
                                burn_in, proposal_sd);
}

// theta_hat is the reference pair (lower, upper).
// [[Rcpp::export]]
double bootstrap_coverage_quantile_cpp(double tau_lower, double tau_upper,
                                       double alpha, int B, double eta,
                                       NumericVector theta_hat,
                                       NumericMatrix boot_mat, int n_samples,
                                       int burn_in, double proposal_sd) {
  ChainInput input;
  Function interval = lookup_interval();
  check_not_na(B, "B");
  check_joint_chain_args(n_samples, burn_in);
  check_reference_pair(theta_hat.size());
  check_finite_columns(boot_mat, std::min(std::max(B, 0), boot_mat.ncol()));
  return pair_coverage(tau_lower, tau_upper, alpha, B, eta, theta_hat[0],
                       theta_hat[1], boot_mat, n_samples, burn_in, proposal_sd,
                       interval, input);
}

// [[Rcpp::export]]
List calibrate_eta_joint_quantile_cpp(NumericVector x, double tau_lower,
                                      double tau_upper, double alpha,
                                      double eta_init, int B, int max_iter,
                                      double tol, double gain, double decay,
                                      double proposal_sd, int n_samples,
                                      int burn_in, bool verbose) {
  const Calibration run = calibrate_pair(
      x, tau_lower, tau_upper, alpha, eta_init, B, max_iter, tol, gain, decay,
      proposal_sd, n_samples, burn_in, verbose, false);
  return List::create(Named("final_eta") = run.path.final_eta,
                      Named("final_coverage") = run.path.final_coverage,
                      Named("eta_history") = eta_history(run),
                      Named("theta_hat_vec") = reference_pair(run));
}
