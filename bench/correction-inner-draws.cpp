// Counts the inner resamples the level correction draws per outer
// resample (one look at each), for bench/correction-inner-draws.R.
// [[Rcpp::plugins(cpp11)]]
#include <Rcpp.h>
#include <pelmark/exact_correction.h>
#include <pelmark/uniform_stream.h>
using namespace pelmark;
// Kept outside CountedQ so that the tally survives the copies Make returns by value;
// inner_per_outer() zeroes it before each run.
static long looks = 0;
struct CountedQ {
  exact::QuantileScore q; bool inner;
  // A margin() call adds nothing, so the figure equals the number of inner resamples only while
  // each one is looked at once, through covers().
  bool covers(const exact::Support& s, double eta) { if (inner) ++looks; return q.covers(s, eta); }
  double margin(const exact::Support& s, double eta) { return q.margin(s, eta); }
};
struct Make { double tau, conf;
  // The inner score aims at the 0.5 quantile of the law built at eta 1.0 on the outer population
  // itself, not at `target`.
  CountedQ operator()(exact::Population& outer) { exact::Law law; law.start(outer.whole(), tau, 1.0); law.finish();
    return CountedQ{exact::QuantileScore(tau, conf, law.quantile(0.5)), true}; } };
double binom(double n, double p) { return R::rbinom(n, p); }
struct Tick { void operator()() {} };
// [[Rcpp::export]]
double inner_per_outer(Rcpp::NumericVector x, double tau, double conf, double target, int n_outer, int n_inner, double seed) {
  exact::Population pop; pop.from_data(x.begin(), x.size());
  exact::Grid g; g.log_min = std::log(1e-4); g.log_max = std::log(1e5); g.log_step = std::log(4.0);
  CountedQ score{exact::QuantileScore(tau, conf, target), false}; Make mk{tau, conf};
  // The seed arrives as a double, which holds whole numbers exactly up to 2^53.
  exact::UniformStream unif((std::uint64_t) seed); Tick tick; std::vector<int> cov; looks = 0;
  exact::level_correction(score, mk, pop, g, false, n_outer, n_inner, exact::required_count(conf, n_inner), unif, binom, tick, &cov);
  return (double) looks / n_outer;
}
