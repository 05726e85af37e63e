/*
 * Validates arguments before the chains run and turns bad input into R errors that name the
 * argument and show its value. Small checks for counts, levels and finite data are combined into
 * larger ones for a whole routine, such as check_slice_chain_args and check_trace_args. A second
 * group estimates memory needs from the requested counts and compares them with a user-set limit
 * before anything is allocated. Many conditions are written as a negated comparison, so that a
 * NaN, which compares false, is refused as well.
 */
#include "checks.h"

#include <pelmark/check_loss.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace pelmark {

std::string format_number(double v) {
  // NA must be tested first, because it is itself a NaN and ISNAN is true for it too.
  if (ISNA(v)) return "NA";
  if (ISNAN(v)) return "NaN";
  if (v == R_PosInf) return "Inf";
  if (v == R_NegInf) return "-Inf";
  std::ostringstream os;
  // Fifteen significant digits print 0.1 as 0.1; seventeen would show 0.10000000000000001.
  os << std::setprecision(15) << v;
  return os.str();
}

void fail_negative_length() {
  // The false leaves the call out of the R error, so only the message is shown.
  throw Rcpp::exception("negative length vectors are not allowed", false);
}

int length_as_int(R_xlen_t n, const char* what) {
  if (n > INT_MAX)
    Rcpp::stop("%s has %.0f elements; the compiled routines take at most %d "
               "(long vectors are not supported)",
               what, static_cast<double>(n), INT_MAX);
  return static_cast<int>(n);
}

void refuse_long_vector(SEXP x) {
  // The converted length is thrown away; only the error for an oversized vector matters.
  length_as_int(Rf_xlength(x), "a vector argument");
}

void check_not_na(int value, const char* name) {
  // NA_INTEGER is the smallest int, so an NA not caught here would pass on as a huge negative
  // count.
  if (value == NA_INTEGER)
    Rcpp::stop("`%s` must be a count, not NA", name);
}

void check_nonnegative(int value, const char* name) {
  // Testing NA first keeps the message below from printing it as -2147483648.
  check_not_na(value, name);
  if (value < 0)
    Rcpp::stop("`%s` must be a non-negative count, not %d", name, value);
}

void check_chain_length(int n_samples, int burn_in) {
  // The sum is formed in 64 bits: 2147483647 + 1 gives 2147483648 and is refused, where an int
  // would overflow.
  const long long total = static_cast<long long>(n_samples) + burn_in;
  if (total > INT_MAX)
    Rcpp::stop("`n_samples` + `burn_in` must be at most %d, not %lld",
               INT_MAX, total);
}

void check_step_width(double w) {
  // Zero is accepted; NaN fails the first test and Inf the second.
  if (!(w >= 0) || !R_FINITE(w))
    Rcpp::stop("`w` must be a finite non-negative number, not %s",
               format_number(w));
}

void check_finite_values(const double* x, R_xlen_t n, const char* name) {
  // Stops at the first bad element and reports its position counted from 1, as R does.
  for (R_xlen_t i = 0; i < n; ++i) {
    if (!R_FINITE(x[i]))
      Rcpp::stop("`%s` must not contain missing or infinite values, "
                 "but element %lld is %s",
                 name, static_cast<long long>(i + 1), format_number(x[i]));
  }
}

// Only the first `used` columns are read, so `used` must not exceed the matrix's column count;
// later columns may hold anything.
void check_finite_columns(const Rcpp::NumericMatrix& mat, int used) {
  const R_xlen_t nrow = mat.nrow();
  const double* p = mat.begin();
  for (int j = 0; j < used; ++j) {
    const double* col = p + static_cast<R_xlen_t>(j) * nrow;
    for (R_xlen_t i = 0; i < nrow; ++i) {
      if (!R_FINITE(col[i]))
        Rcpp::stop("`boot_mat` must not contain missing or infinite values "
                   "in its used columns, but row %lld of column %d is %s",
                   static_cast<long long>(i + 1), j + 1,
                   format_number(col[i]));
    }
  }
}

void check_nonempty(R_xlen_t n, const char* name) {
  if (n == 0) Rcpp::stop("`%s` must not be empty", name);
}

void check_calibration_data(const Rcpp::NumericVector& x) {
  check_nonempty(x.size(), "x");
  check_finite_values(x.begin(), x.size(), "x");
}

void check_history_length(int max_iter) {
  // An eta history has max_iter + 1 values: a negative length for -2 and below, none at all for
  // -1, hence two different errors. Zero and above pass.
  if (max_iter < -1) fail_negative_length();
  if (max_iter == -1)
    throw std::range_error("upper value must be greater than lower value");
}

// n_samples is refused only when NA; zero and negative values pass. The NA tests come before the
// length check so that the NA marker never enters its sum.
void check_slice_chain_args(int n_samples, int burn_in, int m, double w) {
  check_not_na(n_samples, "n_samples");
  check_nonnegative(burn_in, "burn_in");
  check_not_na(m, "m");
  check_chain_length(n_samples, burn_in);
  check_step_width(w);
}

void check_joint_chain_args(int n_samples, int burn_in) {
  check_not_na(n_samples, "n_samples");
  check_nonnegative(burn_in, "burn_in");
  check_chain_length(n_samples, burn_in);
}

void check_start_in_bounds(double q0, double lower_bound,
                           double upper_bound) {
  // The bounds themselves are allowed, and a NaN in q0 or in either bound is refused.
  if (!(q0 >= lower_bound && q0 <= upper_bound))
    Rcpp::stop("`q0` must lie in [`lower_bound`, `upper_bound`] = [%s, %s], "
               "not %s",
               format_number(lower_bound), format_number(upper_bound),
               format_number(q0));
}

void check_reference_pair(R_xlen_t length) {
  if (length < 2)
    Rcpp::stop("`theta_hat` must hold the reference pair (lower, upper), "
               "but it has length %d",
               static_cast<int>(length));
}

void check_median_start(double q0, const char* what, int index) {
  // A NaN passes on purpose, since this message is only about overflow; check_slice_start rejects
  // it later with its own text. Averaging 1.7e308 and 1.7e308 through their sum, for instance,
  // gives Inf. An index above 0 numbers the sample in the message, and 0 leaves the number out.
  if (R_FINITE(q0) || ISNAN(q0)) return;
  if (index > 0)
    Rcpp::stop("the median of %s %d is %s: its middle values are too close "
               "to the largest double to be averaged; rescale the data",
               what, index, format_number(q0));
  Rcpp::stop("the median of %s is %s: its middle values are too close to the "
             "largest double to be averaged; rescale the data",
             what, format_number(q0));
}

void check_slice_start(double q0, const double* x, int n, double tau,
                       double eta, const char* data_name) {
  // An empty sample has a flat posterior but no median to start from.
  if (!R_FINITE(q0)) {
    // The data is scanned only after something has failed, so a good start pays nothing for it. A
    // bad element is named first; the general message follows if all values are finite.
    check_finite_values(x, n, data_name);
    Rcpp::stop("the chain's starting point must be finite, not %s",
               format_number(q0));
  }
  const double f0 = quantile_logpost(q0, x, n, tau, eta);
  // True for finite values only, since both infinities and NaN fail the comparison.
  if (std::fabs(f0) <= DBL_MAX) return;
  // The causes are tried in turn: data, tau, eta. The overflow message is reached only when all
  // three are finite.
  check_finite_values(x, n, data_name);
  if (!R_FINITE(tau))
    Rcpp::stop("`tau` must be a finite number, not %s", format_number(tau));
  if (!R_FINITE(eta))
    Rcpp::stop("`eta` must be a finite number, not %s", format_number(eta));
  Rcpp::stop("the log posterior at the chain's starting point is not finite "
             "(%s): the check-loss sum overflows; rescale the data or use a "
             "smaller `eta`",
             format_number(f0));
}

void fail_unbounded_bracket(double lo, double hi) {
  Rcpp::stop("the slice bracket [%s, %s] is not finite: `w` is too large "
             "for this posterior",
             format_number(lo), format_number(hi));
}

// --- the exact routines ------------------------------------------------------

void check_exact_unit(double v, const char* name) {
  // Both ends are excluded, so 0 and 1 are refused along with NaN.
  if (!(v > 0.0 && v < 1.0))
    Rcpp::stop("`%s` must be a number in (0, 1), not %s", name,
               format_number(v));
}

void check_exact_levels(const Rcpp::NumericVector& tau) {
  if (tau.size() != 1 && tau.size() != 2)
    Rcpp::stop("`tau` must hold one level or two increasing levels, "
               "not %d values",
               static_cast<int>(tau.size()));
  // Each level is checked on its own first, so the order test below compares real numbers; equal
  // levels fail it.
  for (R_xlen_t i = 0; i < tau.size(); ++i) check_exact_unit(tau[i], "tau");
  if (tau.size() == 2 && !(tau[0] < tau[1]))
    Rcpp::stop("`tau` must hold two increasing levels, not %s and %s",
               format_number(tau[0]), format_number(tau[1]));
}

void check_exact_eta(double eta, const char* name) {
  if (!(eta > 0.0) || !R_FINITE(eta))
    Rcpp::stop("`%s` must be a finite positive number, not %s", name,
               format_number(eta));
}

void check_margin(int margin, R_xlen_t n_levels) {
  // With a single level the margin is ignored, whatever its value.
  if (n_levels == 2 && margin != 1 && margin != 2)
    Rcpp::stop("`margin` must be 1 (lower) or 2 (upper) for a pair, not %s",
               margin == NA_INTEGER ? std::string("NA")
                                    : std::to_string(margin));
}

void check_exact_data(const Rcpp::NumericVector& x) {
  check_nonempty(x.size(), "x");
  check_finite_values(x.begin(), x.size(), "x");
  // The quotient is 1073741823, or 2^30 - 1, the largest length accepted; twice that, 2147483646,
  // still fits an int.
  if (x.size() > 2147483647 / 2)
    Rcpp::stop("`x` must have fewer than 2^30 values");
}

void check_positive_count(int value, const char* name) {
  check_not_na(value, name);
  if (value < 1) Rcpp::stop("`%s` must be a positive count, not %d", name, value);
}

void read_exact_bounds(const Rcpp::Nullable<Rcpp::NumericVector>& bounds,
                       const Rcpp::NumericVector& x, double* lower_out,
                       double* upper_out) {
  *lower_out = R_NegInf;
  *upper_out = R_PosInf;
  // NULL leaves the infinite bounds set above, meaning no restriction.
  if (bounds.isNull()) return;
  const Rcpp::NumericVector b(bounds.get());
  if (b.size() != 2)
    Rcpp::stop("`bounds` must be NULL or two numbers (lower, upper), not %d "
               "values",
               static_cast<int>(b.size()));
  const double lower = b[0], upper = b[1];
  const R_xlen_t n = x.size();
  // One-sided bounds such as (0, Inf) are accepted, because infinities only have to be in
  // increasing order.
  if (ISNAN(lower) || ISNAN(upper) || !(lower < upper))
    Rcpp::stop("`lower` and `upper` must be two increasing numbers, not %s "
               "and %s",
               format_number(lower), format_number(upper));
  // Values equal to a bound pass. A NaN would pass too, as both comparisons are false, so finite
  // data has to be ensured separately by check_exact_data.
  for (R_xlen_t i = 0; i < n; ++i)
    if (x[i] < lower || x[i] > upper)
      Rcpp::stop("`x` must lie within [`lower`, `upper`] = [%s, %s], but "
                 "element %lld is %s",
                 format_number(lower), format_number(upper),
                 static_cast<long long>(i + 1), format_number(x[i]));
  *lower_out = lower;
  *upper_out = upper;
}

void check_exact_side(int side) {
  if (side != 0 && side != 1 && side != 2)
    Rcpp::stop("`side` must be 0 (two-sided), 1 (upper) or 2 (lower), not %s",
               side == NA_INTEGER ? std::string("NA") : std::to_string(side));
}

void check_eta_grid(const Rcpp::NumericVector& eta_range, double grid_step) {
  // The lower end needs no finiteness test of its own: it is above 0 and below a finite upper end.
  if (eta_range.size() != 2 || !(eta_range[0] > 0.0) ||
      !R_FINITE(eta_range[1]) || !(eta_range[0] < eta_range[1]))
    Rcpp::stop("`eta_range` must be two increasing finite positive numbers");
  if (!(grid_step > 1.0) || !R_FINITE(grid_step))
    Rcpp::stop("`grid_step` must be a finite number above 1, not %s",
               format_number(grid_step));
}

// --- ceilings and the trace routines -----------------------------------------

double memory_limit_bytes() {
  const double fallback = 4294967296.0;  // 4 GiB
  SEXP opt = Rf_GetOption1(Rf_install("pelmark.memory_limit"));
  // R users may give the option as a double or an integer. Anything else, including a longer
  // vector, zero or NA, quietly gives the default.
  if (Rf_isReal(opt) && Rf_xlength(opt) == 1) {
    const double v = REAL(opt)[0];
    if (v > 0 && R_FINITE(v)) return v;
  }
  if (Rf_isInteger(opt) && Rf_xlength(opt) == 1) {
    const int v = INTEGER(opt)[0];
    if (v != NA_INTEGER && v > 0) return v;
  }
  return fallback;
}

std::string format_bytes(double bytes) {
  static const char* units[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};
  int u = 0;
  // Units are decimal and stop at PB. The default limit, 4294967296, is divided three times and
  // prints as 4.29 GB.
  while (bytes >= 1000.0 && u < 5) {
    bytes /= 1000.0;
    ++u;
  }
  std::ostringstream os;
  os << std::setprecision(3) << bytes << " " << units[u];
  return os.str();
}

void check_memory(double bytes, const std::string& what, const char* remedy) {
  const double limit = memory_limit_bytes();
  // A need equal to the limit passes, while a NaN estimate is refused.
  if (!(bytes <= limit))
    Rcpp::stop("%s would need %s of memory, more than the limit of %s "
               "(options(pelmark.memory_limit = <bytes>) sets it); %s",
               what, format_bytes(bytes), format_bytes(limit), remedy);
}

void check_resample_count(int B) {
  // At 64 bytes per resample, the default limit allows B up to 67108864.
  check_memory(64.0 * B, "`B` = " + std::to_string(B) + " resamples",
               "lower `B`");
}

void check_correction_counts(int n_outer, int n_inner) {
  // Starting with 16.0 makes the whole product a double, so it cannot overflow int: 100000 x
  // 100000 resamples come to 1.6e11 bytes, reported as 160 GB.
  check_memory(16.0 * n_outer * static_cast<double>(n_inner),
               "`n_outer` x `n_inner` = " + std::to_string(n_outer) + " x " +
                   std::to_string(n_inner) + " resamples",
               "lower `n_outer` or `n_inner`");
}

void check_draw_count(int n_draws, R_xlen_t n_levels) {
  // Eight bytes per draw and level: a million draws at two levels need 16 MB.
  check_memory(8.0 * static_cast<double>(n_levels) * n_draws,
               "`n_draws` = " + std::to_string(n_draws) + " draws",
               "lower `n_draws`");
}

namespace {

void check_trace_positive(double v, const char* name) {
  if (!(v > 0.0) || !R_FINITE(v))
    Rcpp::stop("`%s` must be a finite positive number, not %s", name,
               format_number(v));
}

}  // namespace

// Stricter than the checks in the calibrations, which for example accept B = 0. Arguments the
// chosen model does not use are not looked at: tau_upper without pair_levels, proposal_sd for a
// slice chain, w and m otherwise.
void check_trace_args(const Rcpp::NumericVector& x, double tau_lower,
                      double tau_upper, bool pair_levels, double alpha,
                      double eta_init, int B, int max_iter, double tol,
                      double gain, double decay, int n_samples, int burn_in,
                      double w, int m, double proposal_sd, bool slice) {
  const int n = length_as_int(x.size(), "`x`");
  if (n < 2)
    Rcpp::stop("`x` must hold at least 2 values, not %d", n);
  check_finite_values(x.begin(), n, "x");
  if (pair_levels) {
    check_exact_unit(tau_lower, "tau_lower");
    check_exact_unit(tau_upper, "tau_upper");
    if (!(tau_lower < tau_upper))
      Rcpp::stop("`tau_lower` must be below `tau_upper`, not %s and %s",
                 format_number(tau_lower), format_number(tau_upper));
  } else {
    // For a single-level model tau_lower carries tau, so the message uses that name.
    check_exact_unit(tau_lower, "tau");
  }
  check_exact_unit(alpha, "alpha");
  check_trace_positive(eta_init, "eta_init");
  check_positive_count(B, "B");
  // max_iter <= 0 is left as the registered routines treat it (no
  // iteration, or their error for -1): it yields eta_init, never a NaN
  check_not_na(max_iter, "max_iter");
  // Zero is refused because the recursion stops early only when eta moves by strictly less than
  // tol, which could then never happen.
  check_trace_positive(tol, "tol");
  check_trace_positive(gain, "gain");
  // A decay of 0 is allowed and keeps the step constant, since gain / (i + 1)^0 is gain.
  if (!(decay >= 0.0) || !R_FINITE(decay))
    Rcpp::stop("`decay` must be a finite non-negative number, not %s",
               format_number(decay));
  check_positive_count(n_samples, "n_samples");
  check_nonnegative(burn_in, "burn_in");
  check_chain_length(n_samples, burn_in);
  if (slice) {
    check_trace_positive(w, "w");
    check_positive_count(m, "m");
  } else {
    check_trace_positive(proposal_sd, "proposal_sd");
  }
  // the resample matrix, n x B doubles, is the largest allocation
  check_memory(8.0 * n * static_cast<double>(B),
               "`B` = " + std::to_string(B) + " resamples of " +
                   std::to_string(n) + " values",
               "lower `B`");
  // Sixteen bytes per step, burn-in included: 10000 samples after 2000 burn-in steps count as 192
  // KB.
  check_memory(16.0 * (static_cast<double>(n_samples) + burn_in),
               "a chain of `n_samples` + `burn_in` = " +
                   format_number(static_cast<double>(n_samples) + burn_in) +
                   " steps",
               "lower `n_samples` or `burn_in`");
}

}  // namespace pelmark
