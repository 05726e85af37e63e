// Joint quantile model: the same joint posterior and sampler as the content
// model; the interval from the draws covers when it contains a reference pair
// of quantiles, which the calibration takes from a pilot run.
#include "common.h"

using namespace Rcpp;
using namespace pelmark;

// Joint log posterior of (q_lower, log_gap).
double logpost_joint_quantile(double q_lower, double log_gap, NumericVector x,
                              double tau_lower, double tau_upper, double eta) {
  return joint_logpost(q_lower, log_gap, x.begin(), static_cast<int>(x.size()),
                       tau_lower, tau_upper, eta);
}

namespace {

// Gives the share of the B resamples whose interval contains both reference quantiles: each
// resample scores 1 or 0 through the callback, and the mean is the coverage, so 45 hits among 50
// give 0.9.
double pair_coverage(double tau_lower, double tau_upper, double alpha, int B,
                     double eta, double ref_lower, double ref_upper,
                     const NumericMatrix& boot_mat, int n_samples, int burn_in,
                     double proposal_sd, Function& interval,
                     SortedColumns& sorted) {
  // Comes before the allocation, which takes B as its length.
  if (B < 0) fail_negative_length();
  NumericVector covered = new_numeric(B);
  joint_interval_loop(
      tau_lower, tau_upper, alpha, B, eta, boot_mat, n_samples, burn_in,
      proposal_sd, interval, true, sorted, [&](int b, double lower, double upper) {
        // Both ends are inclusive: for the reference pair (-1, 1), limits (-1, 1.2) score 1 and
        // (-0.9, 1.2) score 0. A NaN limit compares false and so counts as a miss.
        covered[b] = (lower <= ref_lower && upper >= ref_upper) ? 1.0 : 0.0;
      });
  return mean(covered);
}

}  // namespace

// [[Rcpp::export]]
NumericMatrix sample_joint_quantile_cpp(NumericVector x, double tau_lower,
                                        double tau_upper, double eta,
                                        int n_samples, int burn_in,
                                        double proposal_sd) {
  const bool plain = plain_path_forced();
  check_joint_chain_args(n_samples, burn_in);
  return joint_draws(x, tau_lower, tau_upper, eta, n_samples, burn_in,
                     proposal_sd, plain);
}

// [[Rcpp::export]]
double bootstrap_coverage_quantile_cpp(double tau_lower, double tau_upper,
                                       double alpha, int B, double eta,
                                       NumericVector theta_hat,
                                       NumericMatrix boot_mat, int n_samples,
                                       int burn_in, double proposal_sd) {
  SortedColumns sorted(plain_path_forced());
  Function interval = find_interval_function();
  check_count(B, "B");
  check_joint_chain_args(n_samples, burn_in);
  // Only the first two elements are read below, so a longer vector passes and its tail is ignored.
  if (theta_hat.size() < 2)
    stop("`theta_hat` must hold the reference pair (lower, upper), "
         "but it has length %d",
         static_cast<int>(theta_hat.size()));
  // Limits the check to columns that B resamples can use: with 80 columns, B = 50 checks 50 and B
  // = 100 checks 80. The inner max keeps a negative B from becoming a negative column count.
  check_finite_columns(boot_mat, std::min(std::max(B, 0), boot_mat.ncol()));
  return pair_coverage(tau_lower, tau_upper, alpha, B, eta, theta_hat[0],
                       theta_hat[1], boot_mat, n_samples, burn_in, proposal_sd,
                       interval, sorted);
}

// [[Rcpp::export]]
List calibrate_eta_joint_quantile_cpp(NumericVector x, double tau_lower,
                                      double tau_upper, double alpha,
                                      double eta_init, int B, int max_iter,
                                      double tol, double gain, double decay,
                                      double proposal_sd, int n_samples,
                                      int burn_in, bool verbose) {
  SortedColumns sorted(plain_path_forced());
  check_nonempty(x.size(), "x");
  check_finite_values(x.begin(), x.size(), "x");
  check_count(B, "B");
  check_count(max_iter, "max_iter");
  check_joint_chain_args(n_samples, burn_in);

  // Pilot run at eta = 1: the medians of its columns are the reference pair.
  NumericMatrix pilot =
      joint_draws(x, tau_lower, tau_upper, 1.0, 2000, 500, proposal_sd,
                  sorted.plain());
  // The pilot keeps 2000 draws after 500 burn-in steps whatever n_samples and burn_in are; it
  // shares only proposal_sd with the later chains.
  NumericVector pilot_lower = pilot(_, 0);
  NumericVector pilot_upper = pilot(_, 1);
  // Each median is taken over its own column, so the reference pair need not be one of the pilot's
  // draws.
  NumericVector theta_hat_vec =
      NumericVector::create(median(pilot_lower), median(pilot_upper));

  if (B < 0) fail_negative_length();
  // Drawn once and reused at each eta, so that iterations are compared on the same resamples. The
  // pilot's draws come first; swapping the two would change the results for a given seed.
  NumericMatrix boot_mat = draw_resamples(x, B);

  // The history grows by one value per iteration run, so that a large
  // max_iter asks for no memory up front.
  if (max_iter < -1) fail_negative_length();
  // The small values part here: -2 has already failed as a negative length, -1 raises this range
  // error, and 0 skips the loop and returns eta_init with a coverage of 0.
  if (max_iter == -1)
    throw std::range_error("upper value must be greater than lower value");
  // Entry 0 is the starting value, so entry j is the eta that iteration j produced.
  std::vector<double> history(1, eta_init);

  double eta = eta_init;
  double coverage = 0.0;
  int last = 0;
  if (max_iter > 0) {
    // The bound is tested at the foot of the body, so j is not incremented beyond max_iter even
    // when that is the largest int. The enclosing test keeps max_iter = 0 from running a first
    // pass.
    for (int j = 1;; ++j) {
      const double step = sa_step_size(j, gain, decay);
      Function interval = find_interval_function();
      // Measured at the eta held before this iteration's update, so the final_coverage returned
      // belongs to the next-to-last history entry, not to final_eta.
      coverage = pair_coverage(tau_lower, tau_upper, alpha, B, eta,
                               theta_hat_vec[0], theta_hat_vec[1], boot_mat,
                               n_samples, burn_in, proposal_sd, interval, sorted);
      if (verbose) print_progress(j, eta, coverage);
      const double e = sa_update(eta, coverage, alpha, step);
      history.push_back(e);
      // The comparison is strict: with tol = 0.01 a move from 0.800 to 0.795 stops the loop, while
      // tol = 0 runs it to max_iter.
      if (tol > std::fabs(e - eta)) {
        if (verbose) print_converged(j);
        eta = e;
        last = j;
        break;
      }
      eta = e;
      if (j == max_iter) {
        last = max_iter;
        break;
      }
    }
  }
  // Takes the start plus one value per iteration run: stopping at iteration 3 returns four values.
  NumericVector eta_history(history.begin(), history.begin() + last + 1);
  return List::create(Named("final_eta") = eta,
                      Named("final_coverage") = coverage,
                      Named("eta_history") = eta_history,
                      Named("theta_hat_vec") = theta_hat_vec);
}
