// A check of the level correction's scanned inner sets, found only as far
// as its decisions need (exact::decide_scanned()), against the full sweep
// of the plain path, on covering sets of any shape.  The score here is made
// up: each resample's covering set is a union of a few eta-intervals drawn
// from its counts (so the same counts give the same set), close to common
// pieces, with ends on a coarse lattice of log eta that several resamples
// share, some sets empty, some reaching below the grid's bottom or above
// its top.  Data sets and levels seldom give such sets, so the
// real scores leave those paths of the decisions untried.  Not used by the
// calibrations.
#include "checks.h"
#include "exact_glue.h"

#include <pelmark/exact_correction.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

using namespace Rcpp;
using namespace pelmark;

namespace {

class PatternScore {
 public:
  PatternScore(int salt, int max_pieces) : salt_(salt), max_(max_pieces) {}

  bool covers(const exact::Support& s, double eta) {
    return margin(s, eta) >= 0.0;
  }
  // Distance in log eta to the nearest end, positive inside the set.
  double margin(const exact::Support& s, double eta) {
    pieces(s);
    const double x = std::log(eta);
    double best = -1e300;
    for (const auto& p : pieces_) {
      const double m = std::min(x - p.first, p.second - x);
      best = std::max(best, m);
    }
    return best;
  }
  bool sure_margin(const exact::Support& s, double eta, double* m) {
    *m = margin(s, eta);
    return true;
  }

 private:
  // The set of a support, from a hash of its counts: up to max_pieces of
  // four common pieces, each end moved by a lattice step of 0.75 in log eta
  // or not at all, a piece sometimes left out, a short one sometimes added,
  // and now and then no set at all.  The first common piece reaches below
  // the grid's bottom, the last above its top.
  void pieces(const exact::Support& s) {
    unsigned long long h = 1469598103934665603ULL ^
                           static_cast<unsigned long long>(salt_);
    for (int j = 0; j < s.m; ++j) {
      h ^= static_cast<unsigned long long>(s.cw[j + 1] - s.cw[j]) +
           0x9e37ULL * static_cast<unsigned long long>(j);
      h *= 1099511628211ULL;
    }
    auto next = [&h]() {
      h = h * 6364136223846793005ULL + 1442695040888963407ULL;
      return h >> 33;
    };
    static const double base[4][2] = {
        {-4.5, 1.5}, {3.0, 6.75}, {-10.5, -6.0}, {9.0, 12.75}};
    pieces_.clear();
    if (next() % 20 == 0) return;
    for (int i = 0; i < std::min(max_, 4); ++i) {
      if (next() % 8 == 0) continue;
      const double lo = base[i][0] + 0.75 * (static_cast<double>(next() % 3) - 1.0);
      const double hi = base[i][1] + 0.75 * (static_cast<double>(next() % 3) - 1.0);
      pieces_.push_back(std::make_pair(lo, hi));
    }
    if (next() % 4 == 0) {
      const double lo = -9.0 + 0.75 * static_cast<double>(next() % 28);
      pieces_.push_back(std::make_pair(lo, lo + 0.75));
    }
  }

  int salt_, max_;
  std::vector<std::pair<double, double>> pieces_;
};

}  // namespace

// The level correction with PatternScore (at most `max_pieces` pieces per
// set) on the fast path (`plain` false) or the plain one: the n_outer x
// (n_inner - first + 1) matrix of decisions.
// [[Rcpp::export]]
LogicalMatrix exact_correction_pattern_cpp(NumericVector x, double conf,
                                           int n_outer, int n_inner,
                                           int max_pieces, bool plain) {
  check_exact_data(x);
  check_exact_unit(conf, "conf");
  check_positive_count(n_outer, "n_outer");
  check_positive_count(n_inner, "n_inner");
  check_correction_counts(n_outer, n_inner);
  check_positive_count(max_pieces, "max_pieces");
  if (x.size() >= exact::kLazyDrawMinSize)
    stop("`x` must have fewer than %d values", exact::kLazyDrawMinSize);
  const exact::Grid grid =
      make_grid(NumericVector::create(1e-4, 1e5), 2.0);
  exact::Population pop;
  pop.from_data(x.begin(), static_cast<int>(x.size()));
  PatternScore score(1, max_pieces);
  int salt = 1;
  auto make = [&](exact::Population&) {
    return PatternScore(++salt, max_pieces);
  };
  exact::UniformStream unif = seeded_stream();
  InterruptTick tick;
  const int first = exact::required_count(conf, n_inner);
  std::vector<int> covered;
  const exact::BinomialDraw binom{r_binomial, &unif};
  exact::level_correction(score, make, pop, grid, true, n_outer, n_inner,
                          first, unif, binom, tick, &covered, plain);
  const int n_k = n_inner - first + 1;
  LogicalMatrix out(n_outer, std::max(n_k, 0));
  std::copy(covered.begin(), covered.end(), out.begin());
  return out;
}

// The level correction of the quantile score (equal-tailed, against the
// exact posterior median at eta = 1, as the calibrations score it) on a
// sample of at least 20,000 values, with the scan: the decisions of the
// inner resamples drawn on demand and kept, their sets found only as far as
// needed (`covered`; every set in full, one at a time, once the kept
// resamples have written more than `max_bytes`, or the calibrations' bound
// when that is NA), and of a full sweep of the same resamples (`swept`),
// made after the decisions or (`sweep_first`) before them, when the
// decisions give slots' pages back as the calibrations do.
// [[Rcpp::export]]
List exact_correction_kept_check_cpp(NumericVector x, double tau,
                                     double conf, int n_outer, int n_inner,
                                     double max_bytes, bool sweep_first) {
  check_exact_data(x);
  check_exact_unit(tau, "tau");
  check_exact_unit(conf, "conf");
  check_positive_count(n_outer, "n_outer");
  check_positive_count(n_inner, "n_inner");
  check_correction_counts(n_outer, n_inner);
  if (x.size() < exact::kLazyDrawMinSize)
    stop("`x` must have at least %d values", exact::kLazyDrawMinSize);
  const exact::Grid grid =
      make_grid(NumericVector::create(1e-4, 1e5), 2.0);
  exact::Population pop;
  pop.from_data(x.begin(), static_cast<int>(x.size()));
  auto median_score = [tau, conf](exact::Population& p) {
    exact::Law law;
    law.start(p.whole(), tau, 1.0);
    law.finish();
    return exact::QuantileScore(tau, conf, law.quantile(0.5));
  };
  exact::QuantileScore score = median_score(pop);
  exact::UniformStream unif = seeded_stream();
  InterruptTick tick;
  const int first = exact::required_count(conf, n_inner);
  std::vector<int> covered, swept;
  const exact::BinomialDraw binom{r_binomial, &unif};
  exact::level_correction(score, median_score, pop, grid, true, n_outer,
                          n_inner, first, unif, binom, tick, &covered, false,
                          &swept,
                          ISNAN(max_bytes) ? exact::kScanKeptLazyMaxBytes
                                           : max_bytes,
                          sweep_first);
  const int n_k = n_inner - first + 1;
  LogicalMatrix a(n_outer, std::max(n_k, 0)), b(n_outer, std::max(n_k, 0));
  std::copy(covered.begin(), covered.end(), a.begin());
  if (swept.size() != covered.size()) stop("the kept path was not taken");
  std::copy(swept.begin(), swept.end(), b.begin());
  return List::create(Named("covered") = a, Named("swept") = b);
}
