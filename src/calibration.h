// The learning-rate calibrations of the three models: their pilot runs and
// resamples, and the one Robbins-Monro recursion they share, with the
// per-model differences the registered routines keep.
#ifndef PELMARK_CALIBRATION_H
#define PELMARK_CALIBRATION_H

#include <Rcpp.h>
#include <pelmark/robbins_monro.h>

#include <string>
#include <vector>

namespace pelmark {

// The settings every calibration shares.
struct RecursionSettings {
  double alpha;
  double eta_init;
  int B;
  int max_iter;
  double tol;
  double gain;
  double decay;
  bool verbose;  // print the progress lines as they come
  bool trace;    // keep the histories and the progress lines
};

// One calibration's course.  With `trace` (and for the single-quantile and
// pair models always) path.eta holds the history of eta; with `trace`,
// path.coverage holds the coverage of each iteration and `lines` the
// progress lines, printed or not.
struct Calibration {
  RecursionPath path;
  std::vector<std::string> lines;
  double reference_lower = 0.0;  // pair model: the pilot run's medians
  double reference_upper = 0.0;
};

// The calibration of each model, in the order of the registered routines'
// arguments, with `trace` as above.
Calibration calibrate_quantile(const Rcpp::NumericVector& x, double tau,
                               double alpha, double eta_init, int B,
                               int max_iter, double tol, double gain,
                               double decay, int n_samples, int burn_in,
                               double w, int m, bool verbose, bool trace);

Calibration calibrate_content(const Rcpp::NumericVector& x, double tau_lower,
                              double tau_upper, double alpha, double eta_init,
                              int B, int max_iter, double tol, double gain,
                              double decay, double proposal_sd, int n_samples,
                              int burn_in, bool verbose, bool trace);

Calibration calibrate_pair(const Rcpp::NumericVector& x, double tau_lower,
                           double tau_upper, double alpha, double eta_init,
                           int B, int max_iter, double tol, double gain,
                           double decay, double proposal_sd, int n_samples,
                           int burn_in, bool verbose, bool trace);

// The history of eta, eta_init first.
Rcpp::NumericVector eta_history(const Calibration& run);

// The pair model's reference pair (lower, upper).
Rcpp::NumericVector reference_pair(const Calibration& run);

// The result list of a trace routine: "final_eta", "final_coverage",
// "eta_history", the reference pair "theta_hat_vec" when `with_reference`,
// then "coverage_history", "converged" and "progress".
Rcpp::List trace_result(const Calibration& run, bool with_reference);

}  // namespace pelmark

#endif
