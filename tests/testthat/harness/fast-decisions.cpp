// Decision-level harness for the fast check-loss evaluation: compiled by the
// tests with Rcpp::sourceCpp against the installed headers.
// [[Rcpp::depends(pelmark)]]
#include <Rcpp.h>
#include <pelmark/fast_loss.h>

using namespace Rcpp;
using namespace pelmark;

// For each point: the evaluator's value, its error bound, whether it is the
// index-order value, and the index-order value itself.
// [[Rcpp::export]]
NumericMatrix harness_quantile(NumericVector x, NumericVector t, double tau,
                               double eta, int min_length) {
  fast::SortedData d;
  fast::prepare(d, x.begin(), x.size(), min_length);
  fast::QuantileModel model(&d, x.begin(), x.size(), tau, eta);
  NumericMatrix out(t.size(), 4);
  int hint = x.size() / 2;
  for (R_xlen_t i = 0; i < t.size(); ++i) {
    fast::Value v = model.eval(t[i], hint);
    hint = v.pos;
    out(i, 0) = v.v;
    out(i, 1) = v.err;
    out(i, 2) = v.exact ? 1.0 : 0.0;
    out(i, 3) = model.exact(t[i]);
  }
  return out;
}

// The same for the joint log posterior at (q_lower, log_gap).
// [[Rcpp::export]]
NumericMatrix harness_joint(NumericVector x, NumericVector q_lower,
                            NumericVector log_gap, double tau_lower,
                            double tau_upper, double eta, int min_length) {
  fast::SortedData d;
  fast::prepare(d, x.begin(), x.size(), min_length);
  fast::JointModel model(&d, x.begin(), x.size(), tau_lower, tau_upper, eta);
  NumericMatrix out(q_lower.size(), 4);
  for (R_xlen_t i = 0; i < q_lower.size(); ++i) {
    const double q_upper = std::exp(log_gap[i]) + q_lower[i];
    fast::Value v = model.eval(q_lower[i], log_gap[i], q_upper, i % (x.size() + 1),
                               x.size() - i % (x.size() + 1));
    out(i, 0) = v.v;
    out(i, 1) = v.err;
    out(i, 2) = v.exact ? 1.0 : 0.0;
    out(i, 3) = model.exact(q_lower[i], log_gap[i]);
  }
  return out;
}

// Slice decisions: the level f(q0) - E[i] carried from a fast f(q0), against
// f(t[i]).  Columns: the certain order (1, -1, or 0 when the margin does not
// decide) and the order of the index-order values (1, -1, 0 for a tie).
// [[Rcpp::export]]
IntegerMatrix harness_slice_order(NumericVector x, double q0, NumericVector t,
                                  NumericVector E, double tau, double eta,
                                  int min_length) {
  fast::SortedData d;
  fast::prepare(d, x.begin(), x.size(), min_length);
  fast::QuantileModel model(&d, x.begin(), x.size(), tau, eta);
  const fast::Value f0 = model.eval(q0, x.size() / 2);
  const double f0_exact = model.exact(q0);
  IntegerMatrix out(t.size(), 2);
  for (R_xlen_t i = 0; i < t.size(); ++i) {
    const double level = f0.v - E[i];
    const double level_err = f0.exact ? 0.0 : fast::carry_err(f0.err, level);
    const fast::Value ft = model.eval(t[i], f0.pos);
    out(i, 0) = (ft.exact && f0.exact)
                    ? 0
                    : fast::certain_order(ft.v, ft.err, level, level_err);
    const double a = model.exact(t[i]);
    const double b = f0_exact - E[i];
    out(i, 1) = (a > b) - (a < b);
  }
  return out;
}

// Metropolis decisions: log_u[i] against lp(proposal i) - lp(current), both
// fast.  Columns as for harness_slice_order, for the order of d and log_u.
// [[Rcpp::export]]
IntegerMatrix harness_metropolis_order(NumericVector x, double q_lower,
                                       double log_gap, NumericVector prop_lower,
                                       NumericVector prop_gap,
                                       NumericVector log_u, double tau_lower,
                                       double tau_upper, double eta,
                                       int min_length) {
  fast::SortedData d;
  fast::prepare(d, x.begin(), x.size(), min_length);
  fast::JointModel model(&d, x.begin(), x.size(), tau_lower, tau_upper, eta);
  const fast::Value lp =
      model.eval(q_lower, log_gap, std::exp(log_gap) + q_lower, 0, x.size());
  const double lp_exact = model.exact(q_lower, log_gap);
  IntegerMatrix out(prop_lower.size(), 2);
  for (R_xlen_t i = 0; i < prop_lower.size(); ++i) {
    const fast::Value lpp =
        model.eval(prop_lower[i], prop_gap[i],
                   std::exp(prop_gap[i]) + prop_lower[i], lp.pos, lp.pos2);
    int o = 0;
    if (!(lpp.exact && lp.exact) && fast::bounded(lpp) && fast::bounded(lp)) {
      const double dd = lpp.v - lp.v;
      o = fast::certain_order(dd, fast::carry_err(lpp.err + lp.err, dd),
                              log_u[i], 0.0);
    }
    out(i, 0) = o;
    const double de = model.exact(prop_lower[i], prop_gap[i]) - lp_exact;
    out(i, 1) = (de > log_u[i]) - (de < log_u[i]);
  }
  return out;
}

// #{x < q} by the branch-free search on the sorted copy: alone, paired (the
// pair searches q and rev(q)) and from a hint.
// [[Rcpp::export]]
IntegerMatrix harness_count_below(NumericVector x, NumericVector q,
                                  IntegerVector hint) {
  fast::SortedData d;
  fast::prepare(d, x.begin(), x.size(), 1);
  const R_xlen_t m = q.size();
  IntegerMatrix out(m, 4);
  for (R_xlen_t i = 0; i < m; ++i) {
    out(i, 0) = fast::count_below(d.s.data(), d.n, q[i]);
    int k1, k2;
    fast::count_below2(d.s.data(), d.n, q[i], q[m - 1 - i], &k1, &k2);
    out(i, 1) = k1;
    out(m - 1 - i, 2) = k2;
    out(i, 3) = fast::count_below_near(d.s.data(), d.n, q[i], hint[i]);
  }
  return out;
}

// The median from the sorted copy, NA when it is left to Rcpp::median.
// [[Rcpp::export]]
double harness_sorted_median(NumericVector x) {
  fast::SortedData d;
  fast::prepare(d, x.begin(), x.size(), 1);
  double m;
  return fast::sorted_median(d, &m) ? m : NA_REAL;
}

// Rcpp::median itself, the reference for the sorted median.
// [[Rcpp::export]]
double harness_rcpp_median(NumericVector x) { return median(x); }

// The sorted copy itself.
// [[Rcpp::export]]
NumericVector harness_sorted(NumericVector x) {
  fast::SortedData d;
  fast::prepare(d, x.begin(), x.size(), 1);
  return NumericVector(d.s.begin(), d.s.end());
}
