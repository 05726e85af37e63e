// Time per resample of the bracketed threshold with resamples drawn by
// element (n uniforms) or on demand (binomial splits), for
// bench/exact-speed.R.  model: 0 quantile (tau 0.5), 1 pair (0.25, 0.75),
// 2 tolerance (content 0.9); conf 0.95; grid 1e-4 .. 1e5, step factor 4.
// [[Rcpp::plugins(cpp11)]]
#include <Rcpp.h>
#include <pelmark/exact_calibration.h>

#include <chrono>

namespace {
struct Uniform {
  double operator()() { return unif_rand(); }
};
double binomial(double n, double p) { return R::rbinom(n, p); }

// A score that counts its evaluations (coarse and full builds alike).
template <class Score>
struct Counted {
  Score& score;
  long evaluations;
  bool covers(const pelmark::exact::Support& s, double eta) {
    ++evaluations;
    return score.covers(s, eta);
  }
  double margin(const pelmark::exact::Support& s, double eta) {
    ++evaluations;
    return score.margin(s, eta);
  }
  bool sure_margin(const pelmark::exact::Support& s, double eta, double* m) {
    ++evaluations;
    return score.sure_margin(s, eta, m);
  }
};
}  // namespace

// Microseconds per resample and evaluations of the margin per threshold.
// [[Rcpp::export]]
Rcpp::NumericVector resample_draw_time(Rcpp::NumericVector x, int model, int B,
                          double target1, double target2, bool on_demand) {
  using namespace pelmark;
  exact::Population pop;
  pop.from_data(x.begin(), x.size());
  Uniform unif;
  exact::Grid g;
  g.log_min = std::log(1e-4);
  g.log_max = std::log(1e5);
  g.log_step = std::log(4.0);
  std::vector<double> ref(x.begin(), x.end());
  std::sort(ref.begin(), ref.end());
  exact::QuantileScore qs(0.5, 0.95, target1);
  exact::PairScore ps(0.25, 0.75, 0.95, target1, target2);
  exact::ContentScore cs(0.05, 0.95, 0.95, ref);
  exact::ThresholdFinder finder;
  Counted<exact::QuantileScore> cq{qs, 0};
  Counted<exact::PairScore> cp{ps, 0};
  Counted<exact::ContentScore> cc{cs, 0};
  const auto start = std::chrono::steady_clock::now();
  for (int b = 0; b < B; ++b) {
    const exact::Support s = on_demand ? pop.draw_lazy(binomial) : pop.draw(unif);
    if (model == 0) finder.next(cq, s, g);
    else if (model == 1) finder.next(cp, s, g);
    else finder.next(cc, s, g);
  }
  const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
  const double evaluations = cq.evaluations + cp.evaluations + cc.evaluations;
  return Rcpp::NumericVector::create(d.count() * 1e6 / B,
                                     evaluations / static_cast<double>(B));
}
