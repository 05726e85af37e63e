#include "common.h"

#include <iomanip>
#include <sstream>

namespace pelmark {

std::string format_number(double v) {
  if (ISNA(v)) return "NA";
  if (ISNAN(v)) return "NaN";
  if (v == R_PosInf) return "Inf";
  if (v == R_NegInf) return "-Inf";
  std::ostringstream os;
  os << std::setprecision(15) << v;
  return os.str();
}

// --- refusals --------------------------------------------------------------

// R's own message for a vector of negative length, raised as a C++ exception
// before anything is allocated: an R error raised inside an allocation would
// jump over the C++ frames and leave the random-number scope open.
void fail_negative_length() {
  throw Rcpp::exception("negative length vectors are not allowed", false);
}

void check_count(int value, const char* name) {
  if (value == NA_INTEGER)
    Rcpp::stop("`%s` must be a count, not NA", name);
}

void check_nonnegative(int value, const char* name) {
  check_count(value, name);
  if (value < 0)
    Rcpp::stop("`%s` must be a non-negative count, not %d", name, value);
}

void check_chain_length(int n_samples, int burn_in) {
  const long long total = static_cast<long long>(n_samples) + burn_in;
  if (total > INT_MAX)
    Rcpp::stop("`n_samples` + `burn_in` must be at most %d, not %lld",
               INT_MAX, total);
}

void check_step_width(double w) {
  if (!(w >= 0) || !R_FINITE(w))
    Rcpp::stop("`w` must be a finite non-negative number, not %s",
               format_number(w));
}

void check_finite_values(const double* x, R_xlen_t n, const char* name) {
  for (R_xlen_t i = 0; i < n; ++i) {
    if (!R_FINITE(x[i]))
      Rcpp::stop("`%s` must not contain missing or infinite values, "
                 "but element %lld is %s",
                 name, static_cast<long long>(i + 1), format_number(x[i]));
  }
}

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

// A slice chain whose log posterior at its start is not finite can never
// accept a proposal, so its shrinkage loop would run forever.
void check_slice_start(double q0, const double* x, int n, double tau,
                       double eta, const char* data_name) {
  // An empty sample has a flat posterior but no median to start from.
  if (!R_FINITE(q0)) {
    check_finite_values(x, n, data_name);
    Rcpp::stop("the chain's starting point must be finite, not %s",
               format_number(q0));
  }
  const double f0 = quantile_logpost(q0, x, n, tau, eta);
  if (std::fabs(f0) <= DBL_MAX) return;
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

namespace {
SEXP find_fun_callback(void* name) {
  return Rf_findFun(Rf_install(static_cast<const char*>(name)), R_GlobalEnv);
}
}  // namespace

Rcpp::Function find_global_function(const char* name) {
  SEXP fun = Rcpp::unwindProtect(&find_fun_callback,
                                 const_cast<char*>(name));
  return Rcpp::Function(fun);
}

// --- samplers --------------------------------------------------------------

void slice_chain(double q0, const double* x, int n, double tau, double eta,
                 double w, int m, int n_draws, double lower_bound,
                 double upper_bound, double* out) {
  double q = q0;
  for (int i = 0; i < n_draws; ++i) {
    if (i % kInterruptEvery == kInterruptEvery - 1) Rcpp::checkUserInterrupt();
    const double f0 = quantile_logpost(q, x, n, tau, eta);
    const double logy = f0 - Rf_rexp(1.0);
    const double u = Rf_runif(0.0, w);
    double left = q - u;
    double right = (w - u) + q;
    const double v_split = Rf_runif(0.0, 1.0);
    int j = static_cast<int>(std::floor(v_split * static_cast<double>(m)));
    int k = (m - 1) - j;

    // Step out; a bound is tested before the log posterior is evaluated.
    long steps = 0;
    while (j > 0) {
      if (!(left > lower_bound)) break;
      if (!(quantile_logpost(left, x, n, tau, eta) > logy)) break;
      left = left - w;
      --j;
      if (++steps % 65536 == 0) Rcpp::checkUserInterrupt();
    }
    while (k > 0) {
      if (!(right < upper_bound)) break;
      if (!(quantile_logpost(right, x, n, tau, eta) > logy)) break;
      right = right + w;
      --k;
      if (++steps % 65536 == 0) Rcpp::checkUserInterrupt();
    }

    double lo = (lower_bound > left) ? lower_bound : left;
    double hi = (upper_bound < right) ? upper_bound : right;
    // A bracket stepped out past the largest double makes every proposal
    // NaN, and the shrinkage below would never end.
    if (!R_FINITE(hi - lo))
      Rcpp::stop("the slice bracket [%s, %s] is not finite: `w` is too large "
                 "for this posterior",
                 format_number(lo), format_number(hi));

    // Shrink until a proposal lies on the slice.
    double v;
    for (;;) {
      v = Rf_runif(lo, hi);
      const double fv = quantile_logpost(v, x, n, tau, eta);
      if (std::fabs(fv) <= DBL_MAX && fv >= logy) break;
      if (v < q)
        lo = v;
      else
        hi = v;
      if (++steps % 65536 == 0) Rcpp::checkUserInterrupt();
    }
    out[i] = v;
    q = v;
  }
}

void joint_chain(const double* x, int n, double tau_lower, double tau_upper,
                 double eta, int n_samples, int burn_in, double proposal_sd,
                 double start, double* out) {
  double q_lower = start;
  double log_gap = 0.1;
  double lp = joint_logpost(q_lower, log_gap, x, n, tau_lower, tau_upper, eta);
  if (n_samples + burn_in <= 0) return;
  for (int i = -burn_in; i < n_samples; ++i) {
    if ((i + burn_in) % kInterruptEvery == kInterruptEvery - 1)
      Rcpp::checkUserInterrupt();
    const double prop_lower = Rf_rnorm(q_lower, proposal_sd);
    const double prop_gap = Rf_rnorm(log_gap, proposal_sd);
    const double lp_prop =
        joint_logpost(prop_lower, prop_gap, x, n, tau_lower, tau_upper, eta);
    const double d = lp_prop - lp;
    if (std::fabs(d) <= DBL_MAX) {
      const double u = Rf_runif(0.0, 1.0);
      if (std::log(u) < d) {
        q_lower = prop_lower;
        log_gap = prop_gap;
        lp = lp_prop;
      }
    }
    if (i >= 0) {
      out[i] = q_lower;
      out[static_cast<R_xlen_t>(i) + n_samples] = std::exp(log_gap) + q_lower;
    }
  }
}

// --- joint models ----------------------------------------------------------

void check_joint_chain_args(int n_samples, int burn_in) {
  check_count(n_samples, "n_samples");
  check_nonnegative(burn_in, "burn_in");
  check_chain_length(n_samples, burn_in);
}

Rcpp::NumericMatrix joint_draws(const Rcpp::NumericVector& x, double tau_lower,
                                double tau_upper, double eta, int n_samples,
                                int burn_in, double proposal_sd) {
  if (n_samples < 0) fail_negative_length();
  Rcpp::NumericMatrix draws = new_numeric_matrix(n_samples, 2);
  const double start = Rcpp::median(x);
  joint_chain(x.begin(), static_cast<int>(x.size()), tau_lower, tau_upper, eta,
              n_samples, burn_in, proposal_sd, start, draws.begin());
  return draws;
}

Rcpp::Function find_interval_function() {
  Rcpp::Environment ns = Rcpp::Environment::namespace_env("pelmark");
  return Rcpp::Function(ns.get("compute_two_sided_interval"));
}

// --- calibration -----------------------------------------------------------

void print_progress(int i, double eta, double coverage) {
  Rcpp::Rcout << "Iteration " << i << ": eta = " << std::fixed
              << std::setprecision(4) << eta << " | coverage = " << coverage
              << std::endl;
}

void print_converged(int i) {
  Rcpp::Rcout << "Converged early at iteration " << i << std::endl;
}

Rcpp::NumericMatrix draw_resamples(const Rcpp::NumericVector& x, int B) {
  const int n = static_cast<int>(x.size());
  if (static_cast<long long>(n) * B < 0) fail_negative_length();
  Rcpp::NumericMatrix boot = new_numeric_matrix(n, B);
  double* dest = boot.begin();
  for (int b = 0; b < B; ++b) {
    Rcpp::NumericVector s = Rcpp::sample(x, n, true);
    std::copy(s.begin(), s.end(), dest + static_cast<R_xlen_t>(b) * n);
  }
  return boot;
}

}  // namespace pelmark
