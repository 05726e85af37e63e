/*
 * Tunes the learning rate eta of three models with one shared stochastic-approximation loop. Each
 * calibration checks its arguments, fixes a reference (a pilot chain's median, the medians of a
 * pilot's two columns, or the sample itself), draws one resample matrix and passes run_recursion a
 * lambda that measures coverage at the current eta. The same resamples serve every iteration, so
 * only eta changes between calls of the lambda. The order of checks, pilot and resampling decides
 * which error a caller sees first.
 */
#include "calibration.h"

#include "bootstrap_matrix.h"
#include "chain_input.h"
#include "checks.h"
#include "coverage.h"
#include "metropolis_sampler.h"
#include "progress.h"
#include "r_calls.h"
#include "slice_sampler.h"
#include "unwind.h"

namespace pelmark {

namespace {

// The recursion's report: the progress lines, printed when verbose and kept
// when tracing.
class ProgressReport {
 public:
  // The pointer is borrowed: the line list belongs to the caller and must outlive the report. In
  // run_recursion it is run.lines.
  ProgressReport(bool verbose, bool keep, std::vector<std::string>* lines)
      : verbose_(verbose), keep_(keep), lines_(lines) {}
  // The text is formatted only if it will be printed or kept, so a silent run skips that work.
  void iteration(int i, double eta, double coverage) {
    if (verbose_ || keep_) emit(progress_line(i, eta, coverage));
  }
  void converged(int i) {
    if (verbose_ || keep_) emit(converged_line(i));
  }

 private:
  void emit(const std::string& line) {
    if (verbose_) print_line(line);
    if (keep_) lines_->push_back(line);
  }
  bool verbose_;
  bool keep_;
  std::vector<std::string>* lines_;
};

// The recursion on the model's coverage, reported as the settings ask.  It
// looks for a user interrupt at the start of every iteration: without
// resamples an iteration does no other work that would.
template <typename Coverage>
void run_recursion(const RecursionSettings& s, bool keep_history,
                   Calibration& run, Coverage coverage) {
  // Two switches act separately: s.trace keeps the text lines, keep_history the numeric histories.
  // A quantile run without trace therefore has an eta history but no lines.
  ProgressReport report(s.verbose, s.trace, &run.lines);
  run.path = robbins_monro(
      s.eta_init, s.alpha, s.max_iter, s.tol, s.gain, s.decay, keep_history,
      [&](double eta) {
        Rcpp::checkUserInterrupt();
        return coverage(eta);
      },
      report);
}

}  // namespace

// The reference is one number, the median of a pilot chain, and it stays fixed while eta moves.
Calibration calibrate_quantile(const Rcpp::NumericVector& x, double tau,
                               double alpha, double eta_init, int B,
                               int max_iter, double tol, double gain,
                               double decay, int n_samples, int burn_in,
                               double w, int m, bool verbose, bool trace) {
  // The fields are filled by position, so this order must match RecursionSettings; verbose and
  // trace are both bool, and swapping them would still compile.
  const RecursionSettings s = {alpha, eta_init, B,       max_iter, tol,
                               gain,  decay,    verbose, trace};
  // One ChainInput lives through the whole calibration, so sorted resample columns can be reused
  // from one iteration to the next.
  ChainInput input;
  check_calibration_data(x);
  check_not_na(s.B, "B");
  check_not_na(s.max_iter, "max_iter");
  check_slice_chain_args(n_samples, burn_in, m, w);
  // eta_init has to be finite only if an iteration will evaluate a chain with it. With max_iter =
  // 0 it is returned as it came.
  if (s.max_iter >= 1 && s.B >= 1 && !R_FINITE(s.eta_init))
    Rcpp::stop("`eta_init` must be a finite number, not %s",
               format_number(s.eta_init));
  const int n = length_as_int(x.size(), "`x`");
  const fast::SortedData* sorted = input.vector(x.begin(), n);
  const double pilot_start = chain_start_median(x.begin(), n, sorted);
  // x is finite by now, so an infinite median can only come from averaging two huge middle values.
  check_median_start(pilot_start, "`x`", 0);
  check_slice_start(pilot_start, x.begin(), n, tau, 1.0, "x");

  // Pilot chain at eta = 1 fixes the reference value.
  Rcpp::NumericVector pilot = new_numeric(4000);
  // The buffer length must equal the 4000 draws requested, and the median below uses all of them.
  // The infinite bounds leave the chain unrestricted.
  slice_chain(pilot_start, x.begin(), n, tau, 1.0, w, m, 4000, R_NegInf,
              R_PosInf, pilot.begin(), sorted);
  const double reference = Rcpp::median(pilot);

  // B = 0 passes and gives a matrix without columns; a negative B fails only here, after the pilot
  // has run.
  if (s.B < 0) fail_negative_length();
  Rcpp::NumericMatrix boot_mat = draw_bootstrap_matrix(x, s.B);
  check_history_length(s.max_iter);

  Calibration run;
  CallbackFunction quantile(&lookup_quantile);
  // History is kept whatever trace says, because callers read eta_history from this model. The
  // lambda may capture by reference since it is used only until run_recursion returns.
  run_recursion(s, true, run, [&](double eta) {
    return quantile_coverage(tau, s.alpha, s.B, eta, reference, boot_mat,
                             n_samples, burn_in, w, m, quantile.get(), input);
  });
  return run;
}

Calibration calibrate_content(const Rcpp::NumericVector& x, double tau_lower,
                              double tau_upper, double alpha, double eta_init,
                              int B, int max_iter, double tol, double gain,
                              double decay, double proposal_sd, int n_samples,
                              int burn_in, bool verbose, bool trace) {
  const RecursionSettings s = {alpha, eta_init, B,       max_iter, tol,
                               gain,  decay,    verbose, trace};
  ChainInput input;
  check_calibration_data(x);
  // Unlike the other two calibrations, this one refuses a negative B before any other work. A
  // negative max_iter is no error here: the loop runs no iteration and final_eta stays eta_init.
  check_nonnegative(s.B, "B");
  check_not_na(s.max_iter, "max_iter");
  check_joint_chain_args(n_samples, burn_in);

  // No pilot run: the observed sample is the reference population.
  Rcpp::NumericMatrix boot_mat = draw_bootstrap_matrix(x, s.B);

  // Its registered routine returns no history, which the recursion then
  // does not keep.
  Calibration run;
  CallbackFunction interval(&lookup_interval);
  run_recursion(s, s.trace, run, [&](double eta) {
    return content_coverage(tau_lower, tau_upper, s.alpha, s.B, eta, boot_mat,
                            x, n_samples, burn_in, proposal_sd, interval.get(),
                            input);
  });
  return run;
}

Calibration calibrate_pair(const Rcpp::NumericVector& x, double tau_lower,
                           double tau_upper, double alpha, double eta_init,
                           int B, int max_iter, double tol, double gain,
                           double decay, double proposal_sd, int n_samples,
                           int burn_in, bool verbose, bool trace) {
  const RecursionSettings s = {alpha, eta_init, B,       max_iter, tol,
                               gain,  decay,    verbose, trace};
  ChainInput input;
  check_calibration_data(x);
  check_not_na(s.B, "B");
  check_not_na(s.max_iter, "max_iter");
  check_joint_chain_args(n_samples, burn_in);

  // Pilot run at eta = 1: the medians of its columns are the reference pair.
  Calibration run;
  {
    // The inner block drops the pilot matrix and its column copies before the resample matrix,
    // possibly far larger, is allocated.
    Rcpp::NumericMatrix pilot = joint_draws(x, tau_lower, tau_upper, 1.0, 2000,
                                            500, proposal_sd, input);
    Rcpp::NumericVector pilot_lower = pilot(Rcpp::_, 0);
    Rcpp::NumericVector pilot_upper = pilot(Rcpp::_, 1);
    // The medians are stored in run, not in locals, because reference_pair and trace_result read
    // them after the calibration ends.
    run.reference_lower = Rcpp::median(pilot_lower);
    run.reference_upper = Rcpp::median(pilot_upper);
  }

  if (s.B < 0) fail_negative_length();
  Rcpp::NumericMatrix boot_mat = draw_bootstrap_matrix(x, s.B);
  check_history_length(s.max_iter);

  CallbackFunction interval(&lookup_interval);
  run_recursion(s, true, run, [&](double eta) {
    return pair_coverage(tau_lower, tau_upper, s.alpha, s.B, eta,
                         run.reference_lower, run.reference_upper, boot_mat,
                         n_samples, burn_in, proposal_sd, interval.get(),
                         input);
  });
  return run;
}

// Empty for a content calibration run without trace, which keeps no history.
Rcpp::NumericVector eta_history(const Calibration& run) {
  return Rcpp::NumericVector(run.path.eta.begin(), run.path.eta.end());
}

// Only calibrate_pair sets these two values; for the other models both are still 0.
Rcpp::NumericVector reference_pair(const Calibration& run) {
  return Rcpp::NumericVector::create(run.reference_lower, run.reference_upper);
}

Rcpp::List trace_result(const Calibration& run, bool with_reference) {
  using Rcpp::Named;
  // Coverage is one value shorter than the eta history: three iterations give four etas, eta_init
  // included, but three coverages.
  const Rcpp::NumericVector coverage(run.path.coverage.begin(),
                                     run.path.coverage.end());
  if (with_reference)
    return Rcpp::List::create(
        Named("final_eta") = run.path.final_eta,
        Named("final_coverage") = run.path.final_coverage,
        Named("eta_history") = eta_history(run),
        Named("theta_hat_vec") = reference_pair(run),
        Named("coverage_history") = coverage,
        Named("converged") = run.path.converged,
        Named("progress") = Rcpp::wrap(run.lines));
  // Without the reference pair the later elements move up one position, so readers should take
  // them by name.
  return Rcpp::List::create(Named("final_eta") = run.path.final_eta,
                            Named("final_coverage") = run.path.final_coverage,
                            Named("eta_history") = eta_history(run),
                            Named("coverage_history") = coverage,
                            Named("converged") = run.path.converged,
                            Named("progress") = Rcpp::wrap(run.lines));
}

}  // namespace pelmark
