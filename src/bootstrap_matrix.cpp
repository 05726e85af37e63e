/*
 * Draws with-replacement resamples of the data through R's generator into one column-major matrix,
 * pausing between columns for the interrupt pacer.
 */
#include "bootstrap_matrix.h"

#include <algorithm>

#include "checks.h"
#include "interrupt_pacer.h"
#include "unwind.h"

namespace pelmark {

Rcpp::NumericMatrix draw_bootstrap_matrix(const Rcpp::NumericVector& x,
                                          int B) {
  const int n = length_as_int(x.size(), "`x`");
  // The product is taken in long long, so a large n times B cannot wrap to a negative int.
  if (static_cast<long long>(n) * B < 0) fail_negative_length();
  Rcpp::NumericMatrix boot = new_numeric_matrix(n, B);
  double* dest = boot.begin();
  InterruptPacer pacer;
  for (int b = 0; b < B; ++b) {
    Rcpp::NumericVector s = Rcpp::sample(x, n, true);
    std::copy(s.begin(), s.end(), dest + static_cast<R_xlen_t>(b) * n);
    // A large matrix takes seconds to fill.
    pacer.spend(static_cast<long long>(n) * kStepWork);
  }
  return boot;
}

}  // namespace pelmark
