// Shared pieces of the three model families: argument refusals raised before
// any random number is drawn, the chains of the two samplers over raw
// buffers, and the stochastic-approximation step of the calibrations.
#ifndef PELMARK_COMMON_H
#define PELMARK_COMMON_H

#include <Rcpp.h>
#include <Rmath.h>
#include <pelmark/check_loss.h>
#include <pelmark/fast_loss.h>

#include "unwind.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace pelmark {

// Updates between two looks for a pending user interrupt.  The look draws no
// random number, so it does not disturb reproducibility.
const int kInterruptEvery = 256;

std::string format_number(double v);

// --- refusals --------------------------------------------------------------

[[noreturn]] void fail_negative_length();
void check_count(int value, const char* name);
void check_nonnegative(int value, const char* name);
void check_chain_length(int n_samples, int burn_in);
void check_step_width(double w);
void check_finite_values(const double* x, R_xlen_t n, const char* name);
void check_finite_columns(const Rcpp::NumericMatrix& mat, int used);
void check_nonempty(R_xlen_t n, const char* name);
void check_slice_start(double q0, const double* x, int n, double tau,
                       double eta, const char* data_name);

// Lookups of R functions whose failure must unwind through C++ (so that the
// random-number scope closes) and reach the caller as R's own error.
Rcpp::Function find_global_function(const char* name);

// --- evaluation path ------------------------------------------------------

// True when the R option "pelmark.plain" is TRUE: every chain then evaluates
// the index-order sums directly (the reference path).  Each routine reads it
// once, before its first draw; reading it draws nothing.
bool plain_path_forced();

// Sorted copies of the data of one routine call.  The resample columns are
// sorted once per call and reused by every iteration of a calibration (unless
// they would take too much memory; then each chain sorts its own column).
class SortedColumns {
 public:
  explicit SortedColumns(bool plain) : plain_(plain) {}
  bool plain() const { return plain_; }
  // The sorted copy of column b of mat (nrow values); null on the plain path.
  const fast::SortedData* column(const Rcpp::NumericMatrix& mat, int b);

 private:
  bool plain_;
  std::vector<fast::SortedData> cache_;
  std::vector<char> ready_;
  fast::SortedData scratch_;
};

// The chain's starting value Rcpp::median(x) of the n values at x, taken from
// the sorted copy when that gives the same double.
double chain_start_median(const double* x, int n,
                          const fast::SortedData* sorted);

// --- samplers --------------------------------------------------------------

// n_draws slice-sampler updates of the single-quantile posterior, from q0,
// written to out[0 .. n_draws - 1].  With sorted data (not null) comparisons
// are decided from the fast sums where their margin is certain.
void slice_chain(double q0, const double* x, int n, double tau, double eta,
                 double w, int m, int n_draws, double lower_bound,
                 double upper_bound, double* out,
                 const fast::SortedData* sorted = nullptr);

// Random-walk Metropolis chain of the joint posterior in (q_lower, log_gap),
// started at (start, 0.1); burn_in + n_samples iterations.  Stored rows go to
// out, an n_samples x 2 column-major buffer (q_lower, q_upper).  sorted as
// for slice_chain.
void joint_chain(const double* x, int n, double tau_lower, double tau_upper,
                 double eta, int n_samples, int burn_in, double proposal_sd,
                 double start, double* out,
                 const fast::SortedData* sorted = nullptr);

// False when the slice chain's log posterior at q0 is certainly finite, so
// that check_slice_start has nothing to refuse.
bool slice_start_needs_check(double q0, const double* x, int n, double tau,
                             double eta, const fast::SortedData* sorted);

// --- joint models ----------------------------------------------------------

// n_samples NA, burn_in NA or negative, or a chain longer than an int.
void check_joint_chain_args(int n_samples, int burn_in);

// The joint sampler's result: an n_samples x 2 matrix (q_lower, q_upper) of a
// chain started at the median of x.
Rcpp::NumericMatrix joint_draws(const Rcpp::NumericVector& x, double tau_lower,
                                double tau_upper, double eta, int n_samples,
                                int burn_in, double proposal_sd, bool plain);

// compute_two_sided_interval, read from the package namespace's own frame.
Rcpp::Function find_interval_function();

// Chains of the joint sampler on the first B columns of boot_mat, each turned
// into an interval by compute_two_sided_interval (named arguments when
// named_args, else positional); score(b, lower, upper) is called after each.
template <typename Score>
void joint_interval_loop(double tau_lower, double tau_upper, double alpha,
                         int B, double eta, const Rcpp::NumericMatrix& boot_mat,
                         int n_samples, int burn_in, double proposal_sd,
                         Rcpp::Function& interval, bool named_args,
                         SortedColumns& sorted, Score score) {
  const int nrow = boot_mat.nrow();
  const int ncol = boot_mat.ncol();
  Rcpp::NumericVector column;
  if (sorted.plain()) column = Rcpp::NumericVector(nrow);
  std::vector<double> rows;
  const Rcpp::NumericVector conf_level = Rcpp::NumericVector::create(1.0 - alpha);
  for (int b = 0; b < B; ++b) {
    Rcpp::checkUserInterrupt();
    if (b >= ncol)
      throw Rcpp::index_out_of_bounds(
          "Column index is out of bounds: [index=%i; column extent=%i].", b,
          ncol);
    const double* src = boot_mat.begin() + static_cast<R_xlen_t>(b) * nrow;
    if (sorted.plain()) {
      std::copy(src, src + nrow, column.begin());
      if (n_samples < 0) fail_negative_length();
      rows.assign(2 * static_cast<size_t>(n_samples), 0.0);
      joint_chain(column.begin(), nrow, tau_lower, tau_upper, eta, n_samples,
                  burn_in, proposal_sd, Rcpp::median(column), rows.data());
    } else {
      // The column is read in place: boot_mat is not written while the
      // routine runs.
      const fast::SortedData* s = sorted.column(boot_mat, b);
      const double start = chain_start_median(src, nrow, s);
      if (n_samples < 0) fail_negative_length();
      rows.assign(2 * static_cast<size_t>(n_samples), 0.0);
      joint_chain(src, nrow, tau_lower, tau_upper, eta, n_samples, burn_in,
                  proposal_sd, start, rows.data(), s);
    }
    Rcpp::NumericVector q_lower = new_numeric(n_samples);
    Rcpp::NumericVector q_upper = new_numeric(n_samples);
    std::copy(rows.begin(), rows.begin() + n_samples, q_lower.begin());
    std::copy(rows.begin() + n_samples, rows.end(), q_upper.begin());
    Rcpp::List result =
        named_args ? interval(Rcpp::Named("q_lower") = q_lower,
                              Rcpp::Named("q_upper") = q_upper,
                              Rcpp::Named("conf_level") = conf_level)
                   : interval(q_lower, q_upper, conf_level);
    const double lower = Rcpp::as<double>(result["lower"]);
    const double upper = Rcpp::as<double>(result["upper"]);
    score(b, lower, upper);
  }
}

// --- calibration -----------------------------------------------------------

// Step size gain / (i + 1)^decay of iteration i.
inline double sa_step_size(int i, double gain, double decay) {
  return gain / std::pow(i + 1.0, decay);
}

// One Robbins-Monro move towards the target coverage 1 - alpha; a value at or
// below zero becomes 1e-4 (a NaN stays NaN).
inline double sa_update(double eta, double coverage, double alpha,
                        double step) {
  double e = step * (coverage - (1.0 - alpha)) + eta;
  if (e <= 0) e = 0.0001;
  return e;
}

void print_progress(int i, double eta, double coverage);
void print_converged(int i);

// Resample matrix: B columns of Rcpp::sample(x, n, true), column 0 first.
Rcpp::NumericMatrix draw_resamples(const Rcpp::NumericVector& x, int B);

}  // namespace pelmark

#endif
