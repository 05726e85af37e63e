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
// every inner set is scanned on the grid, and its ends are bisected only as
// far as the decisions need (decide_scanned()), which leaves every decision
// as a sweep of the fully bisected sets makes it; where inner resamples are
// drawn on demand, and on the plain path, every set is found in full and
// swept.
//
// Random numbers, in order: for each outer resample its n uniforms (one per
// element, as Population::draw() takes them: the outer resample is the
// inner resamples' whole population), then the inner resamples it needs,
// each drawn as Population::draw_resample() draws (n uniforms, or binomial
// draws on demand for large n).  The inner resamples are drawn from the outer resample's
// elements in the order they were drawn, as a with-replacement sample of
// the resampled vector would draw them.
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

// --- scanned inner sets, found only as far as the decisions need -----------
//
// With the scan, an outer resample's decision at count k is whether the
// largest eta held by k inner sets, eta_k, lies in a piece [L, H] of the
// outer set.  Read from above, the number N(eta) of inner sets holding eta
// rises only at an upper end, so eta_k >= L exactly when some eta >= L has
// N(eta) >= k, and eta_k <= H exactly when no eta > H has.  Both maxima of
// N depend only on how each end lies against L and H and on how upper ends
// lie against the lower ends of other sets; not on the order of two upper
// ends, nor of two lower ends.  So each inner set's ends are kept as the
// brackets the grid scan leaves (a covered and an uncovered log eta), and
// an end's bisection, the same steps covering_set() takes, is carried on
// only while its bracket holds an outer end or overlaps an end of the other
// kind.  An end carried to the end has covering_set()'s value exactly, so
// the decisions are those of the full sweep (eta_with_counts() and
// in_sets()); most ends are never refined to the last bits.

// One end of a piece of a scanned inner set.  `in` is covered and `out` not
// (log eta); the end's value is exp(in) once |in - out| <= kBisectTol.  An
// end at 0 or Inf (a piece open to the grid's bottom or top) is exact from
// the start.
// `lo`..`hi` is the eta-range its value can take: the bracket, widened by
// a few ulps so that the rounding of exp() cannot put the value outside.
struct ScanEnd {
  double in, out;
  double value;  // the value once exact
  double lo, hi;
  bool exact;
  bool upper;
  int resample;

  // An end known to the bracket (in, out), or exactly when that is within
  // kBisectTol.
  void set_bracket(double in_x, double out_x) {
    in = in_x;
    out = out_x;
    exact = !(std::fabs(in - out) > kBisectTol);
    if (exact) {
      value = lo = hi = std::exp(in);
      return;
    }
    value = 0.0;
    lo = std::exp(std::min(in, out)) * (1.0 - 1e-15);
    hi = std::exp(std::max(in, out)) * (1.0 + 1e-15);
  }
  void set_exact(double v) {
    in = out = 0.0;
    value = lo = hi = v;
    exact = true;
  }
  double width() const { return exact ? -1.0 : std::fabs(in - out); }
};

// One bisection step of an end, as covering_set() takes it.
template <class Score>
void refine_end(Score& score, const Support& s, ScanEnd* e) {
  const double mid = 0.5 * (e->in + e->out);
  if (score.covers(s, std::exp(mid))) {
    e->set_bracket(mid, e->out);
  } else {
    e->set_bracket(e->in, mid);
  }
}

// The grid scan of covering_set(), its changes kept as brackets in `ends`
// (appended) instead of bisected.
template <class Score>
void scan_brackets(Score& score, const Support& s, const Grid& grid,
                   int resample, std::vector<ScanEnd>* ends) {
  const int k_max = static_cast<int>(
      std::ceil((grid.log_max - grid.log_min) / grid.log_step - 1e-9));
  auto exact_end = [&](double value, bool upper) {
    ScanEnd e;
    e.set_exact(value);
    e.upper = upper;
    e.resample = resample;
    ends->push_back(e);
  };
  double prev_x = grid.log_min;
  bool prev = covers_at(score, s, std::exp(prev_x));
  if (prev) exact_end(0.0, false);
  for (int k = 1; k <= k_max; ++k) {
    const double x = std::min(grid.log_min + k * grid.log_step, grid.log_max);
    const bool cur = covers_at(score, s, std::exp(x));
    if (cur != prev) {
      ScanEnd e;
      e.set_bracket(prev ? prev_x : x, prev ? x : prev_x);
      e.upper = prev;
      e.resample = resample;
      ends->push_back(e);
    }
    prev = cur;
    prev_x = x;
  }
  if (prev) exact_end(pos_inf(), true);
}

// The decisions of one outer resample at the counts first..last from the
// brackets of its inner sets' ends (each resample's support in `supports`,
// by resample index), refined as far as they need: covered[j] for count
// first + j.
template <class Score>
void decide_scanned(Score& score, const std::vector<Support>& supports,
                    std::vector<ScanEnd>* ends_in,
                    const std::vector<std::pair<double, double>>& outer_set,
                    int first, int last, std::vector<int>* covered) {
  std::vector<ScanEnd>& ends = *ends_in;
  covered->assign(last - first + 1, 0);
  if (outer_set.empty()) return;
  auto refine = [&](ScanEnd* e) {
    refine_end(score, supports[e->resample], e);
  };
  // every end ordered against every outer end
  for (auto& e : ends) {
    for (const auto& piece : outer_set) {
      for (double x : {piece.first, piece.second})
        while (!e.exact && e.lo <= x && x <= e.hi) refine(&e);
    }
  }
  // every upper end ordered against the lower ends of other sets
  std::vector<int> up, low;
  for (size_t i = 0; i < ends.size(); ++i)
    (ends[i].upper ? up : low).push_back(static_cast<int>(i));
  for (int iu : up) {
    for (int il : low) {
      ScanEnd& u = ends[iu];
      ScanEnd& l = ends[il];
      if (u.resample == l.resample) continue;
      // the wider bracket first, until the two are apart or both exact
      while (!(u.hi < l.lo || l.hi < u.lo) && !(u.exact && l.exact))
        refine(u.width() >= l.width() ? &u : &l);
    }
  }
  // Each end's key: its value when exact, else a point of its bracket; the
  // keys order every pair that matters as the values do.
  struct Event {
    double key;
    int step;
  };
  std::vector<Event> ev;
  ev.reserve(ends.size());
  for (const auto& e : ends) {
    const double key = e.exact ? e.value : std::exp(0.5 * (e.in + e.out));
    ev.push_back(Event{key, e.upper ? +1 : -1});
  }
  // descending key; at equal keys the upper ends first
  std::sort(ev.begin(), ev.end(), [](const Event& a, const Event& b) {
    if (a.key != b.key) return a.key > b.key;
    return a.step > b.step;
  });
  // peak[i]: the largest count reached at the keys ev[0..i] (after the
  // upper ends at each key)
  const size_t n_ev = ev.size();
  std::vector<int> peak(n_ev);
  int count = 0, best = 0;
  for (size_t i = 0; i < n_ev; ++i) {
    count += ev[i].step;
    best = std::max(best, count);
    peak[i] = best;
  }
  // The largest N(eta) over eta > x and over eta >= x.
  auto max_above = [&](double x, bool inclusive) {
    int m = 0, uppers = 0, lowers_above = 0;
    for (size_t i = 0; i < n_ev; ++i) {
      if (ev[i].key > x) {
        m = peak[i];
        if (ev[i].step > 0) ++uppers; else ++lowers_above;
      } else if (inclusive && ev[i].key == x && ev[i].step > 0) {
        ++uppers;
      }
    }
    if (inclusive) m = std::max(m, uppers - lowers_above);
    return m;
  };
  for (const auto& piece : outer_set) {
    const int reach_lo = max_above(piece.first, true);
    const int reach_hi = max_above(piece.second, false);
    for (int k = first; k <= last; ++k)
      if (reach_lo >= k && reach_hi < k) (*covered)[k - first] = 1;
  }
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
// From kLazyDrawMinSize elements on, the inner resamples are drawn on
// demand, which reads only the outer resample's counts, not the order of
// its draws; there the outer resample is made a population of its counts
// (Population::from_resample()), the same counts from the same uniforms,
// unless `by_element` asks for the population of its draws in order
// (from_drawn(), the plain path the tests compare it with, on which every
// inner score also gets new working arrays).
template <class Score, class MakeScore, class Unif, class Tick>
void level_correction(Score& score, MakeScore& make_score, Population& data,
                      const Grid& grid, bool scan, int n_outer, int n_inner,
                      int first, Unif& unif, BinomialDraw binom, Tick& tick,
                      std::vector<int>* covered, bool by_element = false) {
  const int n_k = n_inner - first + 1;
  covered->assign(static_cast<size_t>(n_outer) * std::max(n_k, 0), 0);
  if (n_k <= 0) return;
  const bool by_counts = !by_element && data.size() >= kLazyDrawMinSize;
  std::vector<int> drawn;
  std::vector<std::pair<double, double>> outer_set, one;
  std::vector<double> eta_k;
  CoveringSets inner_sets;
  Population inner;
  // the scanned inner sets' ends, and the supports they are refined on
  std::vector<ScanEnd> ends;
  std::vector<std::vector<double>> kept_cw;
  std::vector<Support> kept;
  std::vector<int> decided;
  // Each outer resample's target and inner score take over the working
  // arrays of the score before (inner_score_on()), kept in `spare` between
  // them: new arrays for every outer resample cost more than their builds
  // on a large sample.
  std::unique_ptr<Score> spare;
  for (int b = 0; b < n_outer; ++b) {
    const Support so = by_counts ? data.draw(unif) : data.draw(unif, &drawn);
    if (scan) {
      covering_set(score, so, grid, &outer_set);
    } else {
      ThresholdFinder finder;
      const double t = finder.next(score, so, grid);
      outer_set.clear();
      if (t > 0.0) outer_set.push_back(std::make_pair(0.0, t));
    }
    if (by_counts) {
      inner.from_resample(data, so);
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
    if (scan && !by_element && inner.size() < kLazyDrawMinSize) {
      // resamples by element: each one's counts are kept (the next draw
      // overwrites the population's), so that its ends can be refined
      // after all are drawn
      ends.clear();
      if (kept_cw.size() < static_cast<size_t>(n_inner)) {
        kept_cw.resize(n_inner);
        kept.resize(n_inner);
      }
      for (int i = 0; i < n_inner; ++i) {
        const Support s = inner.draw_resample(unif, binom);
        kept_cw[i].assign(s.cw, s.cw + s.m + 1);
        kept[i] = s;
        kept[i].cw = kept_cw[i].data();
        scan_brackets(inner_score, kept[i], grid, i, &ends);
        tick();
      }
      decide_scanned(inner_score, kept, &ends, outer_set, first, n_inner,
                     &decided);
      for (int j = 0; j < n_k; ++j)
        (*covered)[b + static_cast<size_t>(n_outer) * j] = decided[j];
      keep_buffers();
      continue;
    }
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
