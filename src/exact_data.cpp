// The data of the exact routines: sorted distinct values with their summed
// weights, after the refusals.
#include "checks.h"
#include "exact_data.h"

namespace pelmark {

ExactData::ExactData(const Rcpp::NumericVector& x,
                     const Rcpp::NumericVector& weights,
                     const Rcpp::Nullable<Rcpp::NumericVector>& bounds) {
  // Runs first because the bounds are read against x, and because its limit on the length makes
  // the later cast of n to int exact.
  check_exact_data(x);
  read_exact_bounds(bounds, x, &lower_, &upper_);
  const R_xlen_t n = x.size();
  if (weights.size() != 0) {
    if (weights.size() != n)
      Rcpp::stop("`weights` must be empty or as long as `x` (%lld), not of "
                 "length %lld",
                 static_cast<long long>(n),
                 static_cast<long long>(weights.size()));
    double total = 0.0;
    for (R_xlen_t i = 0; i < n; ++i) {
      // Written as a negated comparison so that NaN, which fails every ordering test, is refused
      // along with negative weights; infinity needs the second test.
      if (!(weights[i] >= 0.0) || !R_FINITE(weights[i]))
        Rcpp::stop("`weights` must hold finite non-negative numbers, but "
                   "element %lld is %s",
                   static_cast<long long>(i + 1), format_number(weights[i]));
      total += weights[i];
    }
    // Single zero weights are accepted, but weights that are all zero leave no mass and stop here.
    if (!(total > 0.0))
      Rcpp::stop("`weights` must have a positive sum, not %s",
                 format_number(total));
  }
  exact::compress(x.begin(), weights.size() ? weights.begin() : nullptr,
                  static_cast<int>(n), &values_, &cw_);
}

// The result borrows the vectors' storage instead of copying it, so this object must outlive any
// Support taken from it.
exact::Support ExactData::support() const {
  exact::Support s;
  s.v = values_.data();
  s.cw = cw_.data();
  s.m = static_cast<int>(values_.size());
  s.lo = lower_;
  s.hi = upper_;
  return s;
}

}  // namespace pelmark
