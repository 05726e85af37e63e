// The random-walk Metropolis sampler of the joint posterior of a lower and
// an upper quantile, shared by the content and the pair models.
#ifndef PELMARK_METROPOLIS_SAMPLER_H
#define PELMARK_METROPOLIS_SAMPLER_H

#include <Rcpp.h>
#include <pelmark/fast_loss.h>

#include "chain_input.h"

namespace pelmark {

// Random-walk Metropolis chain of the joint posterior in (q_lower, log_gap),
// started at (start, 0.1); burn_in + n_samples iterations.  Stored rows go to
// out, an n_samples x 2 column-major buffer (q_lower, q_upper).  sorted as
// for slice_chain: null evaluates every log posterior as the index-order sum.
void joint_chain(const double* x, int n, double tau_lower, double tau_upper,
                 double eta, int n_samples, int burn_in, double proposal_sd,
                 double start, double* out, const fast::SortedData* sorted);

// The joint sampler's result: an n_samples x 2 matrix (q_lower, q_upper) of a
// chain on x started at the median of x.
Rcpp::NumericMatrix joint_draws(const Rcpp::NumericVector& x, double tau_lower,
                                double tau_upper, double eta, int n_samples,
                                int burn_in, double proposal_sd,
                                ChainInput& input);

// The joint samplers' routine (content and pair models alike): refuses bad
// chain settings, then draws on the path the option chooses.
Rcpp::NumericMatrix sample_joint_posterior(const Rcpp::NumericVector& x,
                                           double tau_lower, double tau_upper,
                                           double eta, int n_samples,
                                           int burn_in, double proposal_sd);

}  // namespace pelmark

#endif
