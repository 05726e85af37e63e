// The data sorted once per calibration, and the search of a tied sample's
// lattice on the sorted copy: single passes over the data, where R's sort()
// computes an ordering and then subsets by it, and R's search forms the
// differences and each divisor's ratios as vectors of the sample's length.
#include "checks.h"

#include <pelmark/radix_sort.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace Rcpp;

// `x` (finite) in increasing order, as R's sort() orders it: by the radix
// sort of the values' bits, with the zeros then put back in the data's
// order (the radix sort puts -0 before +0; R's sort keeps equal values in
// the data's order, and -0 equals +0).
// [[Rcpp::export]]
NumericVector exact_sort_cpp(NumericVector x) {
  const R_xlen_t n = x.size();
  if (n > 2147483647) stop("`x` must hold at most 2^31 - 1 values");
  pelmark::check_finite_values(x.begin(), n, "x");
  NumericVector out(x.begin(), x.end());
  std::vector<std::uint64_t> keys, spare;
  pelmark::exact::radix_sort(out.begin(), static_cast<int>(n), &keys,
                             &spare);
  double* lo = std::lower_bound(out.begin(), out.end(), 0.0);
  double* hi = std::upper_bound(lo, out.end(), 0.0);
  if (hi - lo > 1) {
    for (R_xlen_t j = 0; j < n && lo < hi; ++j)
      if (x[j] == 0.0) *lo++ = x[j];
  }
  return out;
}

// The step of the lattice of a tied sample (`sorted`, increasing, finite):
// NA when no two values are equal or no two differ; else the first of the
// smallest nonzero gap divided by 1, 2, ..., max_divisor that every nonzero
// gap is a whole number of, up to `tolerance` times the number (at least
// 1) of steps; NA when none is.
// [[Rcpp::export]]
double lattice_step_cpp(NumericVector sorted, int max_divisor,
                        double tolerance) {
  const R_xlen_t n = sorted.size();
  pelmark::check_finite_values(sorted.begin(), n, "sorted");
  bool tied = false;
  double smallest = R_PosInf;
  for (R_xlen_t i = 1; i < n; ++i) {
    if ((i & 0xFFFFF) == 0) checkUserInterrupt();
    const double d = sorted[i] - sorted[i - 1];
    if (d < 0.0) stop("`sorted` must be in increasing order");
    if (d == 0.0) {
      tied = true;
    } else if (d < smallest) {
      smallest = d;
    }
  }
  if (!tied || !(smallest < R_PosInf)) return NA_REAL;
  for (int k = 1; k <= max_divisor; ++k) {
    const double step = smallest / k;
    bool fits = true;
    for (R_xlen_t i = 1; i < n && fits; ++i) {
      // a look for interrupts every 2^20 values (a few milliseconds)
      if ((i & 0xFFFFF) == 0) checkUserInterrupt();
      const double d = sorted[i] - sorted[i - 1];
      if (d == 0.0) continue;
      const double r = d / step;
      fits = std::fabs(r - std::nearbyint(r)) <= tolerance * std::max(1.0, r);
    }
    if (fits) return step;
  }
  return NA_REAL;
}
