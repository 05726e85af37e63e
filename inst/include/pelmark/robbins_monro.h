// The stochastic-approximation (Robbins-Monro) recursion of the learning-rate
// calibrations.  Plain C++: the coverage and the reporting of each iteration
// come from the caller, so the same loop serves the three models.
#ifndef PELMARK_ROBBINS_MONRO_H
#define PELMARK_ROBBINS_MONRO_H

#include <cmath>
#include <vector>

namespace pelmark {

// Step size gain / (i + 1)^decay of iteration i.
inline double sa_step_size(int i, double gain, double decay) {
  return gain / std::pow(i + 1.0, decay);
}

// One move towards the target coverage 1 - alpha; a value at or below zero
// becomes 1e-4 (a NaN stays NaN).
inline double sa_update(double eta, double coverage, double alpha,
                        double step) {
  double e = step * (coverage - (1.0 - alpha)) + eta;
  if (e <= 0) e = 0.0001;
  return e;
}

// The course of one recursion.
struct RecursionPath {
  double final_eta = 0.0;       // eta after the last update (eta_init if none)
  double final_coverage = 0.0;  // coverage of the last iteration (0 if none)
  int iterations = 0;           // iterations run
  bool converged = false;       // stopped because eta moved by less than tol
  // eta_0 = eta_init, eta_1, ..., eta_k, when keep_history was asked for.
  std::vector<double> eta;
  // The coverage measured at eta_0, ..., eta_{k-1}, likewise.
  std::vector<double> coverage;
};

// Iterations i = 1, 2, ..., max_iter (none when max_iter < 1): the coverage
// c = coverage_at(eta) at the current eta, report.iteration(i, eta, c), the
// update e = sa_update(eta, c, alpha, gain / (i + 1)^decay); the recursion
// stops early, after report.converged(i), when |e - eta| < tol (strict, so
// never for a NaN), and in any case after iteration max_iter.  The histories
// grow by one value per iteration run, so that a large max_iter asks for no
// memory up front; without keep_history they stay empty.
template <typename CoverageAt, typename Report>
RecursionPath robbins_monro(double eta_init, double alpha, int max_iter,
                            double tol, double gain, double decay,
                            bool keep_history, CoverageAt coverage_at,
                            Report& report) {
  RecursionPath path;
  path.final_eta = eta_init;
  if (keep_history) path.eta.push_back(eta_init);
  if (max_iter < 1) return path;
  double eta = eta_init;
  for (int i = 1;; ++i) {
    const double step = sa_step_size(i, gain, decay);
    const double c = coverage_at(eta);
    path.final_coverage = c;
    path.iterations = i;
    report.iteration(i, eta, c);
    const double e = sa_update(eta, c, alpha, step);
    if (keep_history) {
      path.eta.push_back(e);
      path.coverage.push_back(c);
    }
    const bool small_move = std::fabs(e - eta) < tol;
    eta = e;
    if (small_move) {
      report.converged(i);
      path.converged = true;
      break;
    }
    if (i == max_iter) break;
  }
  path.final_eta = eta;
  return path;
}

}  // namespace pelmark

#endif
