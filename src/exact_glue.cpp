// Refusals of the exact routines, in the message style of the other
// routines: "`arg` must be <rule>, not <value>".
#include "common.h"
#include "exact_glue.h"

namespace pelmark {

// The negated range test also refuses NaN, and both ends are excluded, so 0 and 1 themselves fail.
void check_exact_unit(double v, const char* name) {
  if (!(v > 0.0 && v < 1.0))
    Rcpp::stop("`%s` must be a number in (0, 1), not %s", name,
               format_number(v));
}

void check_exact_levels(const Rcpp::NumericVector& tau) {
  if (tau.size() != 1 && tau.size() != 2)
    Rcpp::stop("`tau` must hold one level or two increasing levels, "
               "not %d values",
               static_cast<int>(tau.size()));
  // Each level is tested alone first, so the order test below never meets a NaN. Equal levels such
  // as 0.5 and 0.5 fail that test because it is strict.
  for (R_xlen_t i = 0; i < tau.size(); ++i) check_exact_unit(tau[i], "tau");
  if (tau.size() == 2 && !(tau[0] < tau[1]))
    Rcpp::stop("`tau` must hold two increasing levels, not %s and %s",
               format_number(tau[0]), format_number(tau[1]));
}

void check_exact_eta(double eta, const char* name) {
  // Infinity passes the first comparison, hence the separate finiteness test.
  if (!(eta > 0.0) || !R_FINITE(eta))
    Rcpp::stop("`%s` must be a finite positive number, not %s", name,
               format_number(eta));
}

void check_margin(int margin, R_xlen_t n_levels) {
  // With a single level there is no margin to choose, so any value is let through, NA included.
  if (n_levels == 2 && margin != 1 && margin != 2)
    Rcpp::stop("`margin` must be 1 (lower) or 2 (upper) for a pair, not %s",
               margin == NA_INTEGER ? std::string("NA")
                                    : std::to_string(margin));
}

void check_exact_data(const Rcpp::NumericVector& x) {
  check_nonempty(x.size(), "x");
  check_finite_values(x.begin(), x.size(), "x");
  // The integer division gives 1073741823, which is 2^30 - 1: that length passes and 2^30 is
  // refused. Twice an accepted length still fits in an int.
  if (x.size() > 2147483647 / 2)
    Rcpp::stop("`x` must have fewer than 2^30 values");
}

ExactData::ExactData(const Rcpp::NumericVector& x,
                     const Rcpp::NumericVector& weights) {
  check_exact_data(x);
  const R_xlen_t n = x.size();
  if (weights.size() != 0) {
    if (weights.size() != n)
      Rcpp::stop("`weights` must be empty or as long as `x` (%lld), not of "
                 "length %lld",
                 static_cast<long long>(n),
                 static_cast<long long>(weights.size()));
    double total = 0.0;
    // Validates and sums in one pass, stopping at the first bad element and reporting its position
    // counted from 1, as R does.
    for (R_xlen_t i = 0; i < n; ++i) {
      if (!(weights[i] >= 0.0) || !R_FINITE(weights[i]))
        Rcpp::stop("`weights` must hold finite non-negative numbers, but "
                   "element %lld is %s",
                   static_cast<long long>(i + 1), format_number(weights[i]));
      total += weights[i];
    }
    if (!(total > 0.0))
      Rcpp::stop("`weights` must have a positive sum, not %s",
                 format_number(total));
  }
  // Empty weights are passed as a null pointer, not as a pointer to an empty array. The length was
  // limited by check_exact_data, so the cast to int loses nothing.
  exact::compress(x.begin(), weights.size() ? weights.begin() : nullptr,
                  static_cast<int>(n), &values_, &cw_);
}

exact::Support ExactData::support() const {
  exact::Support s;
  // These pointers stay valid only while this ExactData exists and its vectors are unchanged.
  s.v = values_.data();
  s.cw = cw_.data();
  s.m = static_cast<int>(values_.size());
  return s;
}

}  // namespace pelmark
