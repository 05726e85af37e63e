// The level correction of the exact calibration by the iterated bootstrap,
// for any score (QuantileScore, PairScore, ContentScore or another class
// with covers() and margin()).
//
// Each of n_outer resamples of the data plays the population.  Its interval
// covers the data's target exactly when the calibrated eta lies in its
// covering set against that target (`score`).  Its own calibrated eta at a
// working level k / n_inner is the largest eta held by k of its n_inner
// inner resamples' covering sets, each scored against the outer resample's
// target (`make_score(outer population)`).  The result is, for each outer
// resample b and each count k in first..n_inner, whether that eta lies in
// the outer resample's covering set.
//
// When every covering set is taken to be (0, eta_b] (no scan), the inner
// thresholds need not be found: the k-th largest inner eta_b lies in the
// outer set (0, t] exactly when fewer than k inner sets reach t, so one look
// at each inner resample at t decides every k.  Only the counts k from
// `first` (the one conf needs) up matter, so the inner resamples are drawn
// until n_inner - first + 1 of them fail to cover at t: fewer than `first`
// can then cover, and every k is settled.  An outer resample whose own set
// is empty (t = 0) covers at no k, one covered at the grid's top (t = Inf)
// at every k; neither needs inner resamples.  (An inner resample covered at
// no eta on the grid counts as one that does not reach t.)  With the scan,
// every inner covering set is found and swept.
//
// Random numbers, in order.  Below kLazyDrawMinSize elements: for each
// outer resample its n uniforms (one per element, as Population::draw()
// takes them: the outer resample is the inner resamples' whole
// population), then the inner resamples it needs, each n uniforms, drawn
// from the outer resample's elements in the order they were drawn, as a
// with-replacement sample of the resampled vector would draw them.  From
// that size on, every resample is drawn on demand (binomial splits of the
// counts, see LazyResample): the outer resample's counts where its own
// searches, its target and its inner resamples read them, each inner
// resample's where its score reads them, so that an outer resample costs
// its windows, not its n elements.
//
// No R API is used: uniforms come from a callable, and `tick` is called
// after every inner resample.
#ifndef PELMARK_EXACT_CORRECTION_H
#define PELMARK_EXACT_CORRECTION_H

#include <pelmark/exact_calibration.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace pelmark {
namespace exact {

// For each count k in first..last, the largest eta held by at least k of
// the covering sets, written to out[k - first]; -1 where no eta is.  Read
// from above, the number of sets holding eta rises only at an upper end
// (at equal values the additions come first), so the answer is the first
// upper end at which the running count reaches k.
inline void eta_with_counts(const CoveringSets& sets, int first, int last,
                            std::vector<double>* out) {
  out->assign(last - first + 1, -1.0);
  const size_t n = sets.lo.size();
  std::vector<std::pair<double, int>> ev;
  ev.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    ev.push_back(std::make_pair(sets.hi[i], +1));
    ev.push_back(std::make_pair(sets.lo[i], -1));
  }
  std::sort(ev.begin(), ev.end(),
            [](const std::pair<double, int>& a,
               const std::pair<double, int>& b) {
              if (a.first != b.first) return a.first > b.first;
              return a.second > b.second;
            });
  int count = 0, best = 0;
  size_t i = 0;
  while (i < ev.size() && best < last) {
    const double v = ev[i].first;
    while (i < ev.size() && ev[i].first == v && ev[i].second > 0) {
      ++count;
      ++i;
    }
    for (int k = std::max(best + 1, first); k <= std::min(count, last); ++k)
      (*out)[k - first] = v;
    best = std::max(best, count);
    while (i < ev.size() && ev[i].first == v) {
      --count;
      ++i;
    }
  }
}

// Whether eta lies in one of the intervals.
inline bool in_sets(const std::vector<std::pair<double, double>>& set,
                    double eta) {
  for (const auto& iv : set)
    if (iv.first <= eta && eta <= iv.second) return true;
  return false;
}

// The score of an outer resample's inner resamples, holding the working
// arrays of `spare` (when not null), which gets the score's own.  A
// make_score that takes (outer, spare) does that itself, and can build the
// outer resample's target on those arrays first; another one is called
// with the outer resample alone, and the arrays are swapped after.
template <class MakeScore, class Score>
auto inner_score_on(MakeScore& make_score, Population& outer, Score* spare,
                    int) -> decltype(make_score(outer, spare)) {
  return make_score(outer, spare);
}
template <class MakeScore, class Score>
Score inner_score_on(MakeScore& make_score, Population& outer, Score* spare,
                     long) {
  Score score = make_score(outer);
  if (spare != nullptr) swap_score_buffers(&score, spare);
  return score;
}

// The iterated bootstrap over `data`: covered[b + n_outer * (k - first)]
// (column-major, outer resamples by counts) tells whether outer resample b's
// calibrated eta at the count k of its inner sets lies in its covering set
// against `score`.  `make_score(outer)` or `make_score(outer, spare)` (see
// inner_score_on()) returns the score of an outer resample's inner
// resamples (of the same class as `score`).  Each
// outer threshold is bracketed from eta = 1, as a calibration on that one
// resample would.
//
// From kLazyDrawMinSize elements on, the outer resamples are drawn on
// demand too, and are the populations of their inner resamples as such
// (Population::from_lazy_resample()), unless `by_element` asks for outer
// resamples by element, each the population of its draws in order
// (from_drawn(), the path of the smaller samples, on which every inner
// score also gets new working arrays).
template <class Score, class MakeScore, class Unif, class Tick>
void level_correction(Score& score, MakeScore& make_score, Population& data,
                      const Grid& grid, bool scan, int n_outer, int n_inner,
                      int first, Unif& unif, BinomialDraw binom, Tick& tick,
                      std::vector<int>* covered, bool by_element = false) {
  const int n_k = n_inner - first + 1;
  covered->assign(static_cast<size_t>(n_outer) * std::max(n_k, 0), 0);
  if (n_k <= 0) return;
  const bool on_demand = !by_element && data.size() >= kLazyDrawMinSize;
  std::vector<int> drawn;
  std::vector<std::pair<double, double>> outer_set, one;
  std::vector<double> eta_k;
  CoveringSets inner_sets;
  Population inner;
  // Each outer resample's target and inner score take over the working
  // arrays of the score before (inner_score_on()), kept in `spare` between
  // them: new arrays for every outer resample cost more than their builds
  // on a large sample.
  std::unique_ptr<Score> spare;
  for (int b = 0; b < n_outer; ++b) {
    const Support so =
        on_demand ? data.draw_lazy(binom) : data.draw(unif, &drawn);
    if (scan) {
      covering_set(score, so, grid, &outer_set);
    } else {
      ThresholdFinder finder;
      const double t = finder.next(score, so, grid);
      outer_set.clear();
      if (t > 0.0) outer_set.push_back(std::make_pair(0.0, t));
    }
    if (on_demand) {
      inner.from_lazy_resample(data);
    } else {
      inner.from_drawn(data, drawn);
    }
    Score inner_score =
        inner_score_on(make_score, inner,
                       by_element ? static_cast<Score*>(nullptr)
                                  : spare.get(),
                       0);
    auto keep_buffers = [&]() {
      if (by_element) return;
      if (spare) {
        swap_score_buffers(&inner_score, spare.get());
      } else {
        spare.reset(new Score(std::move(inner_score)));
      }
    };
    if (scan) {
      inner_sets.clear();
      for (int i = 0; i < n_inner; ++i) {
        const Support s = inner.draw_resample(unif, binom);
        covering_set(inner_score, s, grid, &one);
        for (const auto& iv : one) {
          inner_sets.resample.push_back(i);
          inner_sets.lo.push_back(iv.first);
          inner_sets.hi.push_back(iv.second);
        }
        tick();
      }
      eta_with_counts(inner_sets, first, n_inner, &eta_k);
      for (int j = 0; j < n_k; ++j)
        (*covered)[b + static_cast<size_t>(n_outer) * j] =
            eta_k[j] >= 0.0 && in_sets(outer_set, eta_k[j]);
      keep_buffers();
      continue;
    }
    // (0, t] with t = 0 for an empty outer set.
    const double t = outer_set.empty() ? 0.0 : outer_set[0].second;
    int above = 0;
    if (t > 0.0 && t < pos_inf()) {
      const int settled = n_inner - first + 1;
      int short_of_t = 0;
      for (int i = 0; i < n_inner && short_of_t < settled; ++i) {
        const Support s = inner.draw_resample(unif, binom);
        if (covers_at(inner_score, s, t)) ++above; else ++short_of_t;
        tick();
      }
    }
    for (int j = 0; j < n_k; ++j) {
      const int k = first + j;
      (*covered)[b + static_cast<size_t>(n_outer) * j] =
          t > 0.0 && above < k;
    }
    keep_buffers();
  }
}

}  // namespace exact
}  // namespace pelmark

#endif
