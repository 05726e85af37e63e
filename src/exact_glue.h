// What the exact calibration routines share on the R side: R's uniforms,
// the look for interrupts, and the grid of eta from its R arguments.
#ifndef PELMARK_EXACT_GLUE_H
#define PELMARK_EXACT_GLUE_H

#include <Rcpp.h>
#include <pelmark/exact_calibration.h>

#include <chrono>
#include <cmath>

#include "checks.h"

namespace pelmark {

// R's uniform generator, so that set.seed() reproduces the resamples.
struct RUniform {
  double operator()() { return unif_rand(); }
};

// R's binomial generator, for resamples drawn on demand.
inline double r_binomial(double n, double p) { return R::rbinom(n, p); }

// Looks for a user interrupt when 5 ms have passed since the last look.
class InterruptTick {
 public:
  InterruptTick() : last_(std::chrono::steady_clock::now()) {}
  void operator()() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ > std::chrono::milliseconds(5)) {
      Rcpp::checkUserInterrupt();
      last_ = std::chrono::steady_clock::now();
    }
  }

 private:
  std::chrono::steady_clock::time_point last_;
};

// The grid in log eta: eta_range = c(lowest, highest), grid_step its step
// factor (of the scan, or the first step of a bracket).
inline exact::Grid make_grid(const Rcpp::NumericVector& eta_range,
                             double grid_step) {
  check_eta_grid(eta_range, grid_step);
  exact::Grid g;
  g.log_min = std::log(eta_range[0]);
  g.log_max = std::log(eta_range[1]);
  g.log_step = std::log(grid_step);
  return g;
}

}  // namespace pelmark

#endif
