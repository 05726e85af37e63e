// Registered routines of the joint content model: a lower and an upper
// quantile sampled jointly; the tolerance interval from their draws covers
// when it holds at least the content tau_upper - tau_lower of a reference
// sample.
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
NumericMatrix sample_joint_cpp(NumericVector x, double tau_lower,
                               double tau_upper, double eta, int n_samples,
                               int burn_in, double proposal_sd) {
  // Arguments go on unchanged, with no check at this level.
  return sample_joint_posterior(x, tau_lower, tau_upper, eta, n_samples,
                                burn_in, proposal_sd);
}

// [[Rcpp::export]]
double bootstrap_coverage_content_cpp(double tau_lower, double tau_upper,
                                      double alpha, int B, double eta,
                                      NumericMatrix boot_mat,
                                      NumericVector x_ref, int n_samples,
                                      int burn_in, double proposal_sd) {
  ChainInput input;
  // The R function is looked up before the arguments are checked, so a failed lookup is reported
  // ahead of a bad argument.
  Function interval = lookup_interval();
  // Must precede the column check, which takes the smaller of B and the column count: a negative B
  // would otherwise become a negative number of columns.
  check_nonnegative(B, "B");
  check_joint_chain_args(n_samples, burn_in);
  // Covers only the columns that can be used. With B = 50 and 200 columns the last 150 are not
  // examined; with B = 500 all 200 are, and the coverage loop itself stops at the first column
  // past the end.
  check_finite_columns(boot_mat, std::min(B, boot_mat.ncol()));
  return content_coverage(tau_lower, tau_upper, alpha, B, eta, boot_mat, x_ref,
                          n_samples, burn_in, proposal_sd, interval, input);
}

// [[Rcpp::export]]
List calibrate_eta_joint_content_cpp(NumericVector x, double tau_lower,
                                     double tau_upper, double alpha,
                                     double eta_init, int B, int max_iter,
                                     double tol, double gain, double decay,
                                     double proposal_sd, int n_samples,
                                     int burn_in, bool verbose) {
  // The whole search happens in calibrate_content; this routine only turns its result into an R
  // list.
  const Calibration run = calibrate_content(
      x, tau_lower, tau_upper, alpha, eta_init, B, max_iter, tol, gain, decay,
      proposal_sd, n_samples, burn_in, verbose, false);
  // The list holds just the last learning rate and its coverage, both taken from the same run.
  return List::create(Named("final_eta") = run.path.final_eta,
                      Named("final_coverage") = run.path.final_coverage);
}
