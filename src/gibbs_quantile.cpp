// Single-quantile model: the check loss, the Gibbs log posterior of one
// quantile, its slice sampler, the bootstrap coverage of the equal-tailed
// credible interval and the calibration of the learning rate.
#include "common.h"

using namespace Rcpp;
using namespace pelmark;

// S(u; tau), summed in index order from 0.0.
double rho_check_cpp(NumericVector u, double tau) {
  const int n = static_cast<int>(u.size());
  if (n <= 0) return 0.0;
  return check_loss_sum(u.begin(), n, tau);
}

// -eta * S(x - q; tau).
double logpost_q_cpp(double q, NumericVector x, double tau, double eta) {
  return quantile_logpost(q, x.begin(), static_cast<int>(x.size()), tau, eta);
}

namespace {

// A chain starts at the median of its data.  For finite data the median is
// finite unless its two middle values are both beyond half the largest
// double, where their sum overflows: say so, rather than report a start of
// Inf that the caller never passed.
void check_median_start(double q0, const char* what, int index) {
  if (R_FINITE(q0) || ISNAN(q0)) return;
  if (index > 0)
    stop("the median of %s %d is %s: its middle values are too close to the "
         "largest double to be averaged; rescale the data",
         what, index, format_number(q0));
  stop("the median of %s is %s: its middle values are too close to the "
       "largest double to be averaged; rescale the data",
       what, format_number(q0));
}

// Equal-tailed credible-interval coverage over the first B columns of
// boot_mat; the arguments have been checked by the caller.
double quantile_coverage(double tau, double alpha, int B, double eta,
                         double theta_hat, const NumericMatrix& boot_mat,
                         int n_samples, int burn_in, double w, int m,
                         Function& quantile, SortedColumns& sorted) {
  if (B < 0) fail_negative_length();
  NumericVector covered = new_numeric(B);
  const double lower_level = alpha * 0.5;
  const double upper_level = 1.0 - alpha * 0.5;
  const int nrow = boot_mat.nrow();
  const int ncol = boot_mat.ncol();
  NumericVector column;
  if (sorted.plain()) column = NumericVector(nrow);
  std::vector<double> chain;
  for (int i = 0; i < B; ++i) {
    checkUserInterrupt();
    if (i >= ncol)
      throw index_out_of_bounds(
          "Column index is out of bounds: [index=%i; column extent=%i].", i,
          ncol);
    const double* src = boot_mat.begin() + static_cast<R_xlen_t>(i) * nrow;
    const int length = n_samples + burn_in;
    if (sorted.plain()) {
      std::copy(src, src + nrow, column.begin());
      const double q0 = median(column);
      if (length < 0) fail_negative_length();
      chain.resize(length);
      if (length > 0) {
        check_median_start(q0, "resample", i + 1);
        check_slice_start(q0, column.begin(), nrow, tau, eta, "boot_mat");
      }
      slice_chain(q0, column.begin(), nrow, tau, eta, w, m, length, R_NegInf,
                  R_PosInf, chain.data());
    } else {
      // The column is read in place; its sorted copy serves every iteration.
      const fast::SortedData* s = sorted.column(boot_mat, i);
      const double q0 = chain_start_median(src, nrow, s);
      if (length < 0) fail_negative_length();
      chain.resize(length);
      if (length > 0) {
        check_median_start(q0, "resample", i + 1);
        if (slice_start_needs_check(q0, src, nrow, tau, eta, s))
          check_slice_start(q0, src, nrow, tau, eta, "boot_mat");
      }
      slice_chain(q0, src, nrow, tau, eta, w, m, length, R_NegInf, R_PosInf,
                  chain.data(), s);
    }
    if (n_samples < 0) fail_negative_length();
    NumericVector kept = new_numeric(n_samples);
    std::copy(chain.begin() + burn_in, chain.begin() + length, kept.begin());
    NumericVector levels = NumericVector::create(lower_level, upper_level);
    NumericVector limits = quantile(kept, Named("probs") = levels);
    if (limits.size() < 2)
      stop("`quantile` must return two limits (lower, upper), "
           "but it returned %d value(s)",
           static_cast<int>(limits.size()));
    covered[i] = (limits[0] <= theta_hat && theta_hat <= limits[1]) ? 1.0 : 0.0;
  }
  return mean(covered);
}

void check_quantile_chain_args(int n_samples, int burn_in, int m, double w) {
  check_count(n_samples, "n_samples");
  check_nonnegative(burn_in, "burn_in");
  check_count(m, "m");
  check_chain_length(n_samples, burn_in);
  check_step_width(w);
}

}  // namespace

// [[Rcpp::export]]
NumericVector slice_sample_1d_cpp(double q0, NumericVector x, double tau,
                                  double eta, double w, int m, int n_samples,
                                  double lower_bound, double upper_bound) {
  const bool plain = plain_path_forced();
  check_nonnegative(n_samples, "n_samples");
  check_count(m, "m");
  NumericVector out = new_numeric(n_samples);
  if (n_samples == 0) return out;
  check_step_width(w);
  if (!(q0 >= lower_bound && q0 <= upper_bound))
    stop("`q0` must lie in [`lower_bound`, `upper_bound`] = [%s, %s], not %s",
         format_number(lower_bound), format_number(upper_bound),
         format_number(q0));
  const int n = static_cast<int>(x.size());
  check_slice_start(q0, x.begin(), n, tau, eta, "x");
  if (plain) {
    slice_chain(q0, x.begin(), n, tau, eta, w, m, n_samples, lower_bound,
                upper_bound, out.begin());
  } else {
    fast::SortedData sorted;
    fast::prepare(sorted, x.begin(), n);
    slice_chain(q0, x.begin(), n, tau, eta, w, m, n_samples, lower_bound,
                upper_bound, out.begin(), &sorted);
  }
  return out;
}

// [[Rcpp::export]]
double bootstrap_coverage_cpp(double tau, double alpha, int B, double eta,
                              double theta_hat, NumericMatrix boot_mat,
                              int n_samples, int burn_in, double w, int m) {
  SortedColumns sorted(plain_path_forced());
  Function quantile = find_global_function("quantile");
  check_count(B, "B");
  check_quantile_chain_args(n_samples, burn_in, m, w);
  // Every used column must give its chain a finite start, checked before
  // the first chain draws anything.
  const int used = std::min(std::max(B, 0), boot_mat.ncol());
  check_finite_columns(boot_mat, used);
  const int nrow = boot_mat.nrow();
  if (used > 0 && n_samples + burn_in > 0) {
    if (sorted.plain()) {
      NumericVector column(nrow);
      for (int i = 0; i < used; ++i) {
        const double* src =
            boot_mat.begin() + static_cast<R_xlen_t>(i) * nrow;
        std::copy(src, src + nrow, column.begin());
        const double q0 = median(column);
        check_median_start(q0, "column", i + 1);
        check_slice_start(q0, column.begin(), nrow, tau, eta, "boot_mat");
      }
    } else {
      for (int i = 0; i < used; ++i) {
        const double* src =
            boot_mat.begin() + static_cast<R_xlen_t>(i) * nrow;
        const fast::SortedData* s = sorted.column(boot_mat, i);
        const double q0 = chain_start_median(src, nrow, s);
        check_median_start(q0, "column", i + 1);
        if (slice_start_needs_check(q0, src, nrow, tau, eta, s))
          check_slice_start(q0, src, nrow, tau, eta, "boot_mat");
      }
    }
  }
  return quantile_coverage(tau, alpha, B, eta, theta_hat, boot_mat, n_samples,
                           burn_in, w, m, quantile, sorted);
}

// [[Rcpp::export]]
List calibrate_eta_cpp(NumericVector x, double tau, double alpha,
                       double eta_init, int B, int max_iter, double tol,
                       double gain, double decay, int n_samples, int burn_in,
                       double w, int m, bool verbose) {
  SortedColumns sorted(plain_path_forced());
  check_nonempty(x.size(), "x");
  check_finite_values(x.begin(), x.size(), "x");
  check_count(B, "B");
  check_count(max_iter, "max_iter");
  check_quantile_chain_args(n_samples, burn_in, m, w);
  if (max_iter >= 1 && B >= 1 && !R_FINITE(eta_init))
    stop("`eta_init` must be a finite number, not %s",
         format_number(eta_init));
  const int n = static_cast<int>(x.size());
  fast::SortedData x_sorted;
  if (!sorted.plain()) fast::prepare(x_sorted, x.begin(), n);
  const double pilot_start =
      sorted.plain() ? median(x) : chain_start_median(x.begin(), n, &x_sorted);
  check_median_start(pilot_start, "`x`", 0);
  check_slice_start(pilot_start, x.begin(), n, tau, 1.0, "x");

  // Pilot chain at eta = 1 fixes the reference value.
  NumericVector pilot(4000);
  slice_chain(pilot_start, x.begin(), n, tau, 1.0, w, m, 4000, R_NegInf,
              R_PosInf, pilot.begin(), sorted.plain() ? nullptr : &x_sorted);
  const double theta_hat = median(pilot);

  if (B < 0) fail_negative_length();
  NumericMatrix boot_mat = draw_resamples(x, B);

  // The history grows by one value per iteration run, so that a large
  // max_iter asks for no memory up front.
  if (max_iter < -1) fail_negative_length();
  if (max_iter == -1)
    throw std::range_error("upper value must be greater than lower value");
  std::vector<double> history(1, eta_init);

  double eta = eta_init;
  double final_eta = eta_init;
  double coverage = 0.0;
  int last = 0;
  if (max_iter > 0) {
    for (int i = 1;; ++i) {
      const double step = sa_step_size(i, gain, decay);
      Function quantile = find_global_function("quantile");
      coverage = quantile_coverage(tau, alpha, B, eta, theta_hat, boot_mat,
                                   n_samples, burn_in, w, m, quantile, sorted);
      if (verbose) print_progress(i, eta, coverage);
      const double e = sa_update(eta, coverage, alpha, step);
      history.push_back(e);
      if (std::fabs(e - eta) < tol) {
        if (verbose) print_converged(i);
        last = i;
        final_eta = e;
        break;
      }
      if (i == max_iter) {
        last = max_iter;
        final_eta = e;
        break;
      }
      eta = e;
    }
  }
  NumericVector eta_history(history.begin(), history.begin() + last + 1);
  return List::create(Named("final_eta") = final_eta,
                      Named("final_coverage") = coverage,
                      Named("eta_history") = eta_history);
}
