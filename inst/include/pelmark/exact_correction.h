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
// every inner set is found only as far as the decisions need
// (decide_scanned()), which leaves every decision as a sweep of the fully
// found sets makes it.  Inner resamples drawn on demand are kept the same
// way, each in a slot of a pool with arrays of its own, and their counts
// are drawn further where their sets are found further, within
// kScanKeptLazyMaxBytes (see there); on the plain path every set is found
// in full and swept.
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

// The decisions of one outer resample (column b of n_outer) at the counts
// first..last from a sweep of its fully found inner sets: whether the
// largest eta held by k of them lies in its own set.  `eta_k` is working
// space.
inline void sweep_decisions(const CoveringSets& inner,
                            const std::vector<std::pair<double, double>>&
                                outer_set,
                            int first, int last, int b, int n_outer,
                            std::vector<double>* eta_k,
                            std::vector<int>* covered) {
  eta_with_counts(inner, first, last, eta_k);
  for (int j = 0; j <= last - first; ++j)
    (*covered)[b + static_cast<size_t>(n_outer) * j] =
        (*eta_k)[j] >= 0.0 && in_sets(outer_set, (*eta_k)[j]);
}

// --- scanned inner sets, found only as far as the decisions need -----------
//
// With the scan, an outer resample's decision at count k is whether the
// largest eta held by k inner sets, eta_k, lies in a piece [L, H] of the
// outer set.  Read from above, the number N(eta) of inner sets holding eta
// rises only at an upper end, so eta_k >= L exactly when some eta >= L has
// N(eta) >= k, and eta_k <= H exactly when no eta > H has N(eta) >= k.
//
// Each inner set is known only in part: its coverage at the grid points
// from the top down to some point (the scan's points, evaluated from the
// top, where the posteriors are narrow and cheap, instead of from the
// bottom), and its ends between known points as the brackets the scan
// leaves (a covered and an uncovered log eta), each searched, by the steps
// covering_set() takes, only as far as needed.  From what is known, a
// subset of the set the full scan finds (unknown points taken as not
// covered, every end at the inner side of its bracket) and a superset
// (unknown points covered, ends at the outer side) bound N(eta) from below
// and above at every eta, and so both maxima.  Where the bounds leave a
// decision open, the brackets holding the outer end in question are
// searched, then the sets are scanned one grid point further down, then
// brackets of upper and lower ends that overlap are searched, and at last
// every bracket, until the bounds agree on every decision.  Carried to the
// end, every point is known and every end searched, which is the full
// scan; so every decision is the one a sweep of the fully found sets
// (eta_with_counts() and in_sets()) makes.  Builds are pure functions of
// the resample and eta, so the order of the evaluations changes nothing.

// The inner resamples' counts that decide_scanned() keeps, in bytes, at
// most; beyond that (many inner resamples of many distinct values) every
// set is found in full and swept, which keeps one resample at a time.
const double kScanKeptMaxBytes = 64.0 * 1024 * 1024;

// The same for inner resamples drawn on demand, kept in a pool
// (Population::draw_kept()), by the bytes written into it
// (Population::kept_bytes()).  A slot's pages become resident only where
// its scan reads them, mostly the narrow windows near the grid's top, so
// the pool takes a small part of what its arrays could hold (7 GB on a
// million distinct values).  Past this bound the decisions find every
// inner set in full, one after the other, and give each slot's pages back
// once its set is known (KeepWithin); past half of it, the pool's pages are
// given back before the next outer resample.  Where pages cannot be given back
// (kCanDiscardPages false), the pool is used only where it could not take
// more than this even in full; beyond, every set is found in full and
// swept.
const double kScanKeptLazyMaxBytes = 1024.0 * 1024 * 1024;

// decide_scanned()'s keeper of inner resamples drawn on demand, within
// `max_bytes` written; past it, a slot whose set is known in full gives
// its pages back (unless `let_go` is false, for checks that read the
// slots afterwards).
struct KeepWithin {
  Population* pool;
  double max_bytes;
  bool let_go;
  bool over() const { return pool->kept_bytes() > max_bytes; }
  void known(int i) {
    if (let_go && over()) pool->discard_kept(i);
  }
};

// One end of a piece of a scanned inner set, between grid points k - 1 and
// k: its EndSearch, started from the two points and their margins as
// covering_set() starts it, and taken one step at a time.  The end's value
// is exp(in) once the search is done.  `lo`..`hi` is the eta-range the value
// can take: the bracket, widened by a few ulps so that the rounding of exp()
// cannot put the value outside.
struct ScanEnd {
  EndSearch search;
  double value;  // the value once exact
  double lo, hi;
  bool exact;
  bool upper;
  int k;

  // Reads the search's bracket, or its value once done.
  void update() {
    exact = search.done();
    if (exact) {
      value = lo = hi = std::exp(search.in);
      return;
    }
    value = 0.0;
    lo = std::exp(std::min(search.in, search.out)) * (1.0 - 1e-15);
    hi = std::exp(std::max(search.in, search.out)) * (1.0 + 1e-15);
  }
  double width() const {
    return exact ? -1.0 : std::fabs(search.in - search.out);
  }
};

// What is known of one inner set: its support (counts kept, as the next
// draw overwrites the population's), its coverage at grid points kmin..
// (1 covered, 0 not, -1 not yet known) and the ends between known points,
// in the order found.
struct InnerScan {
  std::vector<double> cw;
  Support s;
  std::vector<signed char> cover;
  std::vector<double> margin;  // the margins at the known grid points
  int kmin = 0;
  std::vector<ScanEnd> ends;
};

// Scan points, as covering_set() places them.
inline int grid_last(const Grid& grid) {
  return static_cast<int>(
      std::ceil((grid.log_max - grid.log_min) / grid.log_step - 1e-9));
}
inline double grid_point(const Grid& grid, int k) {
  if (k == 0) return grid.log_min;
  return std::min(grid.log_min + k * grid.log_step, grid.log_max);
}

// One step of an end's search, as covering_set() takes it.
template <class Score>
void refine_end(Score& score, const Support& s, ScanEnd* e) {
  e->search.step(score, s);
  e->update();
}

// Scan set `a` one grid point further down, keeping a change of coverage
// as an end's bracket.
template <class Score>
void scan_down(Score& score, const Grid& grid, InnerScan* a) {
  const int k = a->kmin - 1;
  const double x = grid_point(grid, k);
  const double f = bracketing_margin(score, a->s, std::exp(x));
  const bool cur = f >= 0.0;
  a->cover[k] = cur;
  a->margin[k] = f;
  const bool above = a->cover[k + 1] != 0;
  if (cur != above) {
    ScanEnd e;
    const double xa = grid_point(grid, k + 1), fa = a->margin[k + 1];
    // as covering_set() starts it: `in` the covered one of the two points
    if (cur) {
      e.search.start(x, f, xa, fa);
    } else {
      e.search.start(xa, fa, x, f);
    }
    e.update();
    e.upper = cur;
    e.k = k + 1;
    a->ends.push_back(e);
  }
  a->kmin = k;
}

// Set `a` found in full: every grid point scanned and every end searched to
// its value.  Returns whether anything was left to find.
template <class Score>
bool find_in_full(Score& score, const Grid& grid, InnerScan* a) {
  bool moved = false;
  while (a->kmin > 0) {
    scan_down(score, grid, a);
    moved = true;
  }
  for (auto& e : a->ends)
    while (!e.exact) {
      refine_end(score, a->s, &e);
      moved = true;
    }
  return moved;
}

// Scan set `a` from the grid's top down to point k0.
template <class Score>
void scan_from_top(Score& score, const Grid& grid, int k0, InnerScan* a) {
  const int K = grid_last(grid);
  a->cover.assign(K + 1, -1);
  a->margin.assign(K + 1, 0.0);
  a->ends.clear();
  a->margin[K] = bracketing_margin(score, a->s, std::exp(grid_point(grid, K)));
  a->cover[K] = a->margin[K] >= 0.0;
  a->kmin = K;
  while (a->kmin > k0) scan_down(score, grid, a);
}

// The point the inner sets are first scanned down to: the highest below
// every finite upper end of the outer set (whose decisions then need no
// further points), the grid's top when there is none.
inline int first_scan_point(const Grid& grid,
                            const std::vector<std::pair<double, double>>& set) {
  double h = pos_inf();
  for (const auto& piece : set) h = std::min(h, piece.second);
  const int K = grid_last(grid);
  if (!(h < pos_inf())) return K;
  for (int k = K; k >= 0; --k)
    if (std::exp(grid_point(grid, k)) * (1.0 + 1e-15) < h) return k;
  return 0;
}

// The pieces of what is known of `a` as a subset (`outer` false) or a
// superset (true) of its full scan's set, as events (value, +1 at an upper
// end, -1 at a lower end) appended to `ev`.
inline void bound_events(const InnerScan& a, const Grid& grid, bool outer,
                         std::vector<std::pair<double, int>>* ev) {
  const int K = static_cast<int>(a.cover.size()) - 1;
  // the ends by grid index
  const ScanEnd* end_at[64];
  const ScanEnd** at = end_at;
  std::vector<const ScanEnd*> many;
  if (K + 1 > 64) {
    many.assign(K + 1, nullptr);
    at = many.data();
  } else {
    for (int k = 0; k <= K; ++k) end_at[k] = nullptr;
  }
  for (const auto& e : a.ends) at[e.k] = &e;
  double lower = 0.0;
  bool open = false;
  const bool top_known = a.kmin == 0;
  const double x_min = std::exp(grid_point(grid, a.kmin));
  if (a.cover[a.kmin]) {
    // covered at the lowest known point: down to 0 when that is the
    // grid's bottom or, for the superset, when the points below are taken
    // as covered; for the subset from that point
    lower = top_known || outer ? 0.0 : x_min * (1.0 + 1e-15);
    open = true;
  } else if (!top_known && outer) {
    // the unknown points below taken as covered
    ev->push_back(std::make_pair(0.0, -1));
    ev->push_back(std::make_pair(x_min * (1.0 + 1e-15), +1));
  }
  for (int k = a.kmin + 1; k <= K; ++k) {
    if ((a.cover[k] != 0) == (a.cover[k - 1] != 0)) continue;
    const ScanEnd& e = *at[k];
    if (!e.upper) {
      lower = outer ? e.lo : e.hi;
      open = true;
    } else {
      const double upper = outer ? e.hi : e.lo;
      if (lower <= upper) {
        ev->push_back(std::make_pair(lower, -1));
        ev->push_back(std::make_pair(upper, +1));
      }
      open = false;
    }
  }
  if (open) {
    ev->push_back(std::make_pair(lower, -1));
    ev->push_back(std::make_pair(pos_inf(), +1));
  }
}

// For events sorted by descending value (upper ends first at equal
// values): the largest number of sets holding an eta >= x (`inclusive`) or
// > x.
inline int largest_count_above(const std::vector<std::pair<double, int>>& ev,
                               double x, bool inclusive) {
  int count = 0, best = 0, uppers = 0, lowers_above = 0;
  for (const auto& e : ev) {
    if (e.first > x) {
      count += e.second;
      best = std::max(best, count);
      if (e.second > 0) ++uppers; else ++lowers_above;
    } else {
      if (inclusive && e.first == x && e.second > 0) ++uppers;
      else if (e.first < x) break;
    }
  }
  // the count at x itself
  if (inclusive) best = std::max(best, uppers - lowers_above);
  return best;
}

// What decide_scanned() may keep of the inner resamples: over() tells when
// they take more memory than allowed, and known(i) that set i is found in
// full, so that its resample is no longer read.  This one keeps every
// resample as long as the decisions take.
struct KeepAll {
  bool over() const { return false; }
  void known(int) {}
};

// The decisions of one outer resample at the counts first..last: covered[j]
// for count first + j, from its inner sets (`sets`, each scanned down to
// a point below every finite upper end of the outer set), found further as
// far as needed.  Once keep.over() (looked at between the sets of every
// step), every set is found in full, one after the other (as the last step
// finds them), each handed to keep.known() when it is.
template <class Score, class Keep = KeepAll>
void decide_scanned(Score& score, const Grid& grid,
                    std::vector<InnerScan>* sets_in, int n_sets,
                    const std::vector<std::pair<double, double>>& outer_set,
                    int first, int last, std::vector<int>* covered,
                    Keep keep = Keep()) {
  covered->assign(last - first + 1, 0);
  if (outer_set.empty()) return;
  std::vector<InnerScan>& sets = *sets_in;
  const int n_pieces = static_cast<int>(outer_set.size());
  // per piece: bounds on the largest counts at or above L and above H
  std::vector<int> reach_lo[2], beyond[2];
  std::vector<std::pair<double, int>> ev;
  auto by_value = [](const std::pair<double, int>& a,
                     const std::pair<double, int>& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second > b.second;
  };
  for (;;) {
    for (int side = 0; side < 2; ++side) {
      ev.clear();
      for (int i = 0; i < n_sets; ++i)
        bound_events(sets[i], grid, side == 1, &ev);
      std::sort(ev.begin(), ev.end(), by_value);
      reach_lo[side].assign(n_pieces, 0);
      beyond[side].assign(n_pieces, 0);
      for (int j = 0; j < n_pieces; ++j) {
        reach_lo[side][j] = largest_count_above(ev, outer_set[j].first, true);
        beyond[side][j] = largest_count_above(ev, outer_set[j].second, false);
      }
    }
    // side 0 the subset's counts (below the truth), 1 the superset's
    bool open = false;
    std::vector<char> open_lo(n_pieces, 0), open_hi(n_pieces, 0);
    for (int k = first; k <= last; ++k) {
      bool sure = false, may = false;
      for (int j = 0; j < n_pieces; ++j) {
        const bool a_sure = reach_lo[0][j] >= k, a_may = reach_lo[1][j] >= k;
        const bool b_sure = beyond[1][j] < k, b_may = beyond[0][j] < k;
        sure = sure || (a_sure && b_sure);
        may = may || (a_may && b_may);
      }
      (*covered)[k - first] = sure;
      if (sure == may) continue;
      open = true;
      for (int j = 0; j < n_pieces; ++j) {
        const bool a_sure = reach_lo[0][j] >= k, a_may = reach_lo[1][j] >= k;
        const bool b_sure = beyond[1][j] < k, b_may = beyond[0][j] < k;
        if (a_may && b_may) {
          if (a_sure != a_may) open_lo[j] = 1;
          if (b_sure != b_may) open_hi[j] = 1;
        }
      }
    }
    if (!open) return;
    bool moved = false;
    if (keep.over()) {
      // past the memory allowed: the full scan (4.), one set at a time
      for (int i = 0; i < n_sets; ++i) {
        find_in_full(score, grid, &sets[i]);
        keep.known(i);
      }
      continue;
    }
    // 1. search the brackets holding an outer end that a decision waits on
    for (int j = 0; j < n_pieces; ++j) {
      for (int side = 0; side < 2; ++side) {
        if (!(side == 0 ? open_lo[j] : open_hi[j])) continue;
        const double x = side == 0 ? outer_set[j].first : outer_set[j].second;
        for (int i = 0; i < n_sets && !keep.over(); ++i) {
          for (auto& e : sets[i].ends) {
            while (!e.exact && e.lo <= x && x <= e.hi) {
              refine_end(score, sets[i].s, &e);
              moved = true;
            }
          }
        }
      }
    }
    if (moved) continue;
    // 2. scan one point further down every set whose unknown points reach
    // an outer end a decision waits on
    double x_low = pos_inf();
    for (int j = 0; j < n_pieces; ++j) {
      if (open_lo[j]) x_low = std::min(x_low, outer_set[j].first);
      if (open_hi[j]) x_low = std::min(x_low, outer_set[j].second);
    }
    for (int i = 0; i < n_sets && !keep.over(); ++i) {
      InnerScan& a = sets[i];
      if (a.kmin > 0 &&
          std::exp(grid_point(grid, a.kmin)) * (1.0 + 1e-15) >= x_low) {
        scan_down(score, grid, &a);
        moved = true;
      }
    }
    if (moved) continue;
    // 3. search overlapping brackets of an upper and a lower end (the
    // wider first), of the same set too
    std::vector<ScanEnd*> up, low;
    std::vector<int> up_set, low_set;
    for (int i = 0; i < n_sets; ++i)
      for (auto& e : sets[i].ends) {
        if (e.exact) continue;
        (e.upper ? up : low).push_back(&e);
        (e.upper ? up_set : low_set).push_back(i);
      }
    for (size_t p = 0; p < up.size() && !keep.over(); ++p) {
      for (size_t q = 0; q < low.size() && !keep.over(); ++q) {
        ScanEnd& u = *up[p];
        ScanEnd& l = *low[q];
        while (!(u.hi < l.lo || l.hi < u.lo) && !(u.exact && l.exact)) {
          if (u.width() >= l.width()) {
            refine_end(score, sets[up_set[p]].s, &u);
          } else {
            refine_end(score, sets[low_set[q]].s, &l);
          }
          moved = true;
        }
      }
    }
    if (moved) continue;
    // 4. the full scan: every point known and every end at its value (the
    // two bounds are then the sets themselves and agree)
    for (int i = 0; i < n_sets; ++i) {
      if (find_in_full(score, grid, &sets[i])) moved = true;
      keep.known(i);
    }
    if (!moved) return;  // not reached: with nothing left to find, they agree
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
// From kLazyDrawMinSize elements on, the outer resamples are drawn on
// demand too, and are the populations of their inner resamples as such
// (Population::from_lazy_resample()), unless `by_element` asks for outer
// resamples by element, each the population of its draws in order
// (from_drawn(), the path of the smaller samples, on which every inner
// score also gets new working arrays).  `swept` (for checks), when given,
// gets the decisions of a full sweep of the same inner resamples where
// those drawn on demand are kept (Population::draw_kept()), within
// `kept_max_bytes`: swept after the decisions, with no slot's pages given
// back, or (`sweep_first`) before them, with pages given back as without
// the check.
template <class Score, class MakeScore, class Unif, class Tick>
void level_correction(Score& score, MakeScore& make_score, Population& data,
                      const Grid& grid, bool scan, int n_outer, int n_inner,
                      int first, Unif& unif, BinomialDraw binom, Tick& tick,
                      std::vector<int>* covered, bool by_element = false,
                      std::vector<int>* swept = nullptr,
                      double kept_max_bytes = kScanKeptLazyMaxBytes,
                      bool sweep_first = false) {
  const int n_k = n_inner - first + 1;
  covered->assign(static_cast<size_t>(n_outer) * std::max(n_k, 0), 0);
  if (n_k <= 0) return;
  const bool on_demand = !by_element && data.size() >= kLazyDrawMinSize;
  std::vector<int> drawn;
  std::vector<std::pair<double, double>> outer_set, one;
  std::vector<double> eta_k;
  CoveringSets inner_sets;
  Population inner;
  // what is known of the scanned inner sets
  std::vector<InnerScan> scanned;
  std::vector<int> decided;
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
    const bool keep_by_element =
        !on_demand && inner.size() < kLazyDrawMinSize &&
        8.0 * n_inner * (inner.distinct() + 1.0) <= kScanKeptMaxBytes;
    const bool keep_on_demand =
        on_demand &&
        (kCanDiscardPages ||
         n_inner * inner.kept_slot_bytes() <= kScanKeptLazyMaxBytes);
    if (scan && !by_element && (keep_by_element || keep_on_demand)) {
      // Every inner resample is kept, so that its set can be found further
      // after all are drawn: by element, its counts are copied (the next
      // draw overwrites the population's), and every resample is drawn, so
      // the uniforms of the next outer resample are the same; on demand,
      // each one is drawn into a slot of its own, and its counts are drawn
      // further wherever its set is found further.
      if (scanned.size() < static_cast<size_t>(n_inner))
        scanned.resize(n_inner);
      const int k0 = first_scan_point(grid, outer_set);
      // The check: the same kept resamples' sets found in full (their other
      // counts drawn then) and swept, each as it is drawn (`sweep_first`)
      // or all after the decisions; slots give their pages back only in
      // the first case, as without the check.
      const bool check = swept != nullptr && on_demand;
      const bool let_go = kCanDiscardPages && (!check || sweep_first);
      if (check) {
        inner_sets.clear();
        swept->resize(covered->size());
      }
      for (int i = 0; i < n_inner; ++i) {
        InnerScan& a = scanned[i];
        if (on_demand) {
          a.s = inner.draw_kept(i, binom);
          if (check && sweep_first) {
            covering_set(inner_score, a.s, grid, &one);
            inner_sets.add(i, one);
          }
        } else {
          const Support s = inner.draw_resample(unif, binom);
          a.cw.assign(s.cw, s.cw + s.m + 1);
          a.s = s;
          a.s.cw = a.cw.data();
        }
        if (!outer_set.empty()) {
          scan_from_top(inner_score, grid, k0, &a);
          // past the pool's bound already: the set found in full now, and
          // its slot's pages given back
          if (on_demand && let_go && inner.kept_bytes() > kept_max_bytes) {
            find_in_full(inner_score, grid, &a);
            inner.discard_kept(i);
          }
        }
        tick();
      }
      if (check && sweep_first)
        sweep_decisions(inner_sets, outer_set, first, n_inner, b, n_outer,
                        &eta_k, swept);
      if (on_demand) {
        decide_scanned(inner_score, grid, &scanned, n_inner, outer_set,
                       first, n_inner, &decided,
                       KeepWithin{&inner, kept_max_bytes, let_go});
      } else {
        decide_scanned(inner_score, grid, &scanned, n_inner, outer_set,
                       first, n_inner, &decided);
      }
      for (int j = 0; j < n_k; ++j)
        (*covered)[b + static_cast<size_t>(n_outer) * j] = decided[j];
      if (check && !sweep_first) {
        for (int i = 0; i < n_inner; ++i) {
          covering_set(inner_score, scanned[i].s, grid, &one);
          inner_sets.add(i, one);
        }
        sweep_decisions(inner_sets, outer_set, first, n_inner, b, n_outer,
                        &eta_k, swept);
      }
      // Each outer resample starts with the pool at half its bound at most,
      // so that one passes it only by what its own decisions write.
      if (on_demand && let_go && inner.kept_bytes() > 0.5 * kept_max_bytes)
        inner.discard_kept();
      keep_buffers();
      continue;
    }
    if (scan) {
      inner_sets.clear();
      for (int i = 0; i < n_inner; ++i) {
        const Support s = inner.draw_resample(unif, binom);
        covering_set(inner_score, s, grid, &one);
        inner_sets.add(i, one);
        tick();
      }
      sweep_decisions(inner_sets, outer_set, first, n_inner, b, n_outer,
                      &eta_k, covered);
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
