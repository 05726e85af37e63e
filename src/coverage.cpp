/*
 * Estimates how often an interval built from a bootstrap resample covers its target. For each
 * column of boot_mat a chain starts at the value from chain_start_median, its draws go to an R
 * function that gives back two limits, and the 0 or 1 scores are averaged over the B columns. The
 * single-quantile path runs slice_chain itself, while the content and pair paths share
 * joint_interval_loop and differ in the scoring lambda they pass. The caller's ChainInput is
 * handed through each path as the source of the sorted column.
 */
#include "coverage.h"

#include <algorithm>
#include <vector>

#include "checks.h"
#include "metropolis_sampler.h"
#include "slice_sampler.h"
#include "unwind.h"

namespace pelmark {

namespace {

// Column b of boot_mat, or Rcpp's error for a column past its end.
const double* column_start(const Rcpp::NumericMatrix& boot_mat, int b) {
  const int ncol = boot_mat.ncol();
  // The loops below run to B, not to the number of columns, so this is where a B that is too large
  // stops. With 200 columns and B = 500, columns 0 to 199 are processed first and b = 200 throws.
  if (b >= ncol)
    throw Rcpp::index_out_of_bounds(
        "Column index is out of bounds: [index=%i; column extent=%i].", b,
        ncol);
  // The cast widens the product before it is formed: b = 30000 with 100000 rows gives an offset of
  // 3e9, beyond the range of int.
  return boot_mat.begin() + static_cast<R_xlen_t>(b) * boot_mat.nrow();
}

// The chains of the joint sampler on the first B columns of boot_mat, each
// turned into an interval by compute_two_sided_interval (named arguments
// when named_args, else positional); score(b, limits) is called after each.
template <typename Score>
void joint_interval_loop(double tau_lower, double tau_upper, double alpha,
                         int B, double eta, const Rcpp::NumericMatrix& boot_mat,
                         int n_samples, int burn_in, double proposal_sd,
                         Rcpp::Function& interval, bool named_args,
                         ChainInput& input, Score score) {
  const int nrow = boot_mat.nrow();
  std::vector<double> rows;
  const Rcpp::NumericVector conf_level =
      Rcpp::NumericVector::create(1.0 - alpha);
  for (int b = 0; b < B; ++b) {
    Rcpp::checkUserInterrupt();
    // The column is read in place: boot_mat is not written while the
    // routine runs.
    const double* src = column_start(boot_mat, b);
    const fast::SortedData* sorted = input.column(boot_mat, b);
    const double start = chain_start_median(src, nrow, sorted);
    if (n_samples < 0) fail_negative_length();
    // One buffer holds both margins end to end: lower draws in [0, n_samples), upper draws in
    // [n_samples, 2 * n_samples). Doubling is done in size_t so that a large n_samples does not
    // overflow int, and the sign test above must come first because the cast would turn a negative
    // count into a huge one.
    rows.assign(2 * static_cast<size_t>(n_samples), 0.0);
    joint_chain(src, nrow, tau_lower, tau_upper, eta, n_samples, burn_in,
                proposal_sd, start, rows.data(), sorted);
    Rcpp::NumericVector q_lower = new_numeric(n_samples);
    Rcpp::NumericVector q_upper = new_numeric(n_samples);
    std::copy(rows.begin(), rows.begin() + n_samples, q_lower.begin());
    std::copy(rows.begin() + n_samples, rows.end(), q_upper.begin());
    score(b, call_interval(interval, q_lower, q_upper, conf_level, named_args));
  }
}

}  // namespace

void check_quantile_starts(double tau, double eta, int used,
                           const Rcpp::NumericMatrix& boot_mat,
                           ChainInput& input) {
  const int nrow = boot_mat.nrow();
  for (int i = 0; i < used; ++i) {
    const double* src = column_start(boot_mat, i);
    const fast::SortedData* sorted = input.column(boot_mat, i);
    const double q0 = chain_start_median(src, nrow, sorted);
    check_median_start(q0, "column", i + 1);
    // slice_start_needs_check is the screen, and the full check_slice_start runs only for a start
    // it does not clear.
    if (slice_start_needs_check(q0, src, nrow, tau, eta, sorted))
      check_slice_start(q0, src, nrow, tau, eta, "boot_mat");
  }
}

double quantile_coverage(double tau, double alpha, int B, double eta,
                         double reference, const Rcpp::NumericMatrix& boot_mat,
                         int n_samples, int burn_in, double w, int m,
                         Rcpp::Function& quantile, ChainInput& input) {
  if (B < 0) fail_negative_length();
  Rcpp::NumericVector covered = new_numeric(B);
  // The two tails share alpha equally: alpha = 0.1 asks for the 0.05 and 0.95 quantiles.
  const double lower_level = alpha * 0.5;
  const double upper_level = 1.0 - alpha * 0.5;
  const int nrow = boot_mat.nrow();
  std::vector<double> chain;
  for (int i = 0; i < B; ++i) {
    Rcpp::checkUserInterrupt();
    // The column is read in place; its sorted copy serves every iteration.
    const double* src = column_start(boot_mat, i);
    const fast::SortedData* sorted = input.column(boot_mat, i);
    const double q0 = chain_start_median(src, nrow, sorted);
    const int length = n_samples + burn_in;
    if (length < 0) fail_negative_length();
    chain.resize(length);
    // A chain of length zero uses no start, so an unusable column is refused only when something
    // will be drawn.
    if (length > 0) {
      check_median_start(q0, "resample", i + 1);
      if (slice_start_needs_check(q0, src, nrow, tau, eta, sorted))
        check_slice_start(q0, src, nrow, tau, eta, "boot_mat");
    }
    // The infinite limits leave the quantile unbounded, and length counts the burn-in, so the
    // chain buffer receives those draws too.
    slice_chain(q0, src, nrow, tau, eta, w, m, length, R_NegInf, R_PosInf,
                chain.data(), sorted);
    if (n_samples < 0) fail_negative_length();
    Rcpp::NumericVector kept = new_numeric(n_samples);
    // Drops the burn-in: with burn_in = 200 and n_samples = 1000, entries 200 to 1199 are kept.
    std::copy(chain.begin() + burn_in, chain.begin() + length, kept.begin());
    Rcpp::NumericVector levels =
        Rcpp::NumericVector::create(lower_level, upper_level);
    const Limits limits = call_quantile(quantile, kept, levels);
    // Both ends count as inside. A NaN limit makes a comparison false and scores 0.
    covered[i] =
        (limits.lower <= reference && reference <= limits.upper) ? 1.0 : 0.0;
  }
  return Rcpp::mean(covered);
}

double content_coverage(double tau_lower, double tau_upper, double alpha,
                        int B, double eta, const Rcpp::NumericMatrix& boot_mat,
                        const Rcpp::NumericVector& x_ref, int n_samples,
                        int burn_in, double proposal_sd,
                        Rcpp::Function& interval, ChainInput& input) {
  const double content = tau_upper - tau_lower;
  const R_xlen_t n_ref = x_ref.size();
  const double* ref = x_ref.begin();
  double covered = 0.0;
  joint_interval_loop(
      tau_lower, tau_upper, alpha, B, eta, boot_mat, n_samples, burn_in,
      proposal_sd, interval, false, input, [&](int, const Limits& limits) {
        R_xlen_t count = 0;
        for (R_xlen_t i = 0; i < n_ref; ++i)
          if (limits.lower <= ref[i] && ref[i] <= limits.upper) ++count;
        // With tau levels 0.25 and 0.75 the content is 0.5, so 5 of 10 reference values inside the
        // limits cover and 4 do not. An empty x_ref gives 0 / 0, a NaN that fails the test below.
        const double share =
            static_cast<double>(count) / static_cast<double>(n_ref);
        if (share >= content) covered = covered + 1.0;
      });
  return covered / B;
}

double pair_coverage(double tau_lower, double tau_upper, double alpha, int B,
                     double eta, double reference_lower,
                     double reference_upper,
                     const Rcpp::NumericMatrix& boot_mat, int n_samples,
                     int burn_in, double proposal_sd, Rcpp::Function& interval,
                     ChainInput& input) {
  // A negative B has to be refused before it is used as a vector length.
  if (B < 0) fail_negative_length();
  Rcpp::NumericVector covered = new_numeric(B);
  joint_interval_loop(
      tau_lower, tau_upper, alpha, B, eta, boot_mat, n_samples, burn_in,
      proposal_sd, interval, true, input, [&](int b, const Limits& limits) {
        // Both ends must reach past the pair: for the reference (2, 8), limits (1.5, 8.2) score 1,
        // but (2.5, 9) score 0 although the upper end is wide enough.
        covered[b] = (limits.lower <= reference_lower &&
                      limits.upper >= reference_upper)
                         ? 1.0
                         : 0.0;
      });
  return Rcpp::mean(covered);
}

}  // namespace pelmark
