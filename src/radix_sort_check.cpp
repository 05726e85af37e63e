// A check of the radix sort of the smoothed bootstrap's resamples
// (pelmark/radix_sort.h): `x` sorted by it.  Not used by the calibrations.
#include "checks.h"

#include <pelmark/radix_sort.h>

#include <cstdint>
#include <vector>

using namespace Rcpp;

// [[Rcpp::export]]
NumericVector exact_radix_sort_cpp(NumericVector x) {
  for (R_xlen_t i = 0; i < x.size(); ++i)
    if (ISNAN(x[i])) stop("`x` must not hold NA or NaN");
  NumericVector out = clone(x);
  std::vector<std::uint64_t> keys, spare;
  pelmark::exact::radix_sort(out.begin(), static_cast<int>(out.size()),
                             &keys, &spare);
  return out;
}
