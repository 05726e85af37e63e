// The bootstrap coverage loops of the three models: one chain per resample
// column, its draws turned into an interval by the R callback, and the share
// of resamples whose interval covers.  The arguments have been checked by
// the caller.
#ifndef PELMARK_COVERAGE_H
#define PELMARK_COVERAGE_H

#include <Rcpp.h>

#include "chain_input.h"
#include "r_calls.h"

namespace pelmark {

// Refuses, before any draw, a used column of boot_mat whose chain could not
// start (the checks each chain of quantile_coverage repeats).
void check_quantile_starts(double tau, double eta, int used,
                           const Rcpp::NumericMatrix& boot_mat,
                           ChainInput& input);

// Share of the first B columns of boot_mat whose equal-tailed credible
// interval (R's quantile at alpha / 2 and 1 - alpha / 2 of the kept slice
// draws) holds `reference`.
double quantile_coverage(double tau, double alpha, int B, double eta,
                         double reference, const Rcpp::NumericMatrix& boot_mat,
                         int n_samples, int burn_in, double w, int m,
                         Rcpp::Function& quantile, ChainInput& input);

// Share of the first B columns of boot_mat whose tolerance interval holds at
// least the content tau_upper - tau_lower of x_ref (covered count / B).
double content_coverage(double tau_lower, double tau_upper, double alpha,
                        int B, double eta, const Rcpp::NumericMatrix& boot_mat,
                        const Rcpp::NumericVector& x_ref, int n_samples,
                        int burn_in, double proposal_sd,
                        Rcpp::Function& interval, ChainInput& input);

// Share of the first B columns of boot_mat whose interval holds the
// reference pair: lower <= reference_lower and upper >= reference_upper.
double pair_coverage(double tau_lower, double tau_upper, double alpha, int B,
                     double eta, double reference_lower,
                     double reference_upper,
                     const Rcpp::NumericMatrix& boot_mat, int n_samples,
                     int burn_in, double proposal_sd, Rcpp::Function& interval,
                     ChainInput& input);

}  // namespace pelmark

#endif
