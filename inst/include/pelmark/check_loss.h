// Check loss and the Gibbs log posteriors built from it.
//
// Every model of the package scores a candidate quantile by the check loss of
// the data around it.  The sums are formed in index order starting from 0.0,
// the product of a residual and its weight first and then the addition, so
// that a value is reproducible to the last bit whichever caller forms it.
// These functions work on raw pointers: they allocate nothing and call no R
// API, so the samplers can evaluate them in their inner loops.
#ifndef PELMARK_CHECK_LOSS_H
#define PELMARK_CHECK_LOSS_H

#include <cmath>

namespace pelmark {

// rho_tau(u): weight tau - 1 for a strictly negative residual, tau otherwise
// (zero and NaN residuals take tau).
inline double check_term(double u, double tau) {
  const double weight = (u < 0) ? (tau - 1.0) : tau;
  return u * weight;
}

// S(u; tau) over a residual vector.
inline double check_loss_sum(const double* u, int n, double tau) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += check_term(u[i], tau);
  return s;
}

// S(x - q; tau) without materialising the residuals: x[i] - q is rounded to
// a double exactly as it would be when stored in a residual vector first.
inline double check_loss_at(double q, const double* x, int n, double tau) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += check_term(x[i] - q, tau);
  return s;
}

// Log posterior of one quantile: -eta * S(x - q; tau).
inline double quantile_logpost(double q, const double* x, int n, double tau,
                               double eta) {
  return (-eta) * check_loss_at(q, x, n, tau);
}

// Joint log posterior of a (lower, upper) pair in the coordinates
// (q_lower, log_gap), q_upper = exp(log_gap) + q_lower.  Both check-loss sums
// are accumulated in one pass, each in index order from 0.0; the log_gap term
// is the log Jacobian of the change of variables.
inline double joint_logpost(double q_lower, double log_gap, const double* x,
                            int n, double tau_lower, double tau_upper,
                            double eta) {
  const double q_upper = std::exp(log_gap) + q_lower;
  double lower_sum = 0.0;
  double upper_sum = 0.0;
  for (int i = 0; i < n; ++i) {
    lower_sum += check_term(x[i] - q_lower, tau_lower);
    upper_sum += check_term(x[i] - q_upper, tau_upper);
  }
  return (lower_sum + upper_sum) * (-eta) + log_gap;
}

}  // namespace pelmark

#endif
