// The resamples of a calibration, drawn once per call.
#ifndef PELMARK_BOOTSTRAP_MATRIX_H
#define PELMARK_BOOTSTRAP_MATRIX_H

#include <Rcpp.h>

namespace pelmark {

// An n x B matrix whose column b is Rcpp::sample(x, n, true), column 0
// first (n uniform draws per column); n = length of x.
Rcpp::NumericMatrix draw_bootstrap_matrix(const Rcpp::NumericVector& x, int B);

}  // namespace pelmark

#endif
