// Argument refusals and data preparation shared by the exact routines.
#ifndef PELMARK_EXACT_GLUE_H
#define PELMARK_EXACT_GLUE_H

#include <Rcpp.h>
#include <pelmark/exact_posterior.h>

#include <vector>

namespace pelmark {

void check_exact_unit(double v, const char* name);
void check_exact_levels(const Rcpp::NumericVector& tau);
void check_exact_eta(double eta, const char* name);
void check_margin(int margin, R_xlen_t n_levels);
void check_exact_data(const Rcpp::NumericVector& x);

// Sorted distinct values of the data with their summed weights (weights of
// length 0: every value weight 1), after the refusals.
class ExactData {
 public:
  ExactData(const Rcpp::NumericVector& x, const Rcpp::NumericVector& weights);
  exact::Support support() const;

 private:
  std::vector<double> values_, cw_;
};

}  // namespace pelmark

#endif
