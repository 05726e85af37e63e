// Yardstick for the benchmark: the three calibrations and the three samplers
// written the literal way, where every log-posterior evaluation allocates R
// vectors for its residuals.  It computes the same values as the package and
// draws the same random numbers (the benchmark checks both), and it counts
// the draws of each kind and the R calls, which the random-number floor loop
// (floor_loop below) then repeats without any model work.
//
// Compiled by bench/run.R with Rcpp::sourceCpp.
#include <Rcpp.h>
#include <Rmath.h>

#include <cfloat>
#include <cmath>
#include <vector>

using namespace Rcpp;

namespace {

// Draws and R calls made so far.
struct Counts {
  // Doubles count exactly up to 2^53 and pass to R unchanged. `unif` holds the resampling
  // uniforms, kept apart from the Rf_runif draws in `runif`; `quantile` and `interval` count R
  // calls.
  double rexp = 0, runif = 0, rnorm = 0, unif = 0, quantile = 0, interval = 0;
  double steps = 0;  // sampler updates
};
// Totals run on across calls until ys_reset(), and pilot runs add to them as well.
Counts counts;

// The samplers below must draw through these three wrappers: a direct Rf_ call would give the same
// value but leave the counts, and so the work floor_loop() is asked to repeat, too small.
double c_rexp() { counts.rexp += 1; return Rf_rexp(1.0); }
double c_runif(double a, double b) { counts.runif += 1; return Rf_runif(a, b); }
double c_rnorm(double m, double s) { counts.rnorm += 1; return Rf_rnorm(m, s); }

double rho_check(NumericVector u, double tau) {
  const int n = u.size();
  double s = 0.0;
  // Both branches give a loss of at least 0 for tau in (0, 1): with tau 0.25, a residual of -2
  // costs -2 * -0.75 = 1.5 and one of 2 costs 0.5.
  for (int i = 0; i < n; ++i) s += u[i] * ((u[i] < 0) ? (tau - 1.0) : tau);
  return s;
}

double logpost_q(double q, NumericVector x, double tau, double eta) {
  const int n = x.size();
  NumericVector u(n);
  for (int i = 0; i < n; ++i) u[i] = x[i] - q;
  return (-eta) * rho_check(u, tau);
}

double logpost_joint(double q_lower, double log_gap, NumericVector x,
                     double tau_lower, double tau_upper, double eta) {
  // Since exp() is never negative, the upper quantile cannot fall below the lower one, whatever
  // log_gap the random walk in joint() proposes.
  const double q_upper = std::exp(log_gap) + q_lower;
  const int n = x.size();
  NumericVector r(n), s(n);
  for (int i = 0; i < n; ++i) r[i] = x[i] - q_lower;
  for (int i = 0; i < n; ++i) s[i] = x[i] - q_upper;
  const double L = rho_check(r, tau_lower);
  const double U = rho_check(s, tau_upper);
  return (L + U) * (-eta) + log_gap;
}

// Slice sampler with stepping out and shrinkage. Each update draws one exponential, two uniforms
// and then one uniform per shrinkage try, in that order; reordering them changes the samples a
// given seed produces. q0 must lie within [lb, ub].
NumericVector slice(double q0, NumericVector x, double tau, double eta,
                    double w, int m, int n_samples, double lb, double ub) {
  NumericVector out(n_samples);
  double q = q0;
  for (int i = 0; i < n_samples; ++i) {
    counts.steps += 1;
    const double f0 = logpost_q(q, x, tau, eta);
    // Subtracting a standard exponential from the log density is the same as taking the log of a
    // uniform height below the density, without leaving the log scale.
    const double logy = f0 - c_rexp();
    const double u = c_runif(0.0, w);
    // The first interval has width w and lies at random around q: with q = 5, w = 1 and u = 0.3 it
    // runs from 4.7 to 5.7.
    double left = q - u;
    double right = (w - u) + q;
    // The m - 1 allowed extensions are shared at random between the two sides, so the interval
    // never grows beyond m * w. With m = 10 and a uniform of 0.37, j is 3 and k is 6.
    int j = static_cast<int>(std::floor(c_runif(0.0, 1.0) * m));
    int k = (m - 1) - j;
    while (j > 0 && left > lb && logpost_q(left, x, tau, eta) > logy) {
      left -= w;
      --j;
    }
    while (k > 0 && right < ub && logpost_q(right, x, tau, eta) > logy) {
      right += w;
      --k;
    }
    // Stepping out can overshoot a bound by part of a step, so the ends are cut back here, before
    // a point is drawn.
    double lo = (lb > left) ? lb : left;
    double hi = (ub < right) ? ub : right;
    double v;
    for (;;) {
      v = c_runif(lo, hi);
      const double fv = logpost_q(v, x, tau, eta);
      // The comparison with DBL_MAX fails for NaN as well as for infinities, so only a finite log
      // density is accepted.
      if (std::fabs(fv) <= DBL_MAX && fv >= logy) break;
      // A rejected point becomes the new end on its own side of q. The interval therefore shrinks
      // towards q, whose own log density is not below logy, and keeps q inside.
      if (v < q) lo = v; else hi = v;
    }
    out[i] = v;
    q = v;
  }
  return out;
}

// Random-walk Metropolis on (q_lower, log_gap), both steps with standard deviation sd. The second
// column returned is the upper quantile itself, not log_gap.
NumericMatrix joint(NumericVector x, double tl, double tu, double eta,
                    int n_samples, int burn_in, double sd) {
  NumericMatrix draws(n_samples, 2);
  double q_lower = median(x);
  double log_gap = 0.1;
  double lp = logpost_joint(q_lower, log_gap, x, tl, tu, eta);
  if (n_samples + burn_in <= 0) return draws;
  for (int t = 0; t < burn_in + n_samples; ++t) {
    counts.steps += 1;
    const double pl = c_rnorm(q_lower, sd);
    const double pg = c_rnorm(log_gap, sd);
    const double lpp = logpost_joint(pl, pg, x, tl, tu, eta);
    const double d = lpp - lp;
    // The proposal is symmetric, so d alone decides: d = -0.5 is accepted when the uniform is
    // below about 0.61. A d that is not finite is rejected before the uniform is drawn, so `runif`
    // can grow by less than `steps`.
    if (std::fabs(d) <= DBL_MAX && std::log(c_runif(0.0, 1.0)) < d) {
      q_lower = pl;
      log_gap = pg;
      // lp must move together with the two coordinates, as it stands for the current state in the
      // next comparison.
      lp = lpp;
    }
    // Reached after rejections too, so a rejected proposal repeats the current state as a draw.
    // With burn_in = 500, t = 500 fills row 0.
    if (t >= burn_in) {
      draws(t - burn_in, 0) = q_lower;
      draws(t - burn_in, 1) = std::exp(log_gap) + q_lower;
    }
  }
  return draws;
}

NumericMatrix resamples(NumericVector x, int B) {
  const int n = x.size();
  NumericMatrix boot(n, B);
  for (int b = 0; b < B; ++b) {
    // sample() does not go through the counting wrappers, so its uniforms are added by hand, one
    // per element.
    counts.unif += n;
    boot(_, b) = sample(x, n, true);
  }
  return boot;
}

double step_size(int i, double gain, double decay) {
  // Steps shrink with the iteration for a positive decay: gain 1 and decay 0.5 give about 0.71 at
  // i = 1 and 0.5 at i = 3.
  return gain / std::pow(i + 1.0, decay);
}

double sa_update(double eta, double c, double alpha, double g) {
  // Coverage above 1 - alpha raises eta, which narrows the posterior, and coverage below it lowers
  // eta. With c = 0.97, alpha = 0.05 and g = 0.5, eta rises by 0.01.
  double e = g * (c - (1.0 - alpha)) + eta;
  // A zero or negative eta would flatten or invert the posterior, so the update is held at a small
  // positive value.
  if (e <= 0) e = 0.0001;
  return e;
}

}  // namespace

// [[Rcpp::export]]
void ys_reset() { counts = Counts(); }

// [[Rcpp::export]]
NumericVector ys_counts() {
  return NumericVector::create(
      Named("rexp") = counts.rexp, Named("runif") = counts.runif,
      Named("rnorm") = counts.rnorm, Named("unif") = counts.unif,
      Named("quantile") = counts.quantile, Named("interval") = counts.interval,
      Named("steps") = counts.steps);
}

// [[Rcpp::export]]
NumericVector ys_slice_sample(double q0, NumericVector x, double tau,
                              double eta, double w, int m, int n_samples,
                              double lb, double ub) {
  return slice(q0, x, tau, eta, w, m, n_samples, lb, ub);
}

// [[Rcpp::export]]
NumericMatrix ys_sample_joint(NumericVector x, double tl, double tu,
                              double eta, int n_samples, int burn_in,
                              double sd) {
  return joint(x, tl, tu, eta, n_samples, burn_in, sd);
}

// [[Rcpp::export]]
List ys_calibrate_eta(NumericVector x, double tau, double alpha,
                      double eta_init, int B, int max_iter, double tol,
                      double gain, double decay, int n_samples, int burn_in,
                      double w, int m) {
  // The pilot runs at eta 1 and keeps all 4000 draws, with no burn-in dropped. Its median is the
  // fixed point every resample's interval is checked against.
  NumericVector pilot = slice(median(x), x, tau, 1.0, w, m, 4000, R_NegInf,
                              R_PosInf);
  const double theta_hat = median(pilot);
  // Drawn once, after the pilot and before the loop: all iterations score the same resamples, and
  // moving this line would shift the random stream.
  NumericMatrix boot = resamples(x, B);
  // Slot 0 holds the starting value, hence the extra entry; a stop at iteration 3 returns four
  // values.
  NumericVector history(max_iter + 1);
  history[0] = eta_init;
  double eta = eta_init, final_eta = eta_init, coverage = 0.0;
  int last = 0;
  for (int i = 1; i <= max_iter; ++i) {
    const double g = step_size(i, gain, decay);
    Function quantile("quantile");
    NumericVector covered(B);
    for (int b = 0; b < B; ++b) {
      NumericVector column = boot(_, b);
      NumericVector draws = slice(median(column), column, tau, eta, w, m,
                                  n_samples + burn_in, R_NegInf, R_PosInf);
      NumericVector kept(draws.begin() + burn_in, draws.end());
      NumericVector levels = NumericVector::create(alpha / 2, 1 - alpha / 2);
      counts.quantile += 1;
      NumericVector lim = quantile(kept, Named("probs") = levels);
      covered[b] = (lim[0] <= theta_hat && theta_hat <= lim[1]) ? 1.0 : 0.0;
    }
    // This coverage was measured at eta, before the update below, so the returned final_coverage
    // belongs to the entry before final_eta in the history.
    coverage = mean(covered);
    const double e = sa_update(eta, coverage, alpha, g);
    history[i] = e;
    last = i;
    final_eta = e;
    if (std::fabs(e - eta) < tol) break;
    eta = e;
  }
  return List::create(Named("final_eta") = final_eta,
                      Named("final_coverage") = coverage,
                      Named("eta_history") = NumericVector(
                          history.begin(), history.begin() + last + 1));
}

// Coverage loop shared by the two joint calibrations.
template <typename Score>
void joint_loop(double tl, double tu, double alpha, int B, double eta,
                const NumericMatrix& boot, int n_samples, int burn_in,
                double sd, bool named, Score score) {
  // Reading from the namespace environment finds the function whether or not pelmark exports it,
  // but the package must be installed.
  Environment ns = Environment::namespace_env("pelmark");
  Function interval = ns.get("compute_two_sided_interval");
  NumericVector conf = NumericVector::create(1.0 - alpha);
  for (int b = 0; b < B; ++b) {
    NumericVector column = boot(_, b);
    NumericMatrix d = joint(column, tl, tu, eta, n_samples, burn_in, sd);
    NumericVector lower_draws = d(_, 0), upper_draws = d(_, 1);
    counts.interval += 1;
    // `named` changes only how the arguments are matched; floor_loop() has the same switch, so
    // that it can repeat the same form of call.
    List r = named ? interval(Named("q_lower") = lower_draws,
                              Named("q_upper") = upper_draws,
                              Named("conf_level") = conf)
                   : interval(lower_draws, upper_draws, conf);
    score(b, as<double>(r["lower"]), as<double>(r["upper"]));
  }
}

// [[Rcpp::export]]
List ys_calibrate_joint_content(NumericVector x, double tl, double tu,
                                double alpha, double eta_init, int B,
                                int max_iter, double tol, double gain,
                                double decay, double sd, int n_samples,
                                int burn_in) {
  NumericMatrix boot = resamples(x, B);
  double eta = eta_init, coverage = 0.0;
  for (int j = 1; j <= max_iter; ++j) {
    double covered = 0.0;
    joint_loop(tl, tu, alpha, B, eta, boot, n_samples, burn_in, sd, false,
               [&](int, double lower, double upper) {
                 int count = 0;
                 // The content is counted in the original data x, not in the resample that gave
                 // the limits. With tl = 0.25, tu = 0.75 and 50 values, at least 25 must lie
                 // inside.
                 for (R_xlen_t i = 0; i < x.size(); ++i)
                   if (lower <= x[i] && x[i] <= upper) ++count;
                 if (static_cast<double>(count) / x.size() >= tu - tl)
                   covered += 1.0;
               });
    coverage = covered / B;
    const double e = sa_update(eta, coverage, alpha, step_size(j, gain, decay));
    // Tested before eta is overwritten, since the size of the step needs the old value.
    const bool stop = std::fabs(e - eta) < tol;
    eta = e;
    if (stop) break;
  }
  return List::create(Named("final_eta") = eta,
                      Named("final_coverage") = coverage);
}

// [[Rcpp::export]]
List ys_calibrate_joint_quantile(NumericVector x, double tl, double tu,
                                 double alpha, double eta_init, int B,
                                 int max_iter, double tol, double gain,
                                 double decay, double sd, int n_samples,
                                 int burn_in) {
  NumericMatrix pilot = joint(x, tl, tu, 1.0, 2000, 500, sd);
  NumericVector pl = pilot(_, 0), pu = pilot(_, 1);
  // The reference pair takes the median of each column separately and stays fixed for all
  // iterations.
  NumericVector theta = NumericVector::create(median(pl), median(pu));
  NumericMatrix boot = resamples(x, B);
  NumericVector history(max_iter + 1);
  history[0] = eta_init;
  double eta = eta_init, coverage = 0.0;
  int last = 0;
  for (int j = 1; j <= max_iter; ++j) {
    NumericVector covered(B);
    joint_loop(tl, tu, alpha, B, eta, boot, n_samples, burn_in, sd, true,
               [&](int b, double lower, double upper) {
                 // The interval must reach both reference points at once; holding just one of them
                 // counts as a miss.
                 covered[b] = (lower <= theta[0] && upper >= theta[1]) ? 1.0
                                                                      : 0.0;
               });
    coverage = mean(covered);
    const double e = sa_update(eta, coverage, alpha, step_size(j, gain, decay));
    history[j] = e;
    last = j;
    const bool stop = tol > std::fabs(e - eta);
    eta = e;
    if (stop) break;
  }
  return List::create(Named("final_eta") = eta,
                      Named("final_coverage") = coverage,
                      Named("eta_history") = NumericVector(
                          history.begin(), history.begin() + last + 1),
                      Named("theta_hat_vec") = theta);
}

// The random-number floor: the given numbers of exponential, uniform, normal
// and bare unif_rand draws, and `calls` calls of quantile (kind 1) or of
// compute_two_sided_interval (kind 2, named arguments when named) on vectors
// of `len` values, spread evenly over the draws.
// [[Rcpp::export]]
double floor_loop(double n_rexp, double n_runif, double n_rnorm, double n_unif,
                  int calls, int kind, bool named, int len) {
  NumericVector a(len), b(len);
  for (int i = 0; i < len; ++i) {
    a[i] = std::sin(i + 1.0);
    // The shift keeps each upper value above its lower one, and fixed vectors use up no random
    // numbers.
    b[i] = a[i] + 1.5;
  }
  NumericVector levels = NumericVector::create(0.025, 0.975);
  NumericVector conf = NumericVector::create(0.95);
  Function quantile("quantile");
  Environment ns = Environment::namespace_env("pelmark");
  Function interval = ns.get("compute_two_sided_interval");
  double sink = 0.0;
  for (double i = 0; i < n_unif; ++i) sink += unif_rand();
  // With no R calls, one part still remains, so that all the draws are made.
  const int parts = calls > 0 ? calls : 1;
  for (int p = 0; p < parts; ++p) {
    // Each part ends where the next begins, so rounding loses no draw: 10 draws over 3 parts split
    // at 3, 6 and 10, giving 3, 3 and 4.
    const double e_to = std::floor(n_rexp * (p + 1) / parts);
    const double u_to = std::floor(n_runif * (p + 1) / parts);
    const double g_to = std::floor(n_rnorm * (p + 1) / parts);
    for (double i = std::floor(n_rexp * p / parts); i < e_to; ++i)
      sink += Rf_rexp(1.0);
    for (double i = std::floor(n_rnorm * p / parts); i < g_to; ++i)
      sink += Rf_rnorm(0.0, 1.0);
    for (double i = std::floor(n_runif * p / parts); i < u_to; ++i)
      sink += Rf_runif(0.0, 1.0);
    if (calls > 0) {
      if (kind == 1) {
        NumericVector q = quantile(a, Named("probs") = levels);
        sink += q[0];
      } else {
        List r = named ? interval(Named("q_lower") = a, Named("q_upper") = b,
                                  Named("conf_level") = conf)
                       : interval(a, b, conf);
        sink += as<double>(r["lower"]);
      }
    }
  }
  // The sum has no meaning of its own; returning it keeps the results of the draws in use.
  return sink;
}
