// The data of the exact routines as the kernels take them.
#ifndef PELMARK_EXACT_DATA_H
#define PELMARK_EXACT_DATA_H

#include <Rcpp.h>
#include <pelmark/exact_posterior.h>

#include <vector>

namespace pelmark {

// Sorted distinct values of the data with their summed weights (weights of
// length 0: every value weight 1) and the bounds of the posterior, after the
// refusals.
class ExactData {
 public:
  ExactData(const Rcpp::NumericVector& x, const Rcpp::NumericVector& weights,
            const Rcpp::Nullable<Rcpp::NumericVector>& bounds);
  exact::Support support() const;

 private:
  std::vector<double> values_, cw_;
  double lower_, upper_;
};

}  // namespace pelmark

#endif
