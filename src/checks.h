// Argument refusals of the registered routines, raised as C++ exceptions
// before the first random number is drawn, and the number formatting their
// messages use.
#ifndef PELMARK_CHECKS_H
#define PELMARK_CHECKS_H

#include <Rcpp.h>

#include <string>

namespace pelmark {

// v as R prints it in messages: NA, NaN, Inf, -Inf, or 15 significant digits.
std::string format_number(double v);

// R's own message for a vector of negative length, raised before anything
// is allocated (an R error inside an allocation would skip the C++ frames).
[[noreturn]] void fail_negative_length();

// The length of a data vector as the int the chains index with.  A vector
// of 2^31 or more elements is refused (`what` names it in the message): the
// chains would see only part of it.
int length_as_int(R_xlen_t n, const char* what);

// The same refusal for a vector argument before its conversion; only its
// length is read, so a compact sequence is not materialised.
void refuse_long_vector(SEXP x);

// A count converted from R is NA (an NA, a NaN or a value outside the int
// range).
void check_not_na(int value, const char* name);
void check_nonnegative(int value, const char* name);
void check_chain_length(int n_samples, int burn_in);
void check_step_width(double w);
void check_finite_values(const double* x, R_xlen_t n, const char* name);
void check_finite_columns(const Rcpp::NumericMatrix& mat, int used);
void check_nonempty(R_xlen_t n, const char* name);

// A calibration's data: not empty, every value finite.
void check_calibration_data(const Rcpp::NumericVector& x);

// The single-quantile and pair calibrations keep the history of eta in a
// vector of max_iter + 1 values: a negative max_iter fails as the creation
// of that vector would (called after the pilot run and the resamples).
void check_history_length(int max_iter);

// The chain settings of the slice sampler (coverage and calibration of the
// single quantile) and of the Metropolis sampler (joint models).
void check_slice_chain_args(int n_samples, int burn_in, int m, double w);
void check_joint_chain_args(int n_samples, int burn_in);

// The slice sampler's start q0 lies in [lower_bound, upper_bound].
void check_start_in_bounds(double q0, double lower_bound, double upper_bound);

// The pair coverage's reference holds two values (lower, upper).
void check_reference_pair(R_xlen_t length);

// A chain starts at the median of its data; for finite data that median is
// infinite only when its two middle values overflow when added.  what and
// index name the data in the message (index 0: no index).
void check_median_start(double q0, const char* what, int index);

// A slice chain whose log posterior at its start is not finite can never
// accept a proposal.  Refuses such a start, naming the first cause found.
void check_slice_start(double q0, const double* x, int n, double tau,
                       double eta, const char* data_name);

// A slice bracket stepped out past the largest double makes every proposal
// NaN, and the shrinkage would never end: `w` is too large.
[[noreturn]] void fail_unbounded_bracket(double lo, double hi);

// The exact routines: a level in (0, 1); one level or two increasing ones;
// a finite positive learning rate; the margin (1 lower, 2 upper) of a pair;
// non-empty finite data of fewer than 2^30 values; a count of at least 1;
// the learning-rate range and step of the threshold search.
void check_exact_unit(double v, const char* name);
void check_exact_levels(const Rcpp::NumericVector& tau);
void check_exact_eta(double eta, const char* name);
void check_margin(int margin, R_xlen_t n_levels);
void check_exact_data(const Rcpp::NumericVector& x);
void check_positive_count(int value, const char* name);
void check_eta_grid(const Rcpp::NumericVector& eta_range, double grid_step);

// Bounds of an exact posterior: NULL (none: -Inf, Inf) or two numbers
// c(lower, upper), not NaN, lower < upper, with every data value within
// [lower, upper].
void read_exact_bounds(const Rcpp::Nullable<Rcpp::NumericVector>& bounds,
                       const Rcpp::NumericVector& x, double* lower,
                       double* upper);

// The side of a one-quantile interval: 0 two-sided, 1 upper bound, 2 lower
// bound.
void check_exact_side(int side);

// Ceilings on the work a caller sizes.  The memory one call may ask for
// at once: R's option "pelmark.memory_limit" (bytes) when it is a single
// positive number, else 4 GiB.  check_memory() refuses, before anything is
// allocated or drawn, work whose estimated memory `bytes` exceeds it; the
// message names the work, the memory it would need, the limit and the
// remedy.
double memory_limit_bytes();
std::string format_bytes(double bytes);
void check_memory(double bytes, const std::string& what,
                  const char* remedy);

// The exact routines' counts: B resamples (their thresholds, bounds and
// covering sets, about 64 bytes each), n_outer x n_inner resamples of the
// level correction (a threshold and a flag each), n_draws draws of one or
// two levels.
void check_resample_count(int B);
void check_correction_counts(int n_outer, int n_inner);
void check_draw_count(int n_draws, R_xlen_t n_levels);

// What the R callers of the trace routines refuse, refused by the routines
// themselves: the data (at least two finite values), the levels, the
// recursion's settings and the chains' counts and tuning; and a resample
// matrix beyond the memory limit.  `slice` picks the slice tuning (`w`,
// `m`) over the Metropolis one (`proposal_sd`).
void check_trace_args(const Rcpp::NumericVector& x, double tau_lower,
                      double tau_upper, bool pair_levels, double alpha,
                      double eta_init, int B, int max_iter, double tol,
                      double gain, double decay, int n_samples, int burn_in,
                      double w, int m, double proposal_sd, bool slice);

}  // namespace pelmark

#endif
