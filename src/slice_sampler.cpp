#include "slice_sampler.h"

#include <Rcpp.h>
#include <Rmath.h>
#include <pelmark/check_loss.h>

#include <cfloat>
#include <cmath>

#include "checks.h"
#include "interrupt_pacer.h"

namespace pelmark {

namespace {

// The reference chains: every log posterior is the index-order sum.
void slice_chain_plain(double q0, const double* x, int n, double tau,
                       double eta, double w, int m, int n_draws,
                       double lower_bound, double upper_bound, double* out) {
  InterruptPacer pacer;
  const long long eval_work = n + kStepWork;
  double q = q0;
  for (int i = 0; i < n_draws; ++i) {
    pacer.spend(eval_work);
    const double f0 = quantile_logpost(q, x, n, tau, eta);
    const double logy = f0 - Rf_rexp(1.0);
    const double u = Rf_runif(0.0, w);
    double left = q - u;
    double right = (w - u) + q;
    const double v_split = Rf_runif(0.0, 1.0);
    int j = static_cast<int>(std::floor(v_split * static_cast<double>(m)));
    int k = (m - 1) - j;

    // Step out; a bound is tested before the log posterior is evaluated.
    while (j > 0) {
      if (!(left > lower_bound)) break;
      if (!(quantile_logpost(left, x, n, tau, eta) > logy)) break;
      left = left - w;
      --j;
      pacer.spend(eval_work);
    }
    while (k > 0) {
      if (!(right < upper_bound)) break;
      if (!(quantile_logpost(right, x, n, tau, eta) > logy)) break;
      right = right + w;
      --k;
      pacer.spend(eval_work);
    }

    double lo = (lower_bound > left) ? lower_bound : left;
    double hi = (upper_bound < right) ? upper_bound : right;
    // A bracket stepped out past the largest double makes every proposal
    // NaN, and the shrinkage below would never end.
    if (!R_FINITE(hi - lo)) fail_unbounded_bracket(lo, hi);

    // Shrink until a proposal lies on the slice.
    double v;
    for (;;) {
      v = Rf_runif(lo, hi);
      const double fv = quantile_logpost(v, x, n, tau, eta);
      if (std::fabs(fv) <= DBL_MAX && fv >= logy) break;
      if (v < q)
        lo = v;
      else
        hi = v;
      pacer.spend(eval_work);
    }
    out[i] = v;
    q = v;
  }
}

// The fast chains.  They draw the same random numbers in the same order and
// reach every comparison with the same outcome as the reference chains: a
// comparison is decided from the fast sums only when its margin exceeds the
// rounding bound of fast_loss.h, and from the index-order sums otherwise.
// The index-order value of the current state is computed only when a
// comparison needs it, and then kept for that state.

// Slice level f0 - E, exact or fast with an error bound.
struct SliceLevel {
  double v;
  double err;
  bool exact;
};

void slice_chain_fast(double q0, const double* x, int n, double tau,
                      double eta, double w, int m, int n_draws,
                      double lower_bound, double upper_bound, double* out,
                      const fast::SortedData& sorted) {
  const fast::QuantileModel model(&sorted, x, n, tau, eta);
  InterruptPacer pacer;
  const long long exact_work = n;
  double q = q0;
  fast::Value fq = model.eval(q, n / 2);
  double E = 0.0;
  SliceLevel level = {0.0, 0.0, true};

  auto exact_level = [&]() {
    if (level.exact) return;
    if (!fq.exact) {
      pacer.spend(exact_work);
      fq.v = model.exact(q);
      fq.err = 0.0;
      fq.exact = true;
    }
    level.v = fq.v - E;
    level.err = 0.0;
    level.exact = true;
  };
  auto make_exact = [&](fast::Value& f, double t) {
    if (f.exact) return;
    pacer.spend(exact_work);
    f.v = model.exact(t);
    f.err = 0.0;
    f.exact = true;
  };
  // f(t) > logy (stepping out).
  auto above = [&](double t) {
    fast::Value ft = model.eval(t, fq.pos);
    pacer.spend(ft.exact ? exact_work + kStepWork : kStepWork);
    if (!(ft.exact && level.exact) && fast::bounded(ft) &&
        std::fabs(level.v) + level.err <= fast::kMaxValue) {
      const int o = fast::certain_order(ft.v, ft.err, level.v, level.err);
      if (o != 0) return o > 0;
    }
    make_exact(ft, t);
    exact_level();
    return ft.v > level.v;
  };

  for (int i = 0; i < n_draws; ++i) {
    pacer.spend(kStepWork);
    E = Rf_rexp(1.0);
    if (fq.exact) {
      level = {fq.v - E, 0.0, true};
    } else {
      const double l = fq.v - E;
      level = {l, fast::carry_err(fq.err, l), false};
    }
    const double u = Rf_runif(0.0, w);
    double left = q - u;
    double right = (w - u) + q;
    const double v_split = Rf_runif(0.0, 1.0);
    int j = static_cast<int>(std::floor(v_split * static_cast<double>(m)));
    int k = (m - 1) - j;

    while (j > 0) {
      if (!(left > lower_bound)) break;
      if (!above(left)) break;
      left = left - w;
      --j;
    }
    while (k > 0) {
      if (!(right < upper_bound)) break;
      if (!above(right)) break;
      right = right + w;
      --k;
    }

    double lo = (lower_bound > left) ? lower_bound : left;
    double hi = (upper_bound < right) ? upper_bound : right;
    if (!R_FINITE(hi - lo)) fail_unbounded_bracket(lo, hi);

    double v;
    fast::Value fv;
    for (;;) {
      v = Rf_runif(lo, hi);
      fv = model.eval(v, fq.pos);
      pacer.spend(fv.exact ? exact_work + kStepWork : kStepWork);
      // f(v) finite and f(v) >= logy.  A fast value certifies finiteness.
      int o = 0;
      if (!(fv.exact && level.exact) && fast::bounded(fv) &&
          std::fabs(level.v) + level.err <= fast::kMaxValue)
        o = fast::certain_order(fv.v, fv.err, level.v, level.err);
      if (o > 0) break;
      if (o == 0) {
        make_exact(fv, v);
        exact_level();
        if (std::fabs(fv.v) <= DBL_MAX && fv.v >= level.v) break;
      }
      if (v < q)
        lo = v;
      else
        hi = v;
    }
    out[i] = v;
    q = v;
    fq = fv;
  }
}

}  // namespace

void slice_chain(double q0, const double* x, int n, double tau, double eta,
                 double w, int m, int n_draws, double lower_bound,
                 double upper_bound, double* out,
                 const fast::SortedData* sorted) {
  if (sorted == nullptr ||
      !fast::QuantileModel(sorted, x, n, tau, eta).fast) {
    slice_chain_plain(q0, x, n, tau, eta, w, m, n_draws, lower_bound,
                      upper_bound, out);
    return;
  }
  slice_chain_fast(q0, x, n, tau, eta, w, m, n_draws, lower_bound,
                   upper_bound, out, *sorted);
}

bool slice_start_needs_check(double q0, const double* x, int n, double tau,
                             double eta, const fast::SortedData* sorted) {
  if (sorted == nullptr) return true;
  const fast::QuantileModel model(sorted, x, n, tau, eta);
  if (!model.fast) return true;
  return model.eval(q0, n / 2).exact;
}

}  // namespace pelmark
