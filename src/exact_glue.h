// What the exact calibration routines share on the R side: the resamples'
// uniform stream seeded from R's generator, the look for interrupts, the
// grid of eta from its R arguments, the results' frames.
#ifndef PELMARK_EXACT_GLUE_H
#define PELMARK_EXACT_GLUE_H

#include <Rcpp.h>
#include <pelmark/exact_calibration.h>
#include <pelmark/uniform_stream.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "checks.h"

namespace pelmark {

// The resamples' uniform stream, seeded by two of R's uniforms (32 bits
// each), so that set.seed() reproduces the resamples and R's own stream
// moves on by exactly two draws (plus R's binomial draws of the large
// counts of resamples drawn on demand, see exact::BinomialDraw).
inline exact::UniformStream seeded_stream() {
  const double two32 = 4294967296.0;
  const std::uint64_t high =
      static_cast<std::uint64_t>(std::floor(unif_rand() * two32));
  const std::uint64_t low =
      static_cast<std::uint64_t>(std::floor(unif_rand() * two32));
  return exact::UniformStream((high << 32) | low);
}

// R's binomial generator, for the large counts of resamples drawn on
// demand (exact::BinomialDraw draws the others on the uniform stream).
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
// factor (of the scan, or the first step of a bracket), descent_step the
// largest factor a bracket steps down by (0: none; see exact::Grid).
inline exact::Grid make_grid(const Rcpp::NumericVector& eta_range,
                             double grid_step, double descent_step = 0.0) {
  check_eta_grid(eta_range, grid_step);
  if (!(descent_step == 0.0 || (R_FINITE(descent_step) && descent_step > 1.0)))
    Rcpp::stop("`descent_step` must be 0 or a finite number above 1, not %s",
               format_number(descent_step));
  exact::Grid g;
  g.log_min = std::log(eta_range[0]);
  g.log_max = std::log(eta_range[1]);
  g.log_step = std::log(grid_step);
  g.log_descent = descent_step > 0.0 ? std::log(descent_step) : 0.0;
  return g;
}

// The covering sets as a data frame (resample, lower, upper), built
// directly: Rcpp's DataFrame::create() goes through R's as.data.frame(),
// which costs a few hundred microseconds, more than a whole calibration of
// a hundred resamples on a small sample.
inline Rcpp::List sets_frame(const exact::CoveringSets& sets) {
  using Rcpp::Named;
  const int k = static_cast<int>(sets.lo.size());
  Rcpp::List out = Rcpp::List::create(
      Named("resample") = Rcpp::IntegerVector(sets.resample.begin(),
                                              sets.resample.end()),
      Named("lower") = Rcpp::NumericVector(sets.lo.begin(), sets.lo.end()),
      Named("upper") = Rcpp::NumericVector(sets.hi.begin(), sets.hi.end()));
  // compact row names c(NA, -k), as data.frame() stores them
  if (k > 0) {
    out.attr("row.names") = Rcpp::IntegerVector::create(NA_INTEGER, -k);
  } else {
    out.attr("row.names") = Rcpp::IntegerVector(0);
  }
  out.attr("class") = "data.frame";
  return out;
}

// What the threshold routines return for B resamples' covering sets: the
// calibrated eta (with the sets taken as (0, eta_b], an order statistic of
// the thresholds; scanned sets need the sweep over their ends) and the
// coverage there (NA when no eta reaches conf), the thresholds, the sets,
// the number of irregular sets (scan only), and which thresholds are only
// lower bounds (`bound`; none when empty).
inline Rcpp::List thresholds_result(const exact::CoveringSets& sets,
                                    const std::vector<double>& eta_b,
                                    double conf, bool scan, int irregular,
                                    const std::vector<int>& bound =
                                        std::vector<int>()) {
  using Rcpp::Named;
  const int B = static_cast<int>(eta_b.size());
  const double eta_star =
      scan ? exact::largest_eta_with(sets, exact::required_count(conf, B))
           : exact::calibrated_eta(eta_b, conf);
  const double star_coverage =
      eta_star > 0.0 ? exact::sets_holding(sets, eta_star) /
                           static_cast<double>(B)
                     : NA_REAL;
  return Rcpp::List::create(
      Named("eta") = eta_star > 0.0 ? eta_star : NA_REAL,
      Named("coverage") = star_coverage,
      Named("eta_b") = Rcpp::NumericVector(eta_b.begin(), eta_b.end()),
      Named("sets") = sets_frame(sets),
      Named("irregular") = scan ? irregular : NA_INTEGER,
      Named("bound") = bound.empty()
                           ? Rcpp::LogicalVector(B, false)
                           : Rcpp::LogicalVector(bound.begin(), bound.end()));
}

// For the checks of the decisions settled from part of a window: at each
// eta, whether the score settled its covering decision so, how, and
// covers() on the full build.
template <class Score>
Rcpp::DataFrame settled_decisions(Score& score, const exact::Support& s,
                                  const Rcpp::NumericVector& eta) {
  using Rcpp::Named;
  const R_xlen_t k = eta.size();
  Rcpp::LogicalVector sure(k), decided(k), covers(k);
  for (R_xlen_t j = 0; j < k; ++j) {
    Rcpp::checkUserInterrupt();
    bool covered = false;
    sure[j] = score.sure_cover(s, eta[j], &covered);
    decided[j] = sure[j] ? covered : NA_LOGICAL;
    covers[j] = score.covers(s, eta[j]);
  }
  return Rcpp::DataFrame::create(Named("eta") = eta, Named("sure") = sure,
                                 Named("decided") = decided,
                                 Named("covers") = covers);
}

}  // namespace pelmark

#endif
