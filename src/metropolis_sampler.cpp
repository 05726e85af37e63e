#include "metropolis_sampler.h"

#include <Rcpp.h>
#include <Rmath.h>
#include <pelmark/check_loss.h>

#include <cfloat>
#include <cmath>

#include "checks.h"
#include "interrupt_pacer.h"
#include "unwind.h"

namespace pelmark {

namespace {

// The reference chain: every log posterior is the index-order sum.
void joint_chain_plain(const double* x, int n, double tau_lower,
                       double tau_upper, double eta, int n_samples,
                       int burn_in, double proposal_sd, double start,
                       double* out) {
  double q_lower = start;
  double log_gap = 0.1;
  double lp = joint_logpost(q_lower, log_gap, x, n, tau_lower, tau_upper, eta);
  if (n_samples + burn_in <= 0) return;
  InterruptPacer pacer;
  const long long eval_work = 2LL * n + kStepWork;
  for (int i = -burn_in; i < n_samples; ++i) {
    pacer.spend(eval_work);
    const double prop_lower = Rf_rnorm(q_lower, proposal_sd);
    const double prop_gap = Rf_rnorm(log_gap, proposal_sd);
    const double lp_prop =
        joint_logpost(prop_lower, prop_gap, x, n, tau_lower, tau_upper, eta);
    const double d = lp_prop - lp;
    if (std::fabs(d) <= DBL_MAX) {
      const double u = Rf_runif(0.0, 1.0);
      if (std::log(u) < d) {
        q_lower = prop_lower;
        log_gap = prop_gap;
        lp = lp_prop;
      }
    }
    if (i >= 0) {
      out[i] = q_lower;
      out[static_cast<R_xlen_t>(i) + n_samples] = std::exp(log_gap) + q_lower;
    }
  }
}

// The fast chain.  It draws the same random numbers in the same order and
// reaches every acceptance decision with the same outcome as the reference
// chain: a comparison is decided from the fast sums only when its margin
// exceeds the rounding bound of fast_loss.h, and from the index-order sums
// otherwise.  The index-order value of the current state is computed only
// when a comparison needs it, and then kept for that state.
void joint_chain_fast(const double* x, int n, double tau_lower,
                      double tau_upper, double eta, int n_samples, int burn_in,
                      double proposal_sd, double start, double* out,
                      const fast::SortedData& sorted) {
  const fast::JointModel model(&sorted, x, n, tau_lower, tau_upper, eta);
  double q_lower = start;
  double log_gap = 0.1;
  double q_upper = std::exp(log_gap) + q_lower;
  if (n_samples + burn_in <= 0) return;
  fast::Value lp = model.eval(q_lower, log_gap, q_upper, n / 2, n / 2);
  InterruptPacer pacer;
  const long long exact_work = 2LL * n;
  for (int i = -burn_in; i < n_samples; ++i) {
    pacer.spend(kStepWork);
    const double prop_lower = Rf_rnorm(q_lower, proposal_sd);
    const double prop_gap = Rf_rnorm(log_gap, proposal_sd);
    const double prop_upper = std::exp(prop_gap) + prop_lower;
    fast::Value lp_prop =
        model.eval(prop_lower, prop_gap, prop_upper, lp.pos, lp.pos2);
    if (lp_prop.exact) pacer.spend(exact_work);
    // The index-order values of the proposal and of the current state, in
    // that order, where only fast values are at hand.
    auto make_exact = [&]() {
      if (!lp_prop.exact) {
        pacer.spend(exact_work);
        lp_prop.v = model.exact(prop_lower, prop_gap);
        lp_prop.err = 0.0;
        lp_prop.exact = true;
      }
      if (!lp.exact) {
        pacer.spend(exact_work);
        lp.v = model.exact(q_lower, log_gap);
        lp.err = 0.0;
        lp.exact = true;
      }
    };
    bool accept = false;
    if (!(lp_prop.exact && lp.exact) && fast::bounded(lp_prop) &&
        fast::bounded(lp)) {
      // Both exact values are at most 1e300 in magnitude, so their
      // difference is finite and the uniform is drawn.
      const double u = Rf_runif(0.0, 1.0);
      const double d = lp_prop.v - lp.v;
      const double ed = fast::carry_err(lp_prop.err + lp.err, d);
      // R's uniforms lie strictly inside (0, 1), so log(u) < 0: a move that
      // certainly raises the log posterior is accepted without the log.
      int o = fast::certain_order(d, ed, 0.0, 0.0) > 0 ? 1 : 0;
      double log_u = 0.0;
      if (o == 0) {
        log_u = std::log(u);
        o = fast::certain_order(d, ed, log_u, 0.0);
      }
      if (o != 0) {
        accept = o > 0;
      } else {
        make_exact();
        accept = log_u < lp_prop.v - lp.v;
      }
    } else {
      make_exact();
      const double d = lp_prop.v - lp.v;
      if (std::fabs(d) <= DBL_MAX) {
        const double u = Rf_runif(0.0, 1.0);
        accept = std::log(u) < d;
      }
    }
    // Selects rather than a branch: acceptance is unpredictable, and without
    // a mispredicted branch the next proposal's draws can start early.
    q_lower = accept ? prop_lower : q_lower;
    log_gap = accept ? prop_gap : log_gap;
    q_upper = accept ? prop_upper : q_upper;
    lp.v = accept ? lp_prop.v : lp.v;
    lp.err = accept ? lp_prop.err : lp.err;
    lp.exact = accept ? lp_prop.exact : lp.exact;
    lp.pos = accept ? lp_prop.pos : lp.pos;
    lp.pos2 = accept ? lp_prop.pos2 : lp.pos2;
    if (i >= 0) {
      out[i] = q_lower;
      out[static_cast<R_xlen_t>(i) + n_samples] = q_upper;
    }
  }
}

}  // namespace

void joint_chain(const double* x, int n, double tau_lower, double tau_upper,
                 double eta, int n_samples, int burn_in, double proposal_sd,
                 double start, double* out, const fast::SortedData* sorted) {
  if (sorted == nullptr ||
      !fast::JointModel(sorted, x, n, tau_lower, tau_upper, eta).fast) {
    joint_chain_plain(x, n, tau_lower, tau_upper, eta, n_samples, burn_in,
                      proposal_sd, start, out);
    return;
  }
  joint_chain_fast(x, n, tau_lower, tau_upper, eta, n_samples, burn_in,
                   proposal_sd, start, out, *sorted);
}

Rcpp::NumericMatrix joint_draws(const Rcpp::NumericVector& x, double tau_lower,
                                double tau_upper, double eta, int n_samples,
                                int burn_in, double proposal_sd,
                                ChainInput& input) {
  if (n_samples < 0) fail_negative_length();
  Rcpp::NumericMatrix draws = new_numeric_matrix(n_samples, 2);
  const int n = length_as_int(x.size(), "`x`");
  const fast::SortedData* sorted = input.vector(x.begin(), n);
  const double start = chain_start_median(x.begin(), n, sorted);
  joint_chain(x.begin(), n, tau_lower, tau_upper, eta, n_samples, burn_in,
              proposal_sd, start, draws.begin(), sorted);
  return draws;
}

Rcpp::NumericMatrix sample_joint_posterior(const Rcpp::NumericVector& x,
                                           double tau_lower, double tau_upper,
                                           double eta, int n_samples,
                                           int burn_in, double proposal_sd) {
  ChainInput input;
  check_joint_chain_args(n_samples, burn_in);
  return joint_draws(x, tau_lower, tau_upper, eta, n_samples, burn_in,
                     proposal_sd, input);
}

}  // namespace pelmark
