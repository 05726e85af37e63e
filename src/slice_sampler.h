// The slice sampler of the single-quantile posterior.
#ifndef PELMARK_SLICE_SAMPLER_H
#define PELMARK_SLICE_SAMPLER_H

#include <pelmark/fast_loss.h>

namespace pelmark {

// n_draws slice-sampler updates of the single-quantile posterior, from q0,
// written to out[0 .. n_draws - 1].  With sorted data (not null) comparisons
// are decided from the fast sums where their margin is certain; with null
// every log posterior is the index-order sum.  Both give the same draws.
void slice_chain(double q0, const double* x, int n, double tau, double eta,
                 double w, int m, int n_draws, double lower_bound,
                 double upper_bound, double* out,
                 const fast::SortedData* sorted);

// False when the chain's log posterior at q0 is certainly finite, so that
// check_slice_start has nothing to refuse.
bool slice_start_needs_check(double q0, const double* x, int n, double tau,
                             double eta, const fast::SortedData* sorted);

}  // namespace pelmark

#endif
