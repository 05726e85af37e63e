// Joint content model: a lower and an upper quantile sampled jointly; the
// tolerance interval from their draws covers when it holds at least the
// content tau_upper - tau_lower of a reference sample.
#include "common.h"

using namespace Rcpp;
using namespace pelmark;

// Joint log posterior of (q_lower, log_gap).
double logpost_joint_content(double q_lower, double log_gap, NumericVector x,
                             double tau_lower, double tau_upper, double eta) {
  return joint_logpost(q_lower, log_gap, x.begin(), static_cast<int>(x.size()),
                       tau_lower, tau_upper, eta);
}

namespace {

// Share of x_ref inside each resample's interval against the content; the
// arguments have been checked by the caller.
double content_coverage(double tau_lower, double tau_upper, double alpha,
                        int B, double eta, const NumericMatrix& boot_mat,
                        const NumericVector& x_ref, int n_samples, int burn_in,
                        double proposal_sd, Function& interval,
                        SortedColumns& sorted) {
  const double content = tau_upper - tau_lower;
  const R_xlen_t n_ref = x_ref.size();
  const double* ref = x_ref.begin();
  double covered = 0.0;
  joint_interval_loop(
      tau_lower, tau_upper, alpha, B, eta, boot_mat, n_samples, burn_in,
      proposal_sd, interval, false, sorted,
      [&](int, double lower, double upper) {
        R_xlen_t count = 0;
        for (R_xlen_t i = 0; i < n_ref; ++i)
          if (lower <= ref[i] && ref[i] <= upper) ++count;
        const double share =
            static_cast<double>(count) / static_cast<double>(n_ref);
        if (share >= content) covered = covered + 1.0;
      });
  return covered / B;
}

}  // namespace

// [[Rcpp::export]]
NumericMatrix sample_joint_cpp(NumericVector x, double tau_lower,
                               double tau_upper, double eta, int n_samples,
                               int burn_in, double proposal_sd) {
  const bool plain = plain_path_forced();
  check_joint_chain_args(n_samples, burn_in);
  return joint_draws(x, tau_lower, tau_upper, eta, n_samples, burn_in,
                     proposal_sd, plain);
}

// [[Rcpp::export]]
double bootstrap_coverage_content_cpp(double tau_lower, double tau_upper,
                                      double alpha, int B, double eta,
                                      NumericMatrix boot_mat,
                                      NumericVector x_ref, int n_samples,
                                      int burn_in, double proposal_sd) {
  SortedColumns sorted(plain_path_forced());
  Function interval = find_interval_function();
  check_nonnegative(B, "B");
  check_joint_chain_args(n_samples, burn_in);
  check_finite_columns(boot_mat, std::min(B, boot_mat.ncol()));
  return content_coverage(tau_lower, tau_upper, alpha, B, eta, boot_mat, x_ref,
                          n_samples, burn_in, proposal_sd, interval, sorted);
}

// [[Rcpp::export]]
List calibrate_eta_joint_content_cpp(NumericVector x, double tau_lower,
                                     double tau_upper, double alpha,
                                     double eta_init, int B, int max_iter,
                                     double tol, double gain, double decay,
                                     double proposal_sd, int n_samples,
                                     int burn_in, bool verbose) {
  SortedColumns sorted(plain_path_forced());
  check_nonempty(x.size(), "x");
  check_finite_values(x.begin(), x.size(), "x");
  check_nonnegative(B, "B");
  check_count(max_iter, "max_iter");
  check_joint_chain_args(n_samples, burn_in);

  NumericMatrix boot_mat = draw_resamples(x, B);
  double eta = eta_init;
  double coverage = 0.0;
  for (int j = 1; j <= max_iter; ++j) {
    Function interval = find_interval_function();
    coverage = content_coverage(tau_lower, tau_upper, alpha, B, eta, boot_mat,
                                x, n_samples, burn_in, proposal_sd, interval,
                                sorted);
    if (verbose) print_progress(j, eta, coverage);
    const double step = sa_step_size(j, gain, decay);
    const double eta_new = sa_update(eta, coverage, alpha, step);
    if (std::fabs(eta_new - eta) < tol) {
      if (verbose) print_converged(j);
      eta = eta_new;
      break;
    }
    eta = eta_new;
    if (j == max_iter) break;
  }
  return List::create(Named("final_eta") = eta,
                      Named("final_coverage") = coverage);
}
