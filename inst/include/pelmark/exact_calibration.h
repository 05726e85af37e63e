// Calibration of the learning rate on fixed bootstrap resamples, with the
// exact posteriors of exact_posterior.h.
//
// With the resamples held fixed, whether resample b's interval covers its
// target is a deterministic function of eta.  The covering set C_b (a union
// of eta-intervals) is found by a scan over a grid in log eta followed by a
// search by false position (EndSearch), to a relative width of kBisectTol,
// at every change between neighbouring grid points.  The coverage at eta is the share of resamples
// with eta in C_b, an exact step function of eta, and the calibrated eta is
// the largest eta at which it reaches conf.  When every C_b is an interval
// (0, eta_b], as for most levels, this is an order statistic of the eta_b.
// Covering sets that start above 0 (off-median quantiles, whose posterior
// puts the share 1 - tau below any interior point as eta -> 0) are handled
// the same way.  A component narrower than one grid step can be missed; the
// grid step is an argument.
//
// Resamples are multinomial counts over the sorted distinct values of the
// population.  Below kLazyDrawMinSize elements, element j of a resample is
// population element floor(n U_j), one uniform per element, as a
// with-replacement sample of the population vector draws it; from that size
// on, the counts are drawn on demand by binomial splits (LazyResample), only
// around the cells the posterior builds read.  One resample is held at a
// time.
//
// No R API is used: uniforms come from a callable, and a callable `tick` is
// called after every resample (the R glue looks for interrupts there).
#ifndef PELMARK_EXACT_CALIBRATION_H
#define PELMARK_EXACT_CALIBRATION_H

#include <pelmark/binomial_draw.h>
#include <pelmark/exact_posterior.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace pelmark {
namespace exact {

// Relative width (in eta) to which every end of a covering set is found.
const double kBisectTol = 1e-10;

// Populations of at least this many elements are resampled on demand
// (LazyResample): there a posterior build reads a window of a few times
// sqrt(n) cells, so drawing those costs less than n uniforms.  Near
// n = 2000 the two cost about the same (bench/exact-speed.md measures
// both), and the uniforms keep the resamples a with-replacement sample of
// the data vector draws.
const int kLazyDrawMinSize = 20000;

// Populations below this many elements tally a resample's draws on their
// values directly (Population::draw): the value indices and the counts,
// 4 bytes an element each, then stay within a typical L2 cache.
const int kDirectTallyMaxSize = 1 << 16;

// Binomial draws for LazyResample: BinomialDraw (pelmark/binomial_draw.h),
// a count of n trials with success probability p.

// One bootstrap resample of a population as multinomial counts over its m
// sorted distinct values, drawn only where they are read.  A binary tree
// over the values holds each node's share of the population; a node's count
// is split between its children by a binomial draw with the left child's
// share of the node, the root holding all n.  Every split is drawn once per
// resample, when a count below it is first needed, so the counts are one
// multinomial draw however they are read.  The prefix sum at any value costs
// O(log m) draws, a window of w values O(w + log m): a posterior build reads
// a window around its mode, far fewer than the n uniforms of a draw by
// element on a large population.  Which splits are drawn, and so the random
// numbers used, depends on the cells read.
class LazyResample : public CountSource {
 public:
  // The population: m values with whole-number counts.
  void set_population(const double* values, const double* counts, int m) {
    parent_ = nullptr;
    values_ = values;
    m_ = m;
    leaves_ = 1;
    while (leaves_ < m) leaves_ <<= 1;
    // every entry written once: the leaves, the empty leaves past m, the
    // inner nodes (entry 0 is not a node)
    share_.resize(2 * leaves_);
    share_[0] = 0.0;
    for (int j = 0; j < m; ++j) share_[leaves_ + j] = counts[j];
    std::fill(share_.begin() + leaves_ + m, share_.end(), 0.0);
    for (int i = leaves_ - 1; i >= 1; --i)
      share_[i] = share_[2 * i] + share_[2 * i + 1];
    size_arrays();
  }

  // The population: the resample `parent` holds at the time of each draw
  // (a resample of a resample, both drawn on demand).  A node's share is
  // the parent's count there, drawn when first read: an inner resample
  // reads only the parent's counts under the nodes it splits, so neither
  // resample is drawn in full.  Values with no count in the parent stay in
  // the tree (share 0: never drawn).  The parent must not start a new
  // resample while this one is read.
  void set_parent(LazyResample* parent) {
    parent_ = parent;
    values_ = parent->values_;
    m_ = parent->m_;
    leaves_ = parent->leaves_;
    size_arrays();
  }

  // The resample drawn last, as a support (for the population of a
  // resample drawn from it).
  Support current() {
    Support s;
    s.v = values_;
    s.cw = cw_.data();
    s.m = m_;
    s.lazy = this;
    return s;
  }

  // A new resample; nothing is drawn yet.
  Support draw(BinomialDraw binom) {
    binom_ = binom;
    if (++epoch_ == 0) {
      // the epochs wrapped around: clear them, so that none matches
      std::fill(node_epoch_.begin(), node_epoch_.end(), 0u);
      std::fill(cw_epoch_.begin(), cw_epoch_.end(), 0u);
      epoch_ = 1;
    }
    const double total = share(1);
    count_[1] = total;
    node_epoch_[1] = epoch_;
    cw_[0] = 0.0;
    cw_[m_] = total;
    cw_epoch_[0] = cw_epoch_[m_] = epoch_;
    Support s;
    s.v = values_;
    s.cw = cw_.data();
    s.m = m_;
    s.lazy = this;
    return s;
  }

  void fill(int c) override {
    if (c < m_ && cw_epoch_[c + 1] == epoch_) {
      cw_[c] = cw_[c + 1] - node(leaves_ + c);
    } else if (c > 0 && cw_epoch_[c - 1] == epoch_) {
      cw_[c] = cw_[c - 1] + node(leaves_ + c - 1);
    } else {
      cw_[c] = prefix(c);
    }
    cw_epoch_[c] = epoch_;
    written_ += 1.0;
  }

  // The last c with cw[c] <= w, for 0 <= w < n: down the tree, keeping
  // base <= w < base + count(node).
  int last_at_most(double w) override {
    int i = 1;
    double base = 0.0;
    while (i < leaves_) {
      const double left = node(2 * i);
      if (base + left <= w) {
        base += left;
        i = 2 * i + 1;
      } else {
        i = 2 * i;
      }
    }
    const int c = std::min(i - leaves_, m_ - 1);
    if (cw_epoch_[c] != epoch_) {
      cw_[c] = base;
      cw_epoch_[c] = epoch_;
      written_ += 1.0;
    }
    return c;
  }

  // Entries (counts and prefix sums) written since the arrays' pages were
  // last given back (discard()), over all resamples: a bound on how many of
  // them are resident, as only written pages become so.
  double written() const { return written_; }

  // Gives the arrays' pages back to the system (discard_pages()), keeping
  // the arrays: every count and prefix sum then reads as not drawn (epoch
  // 0), so the present resample must not be read again; the next draw()
  // starts afresh.
  void discard() {
    discard_pages(&count_);
    discard_pages(&cw_);
    discard_pages(&node_epoch_);
    discard_pages(&cw_epoch_);
    written_ = 0.0;
  }

  // Every count, drawing what is still undrawn (for checks).
  void counts(std::vector<double>* out) {
    out->resize(m_);
    for (int j = 0; j < m_; ++j) (*out)[j] = node(leaves_ + j);
  }

 private:
  // The arrays of a resample, at least 2 * leaves_ nodes and m_ + 1 prefix
  // sums.  The counts and prefix sums of a resample are valid only where
  // their epoch is the present resample's, and epochs only grow, so arrays
  // left from an earlier population hold nothing that could be read as
  // valid: they are kept (at least as long as needed) instead of cleared,
  // which on a large population saves writing tens of megabytes each time.
  // The counts are written before they are read, and the epochs start at
  // 0 without being written (see lazy_vector.h): only the pages of the
  // nodes and prefix sums a resample reads become resident.
  void size_arrays() {
    if (count_.size() < 2 * static_cast<size_t>(leaves_)) {
      count_.resize(2 * leaves_);
      node_epoch_.resize(2 * leaves_);
    }
    if (cw_.size() < static_cast<size_t>(m_) + 1) {
      cw_.resize(m_ + 1);
      cw_epoch_.resize(m_ + 1);
    }
  }

  // Node i's share of the population: its count in the parent resample,
  // or its weight.
  double share(int i) { return parent_ ? parent_->node(i) : share_[i]; }

  // Count of node i, drawing the splits on the way down from its nearest
  // drawn ancestor.
  double node(int i) {
    if (node_epoch_[i] == epoch_) return count_[i];
    int depth = 0;
    int a = i;
    while (node_epoch_[a] != epoch_) {
      a >>= 1;
      ++depth;
    }
    for (int d = depth - 1; d >= 0; --d) {
      split(a);
      a = i >> d;
    }
    return count_[i];
  }

  void split(int i) {
    const int l = 2 * i;
    const double c = count_[i];
    double left = 0.0;
    if (c > 0.0) {
      const double sl = share(l), sr = share(l + 1);
      if (sr == 0.0) {
        left = c;
      } else if (sl > 0.0) {
        left = binom_(c, sl / (sl + sr));
      }
    }
    count_[l] = left;
    count_[l + 1] = c - left;
    node_epoch_[l] = node_epoch_[l + 1] = epoch_;
    written_ += 2.0;
  }

  // Sum of the counts of the values below c.
  double prefix(int c) {
    int i = 1, lo = 0, size = leaves_;
    double sum = 0.0;
    while (size > 1) {
      const int half = size / 2;
      if (c >= lo + half) {
        sum += node(2 * i);
        i = 2 * i + 1;
        lo += half;
      } else {
        i = 2 * i;
      }
      size = half;
    }
    return sum;
  }

  const double* values_ = nullptr;
  int m_ = 0, leaves_ = 1;
  LazyResample* parent_ = nullptr;
  BinomialDraw binom_;
  std::vector<double> share_;
  UninitVector<double> count_, cw_;
  ZeroedVector<unsigned> node_epoch_;
  double written_ = 0.0;
};

// A population to resample from: sorted distinct values and, for each of its
// n elements in order, the index of the element's value.
class Population {
 public:
  // From data in their given order (element i is x[i]).  One sort of
  // (value, position) pairs gives both the distinct values and each
  // element's value index.
  void from_data(const double* x, int n) {
    nested_ = nullptr;
    values_.clear();
    element_.resize(n);
    if (std::is_sorted(x, x + n)) {
      // sorted data are in that order already: the same values and indices
      // without the pairs
      for (int i = 0; i < n; ++i) {
        if (values_.empty() || x[i] != values_.back()) values_.push_back(x[i]);
        element_[i] = static_cast<int>(values_.size()) - 1;
      }
      prepare();
      return;
    }
    std::vector<std::pair<double, int>> order(n);
    for (int i = 0; i < n; ++i) order[i] = std::make_pair(x[i], i);
    std::sort(order.begin(), order.end());
    for (int i = 0; i < n; ++i) {
      if (values_.empty() || order[i].first != values_.back())
        values_.push_back(order[i].first);
      element_[order[i].second] = static_cast<int>(values_.size()) - 1;
    }
    prepare();
  }

  // From sorted distinct values with whole-number counts (an outer resample
  // as the population of inner ones); elements run value by value.
  void from_counts(const double* values, const double* counts, int m) {
    nested_ = nullptr;
    values_.assign(values, values + m);
    element_.clear();
    for (int j = 0; j < m; ++j)
      for (long c = 0; c < static_cast<long>(counts[j]); ++c)
        element_.push_back(j);
    prepare();
  }

  // Bounds of the posterior on every support drawn from the population
  // (see Support); infinite by default.
  void set_bounds(double lo, double hi) {
    lo_ = lo;
    hi_ = hi;
  }

  int size() const {
    return nested_ ? nested_->size() : static_cast<int>(element_.size());
  }
  int distinct() const { return static_cast<int>(values_.size()); }
  const std::vector<double>& values() const { return values_; }

  // The population itself as a support (every element weight 1).
  Support whole() {
    if (nested_) {
      Support s = nested_->lazy_.current();
      s.lo = lo_;
      s.hi = hi_;
      return s;
    }
    size_tallies();
    std::fill(tally_.begin(), tally_.end(), 1);
    return tallied_sums();
  }

  // Draw one resample of size n; its counts stay valid until the next draw.
  // On a population whose arrays fit in cache, each draw is tallied on its
  // value directly.  On larger ones the draws are tallied per element first
  // (one random access per draw into an int array), then per value in one
  // pass over the elements: that halves the cache misses of tallying per
  // value directly.  The counts are the same either way.
  template <class Unif>
  Support draw(Unif& unif) {
    const int n = size();
    const double dn = static_cast<double>(n);
    size_tallies();
    if (n < kDirectTallyMaxSize) {
      std::fill(per_value_.begin(), per_value_.end(), 0);
      const int* element = element_.data();
      int* per_value = per_value_.data();
      for (int i = 0; i < n; ++i) {
        int j = static_cast<int>(dn * unif());
        if (j >= n) j = n - 1;
        ++per_value[element[j]];
      }
      return value_sums();
    }
    for (int i = 0; i < n; ++i) {
      int j = static_cast<int>(dn * unif());
      if (j >= n) j = n - 1;
      ++tally_[j];
    }
    return tallied_sums();
  }

  // One resample, by the draw that suits the population's size: on demand
  // (binomial draws) from kLazyDrawMinSize elements on, else by element
  // (uniforms).
  template <class Unif>
  Support draw_resample(Unif& unif, BinomialDraw binom) {
    return size() >= kLazyDrawMinSize ? draw_lazy(binom) : draw(unif);
  }

  // One resample drawn on demand (see LazyResample); valid until the next
  // draw of either kind.
  Support draw_lazy(BinomialDraw binom) {
    if (!lazy_ready_) {
      std::vector<double>& per_value = lazy_counts_;
      per_value.assign(values_.size(), 0.0);
      for (int e : element_) per_value[e] += 1.0;
      lazy_.set_population(values_.data(), per_value.data(), distinct());
      // the tree holds them now
      std::vector<double>().swap(per_value);
      lazy_ready_ = true;
    }
    Support s = lazy_.draw(binom);
    s.lo = lo_;
    s.hi = hi_;
    return s;
  }

  // Every count of the last resample drawn on demand.
  void lazy_counts(std::vector<double>* out) { lazy_.counts(out); }

  // On a population made by from_lazy_resample(): a resample drawn on
  // demand, as draw_lazy() draws it, into slot `slot` of a pool whose
  // resamples stay valid while the other slots draw (each slot has arrays
  // of its own), until that slot draws again.  The level correction keeps
  // its scanned inner resamples so, to find their sets further after all
  // are drawn.  The pool lives as long as the population.
  Support draw_kept(int slot, BinomialDraw binom) {
    while (static_cast<int>(kept_.size()) <= slot)
      kept_.emplace_back(new LazyResample());
    LazyResample& r = *kept_[slot];
    r.set_parent(&nested_->lazy_);
    Support s = r.draw(binom);
    s.lo = lo_;
    s.hi = hi_;
    return s;
  }

  // Bytes written into draw_kept()'s pool since its pages were last given
  // back: a bound on its resident memory, but for pages that hold only a
  // few written entries.
  double kept_bytes() const {
    double entries = 0.0;
    for (const auto& r : kept_) entries += r->written();
    return (sizeof(double) + sizeof(unsigned)) * entries;
  }
  // Gives a slot's pages back (its resample is no longer read), or every
  // slot's (LazyResample::discard()).
  void discard_kept(int slot) { kept_[slot]->discard(); }
  void discard_kept() {
    for (auto& r : kept_) r->discard();
  }

  // The most memory one slot of draw_kept()'s pool can take on this
  // population, in bytes: the counts and epochs of every node of the tree
  // and of every prefix sum.
  double kept_slot_bytes() const {
    const int m = nested_ ? nested_->distinct() : distinct();
    double leaves = 1.0;
    while (leaves < m) leaves *= 2.0;
    const double per_entry = sizeof(double) + sizeof(unsigned);
    return per_entry * (2.0 * leaves + m + 1.0);
  }

  // draw(), also writing the value index of every drawn element, in the
  // order of the draws, to `drawn` (what from_drawn() takes).
  template <class Unif>
  Support draw(Unif& unif, std::vector<int>* drawn) {
    const int n = size();
    const double dn = static_cast<double>(n);
    size_tallies();
    drawn->resize(n);
    for (int i = 0; i < n; ++i) {
      int j = static_cast<int>(dn * unif());
      if (j >= n) j = n - 1;
      ++tally_[j];
      (*drawn)[i] = element_[j];
    }
    return tallied_sums();
  }

  // A resample of `parent` as a population in its own right, its elements
  // in the order they were drawn (`drawn`, from parent.draw(unif, &drawn)):
  // the population from_data() makes of the resampled vector, without
  // forming the vector.
  void from_drawn(const Population& parent, const std::vector<int>& drawn) {
    nested_ = nullptr;
    lo_ = parent.lo_;
    hi_ = parent.hi_;
    const int mp = parent.distinct();
    std::vector<int> index(mp, -1);
    for (int j : drawn) index[j] = 0;
    values_.clear();
    for (int j = 0; j < mp; ++j) {
      if (index[j] < 0) continue;
      index[j] = static_cast<int>(values_.size());
      values_.push_back(parent.values_[j]);
    }
    element_.resize(drawn.size());
    for (size_t i = 0; i < drawn.size(); ++i) element_[i] = index[drawn[i]];
    prepare();
  }

  // The resample last drawn on demand from `parent` (parent.draw_lazy(),
  // still current) as the population of resamples drawn from it, on demand
  // too (LazyResample::set_parent()): an outer resample of the level
  // correction, whose inner resamples read only the counts under the cells
  // their posterior builds read, as the outer resample's own builds do, so
  // that neither is drawn in full.  whole() is the parent's resample.
  // Resamples by element (draw()) need elements, which such a population
  // has not, and sorted_elements() would need every count: neither is
  // called on it.  The parent must have at least kLazyDrawMinSize elements
  // (where draw_resample() draws on demand) and must not draw again while
  // this population is used.
  void from_lazy_resample(Population& parent) {
    nested_ = &parent;
    lo_ = parent.lo_;
    hi_ = parent.hi_;
    values_.clear();
    element_.clear();
    tally_.clear();
    per_value_.clear();
    cw_.clear();
    lazy_.set_parent(&parent.lazy_);
    lazy_ready_ = true;
  }

  // Whether the population is a resample drawn on demand
  // (from_lazy_resample()).
  bool on_demand() const { return nested_ != nullptr; }

  // Every element's value, sorted.
  std::vector<double> sorted_elements() const {
    std::vector<double> out;
    out.reserve(size());
    std::vector<int> count(values_.size(), 0);
    for (int e : element_) ++count[e];
    for (size_t j = 0; j < values_.size(); ++j)
      out.insert(out.end(), count[j], values_[j]);
    return out;
  }

 private:
  // The tallies of draws by element are made when first needed: a large
  // population drawn only on demand never needs them.
  void prepare() {
    lazy_ready_ = false;
    tally_.clear();
    per_value_.clear();
    cw_.clear();
  }
  void size_tallies() {
    if (tally_.size() != element_.size()) tally_.assign(element_.size(), 0);
    if (per_value_.size() != values_.size())
      per_value_.assign(values_.size(), 0);
    if (cw_.size() != values_.size() + 1) cw_.assign(values_.size() + 1, 0.0);
  }
  // The support of the drawn resample from the per-element tallies (which
  // are reset): per-value counts, then value_sums().
  Support tallied_sums() {
    const int n = size();
    std::fill(per_value_.begin(), per_value_.end(), 0);
    for (int i = 0; i < n; ++i) {
      per_value_[element_[i]] += tally_[i];
      tally_[i] = 0;
    }
    return value_sums();
  }
  // The support from the per-value counts: their prefix sums, summed in
  // integers.  The sums are whole numbers below 2^31, so they equal the
  // sums in double exactly; in integers the running sum is not a chain of
  // floating-point additions, each waiting for the last, which on large
  // samples was a sizeable share of a draw.
  Support value_sums() {
    const int m = distinct();
    int run = 0;
    cw_[0] = 0.0;
    for (int j = 0; j < m; ++j) {
      run += per_value_[j];
      cw_[j + 1] = static_cast<double>(run);
    }
    return support();
  }
  // The support on the current prefix sums.
  Support support() {
    Support s;
    s.v = values_.data();
    s.cw = cw_.data();
    s.m = distinct();
    s.lo = lo_;
    s.hi = hi_;
    return s;
  }

  std::vector<double> values_, cw_;
  double lo_ = neg_inf(), hi_ = pos_inf();
  std::vector<int> element_, tally_, per_value_;
  // A population made by from_lazy_resample(): the population whose
  // resample it is (else null).
  Population* nested_ = nullptr;
  std::vector<double> lazy_counts_;  // the counts the lazy draws split
  LazyResample lazy_;
  bool lazy_ready_ = false;
  std::vector<std::unique_ptr<LazyResample>> kept_;  // see draw_kept()
};

// The value of rank r (from 0) among the elements of a support: v[j] with
// cw[j] <= r < cw[j + 1] (on a resample drawn on demand, found down the
// tree of its counts).
inline double value_of_rank(const Support& s, double r) {
  const int j = s.lazy != nullptr
                    ? s.lazy->last_at_most(r)
                    : static_cast<int>(std::upper_bound(s.cw, s.cw + s.m + 1,
                                                        r) - s.cw) - 1;
  return s.v[j];
}

// --- what a resample's interval is scored against ---------------------------

// The scores' margins compare a share p of posterior mass (a tail share
// beyond the target, or the share outside an interval) with a level a in
// (0, 1): the interval covers when p >= a.  As eta grows the posterior
// concentrates and p falls roughly like exp(-c eta), so p - a or log p -
// log a flattens out in log eta, and a root search on log eta needs many
// steps.  The margin log(-log a) - log(-log p) has the same sign and is close
// to linear in log eta, which false position then solves in a few steps.
// `reached` is the comparison itself (p >= a, or its equivalent in the
// score's own terms), which decides the sign wherever rounding in the logs
// would not: 0 for a reached level whose margin rounds below 0, and -1e300
// (not finite for the search) for one not reached whose margin is not
// negative.
inline double share_margin(double p, double a, bool reached) {
  const double m = std::log(-std::log(a)) - std::log(-std::log(p));
  if (reached) return m >= 0.0 ? m : 0.0;
  return std::isfinite(m) && m < 0.0 ? m : -1e300;
}

// Coarse builds.  Most margins a search evaluates are far from 0, and their
// sign is known from a coarse build (window cut kCoarseCut instead of
// kCut), which costs about half a full build.  A window's neglected mass is
// below exp(-cut) of its total on each side, so a share read from a coarse
// build differs from the full build's by a few times exp(-kCoarseCut): a
// CDF value by at most about 2 exp(-kCoarseCut), and a pair's interval
// probability, formed from such values, their quantiles and their products,
// by a small multiple of that.  A score's sure_margin() gives the margin of
// a coarse build only when every share its decision compares lies further
// than kCoarseBand exp(-kCoarseCut) (about 4e-4) from its level, and else
// reports that the full build is needed.  The sign, which is all a
// bracket's ends need, is then the full build's; the value is close to it.
const double kCoarseBand = 64.0;
inline double coarse_band() { return kCoarseBand * std::exp(-kCoarseCut); }

// --- decisions from part of a window ---------------------------------------

// The side a law's window grows on next, for a decision that needs only
// part of it: the side whose neglected mass may be larger, among the sides
// still open (not yet at the tail, and with a neglected mass not yet below
// where a coarse build's walk stops).  0 when neither side is open, -1 for
// the left, +1 for the right.
inline int next_side(const Law& law) {
  const double floor = law.cut() * law.largest_mass();
  const double nl = law.left_bound(), nr = law.right_bound();
  const bool left_open = !law.left_done() && !(nl < floor);
  const bool right_open = !law.right_done() && !(nr < floor);
  if (!left_open && !right_open) return 0;
  return left_open && (!right_open || nl >= nr) ? -1 : 1;
}

// Bounds on a law's CDF at a point from its partial window: `below` and
// `above` the window's masses on either side of the point, which lies left
// of the window (`left_of`), right of it (`right_of`) or in it.  Beyond the
// window's edges lie at most the masses left_bound() and right_bound().
inline void cdf_bounds_of(const Law& law, double below, double above,
                          bool left_of, bool right_of, double* lo,
                          double* hi) {
  const double nl = law.left_bound(), nr = law.right_bound();
  const double below_max = below + nl + (right_of ? nr : 0.0);
  const double above_max = above + nr + (left_of ? nl : 0.0);
  *lo = below / (below + above_max);
  *hi = below_max / (below_max + above);
}

// One law's window masses below and above a point, kept as the window
// grows one cell at a time (on the side whose neglected mass may be
// larger, while a side is open), for a decision that reads the law's CDF
// at that point alone.
class PointMasses {
 public:
  PointMasses(Law& law, double q)
      : law_(law), q_(q), cell_(law.cell_of(q)) {}
  void add(int c) {
    if (c < cell_) {
      below_ += law_.mass(c);
    } else if (c > cell_) {
      above_ += law_.mass(c);
    } else {
      double l, r;
      law_.shares(c, law_.offset(c, q_), &l, &r);
      below_ += law_.mass(c) * l;
      above_ += law_.mass(c) * r;
    }
  }
  double total() const { return below_ + above_; }
  // One cell more (next_side()); whether a side was open.
  bool grow() {
    const int side = next_side(law_);
    if (side == 0) return false;
    if (side < 0) {
      law_.grow_left();
      add(law_.cell_lo());
    } else {
      law_.grow_right();
      add(law_.cell_hi());
    }
    return true;
  }
  // Bounds on the law's CDF at the point.
  void cdf_bounds(double* lo, double* hi) const {
    cdf_bounds_of(law_, below_, above_, cell_ < law_.cell_lo(),
                  cell_ > law_.cell_hi(), lo, hi);
  }

 private:
  Law& law_;
  double q_;
  int cell_;
  double below_ = 0.0, above_ = 0.0;
};

// One quantile: an interval leaving the shares a_lower and a_upper of the
// posterior below and above it covers theta iff F(theta) >= a_lower and
// 1 - F(theta) >= a_upper.  The equal-tailed interval has both shares
// (1 - conf)/2; the upper bound F^{-1}(conf), which covers iff
// F(theta) <= conf, has (0, 1 - conf); the lower bound F^{-1}(1 - conf) has
// (1 - conf, 0).
enum class Side { two_sided = 0, upper = 1, lower = 2 };

class QuantileScore {
 public:
  QuantileScore(double tau, double conf, double theta,
                Side side = Side::two_sided)
      : tau_(tau), theta_(theta) {
    const double alpha = 1.0 - conf;
    switch (side) {
      case Side::two_sided: a_lower_ = a_upper_ = 0.5 * alpha; break;
      case Side::upper: a_lower_ = 0.0; a_upper_ = alpha; break;
      case Side::lower: a_lower_ = alpha; a_upper_ = 0.0; break;
    }
  }
  bool covers(const Support& s, double eta) {
    law_.start(s, tau_, eta);
    double lo, up;
    law_.split_once(theta_, &lo, &up);
    const double t = lo + up;
    return lo >= a_lower_ * t && up >= a_upper_ * t;
  }
  // A continuous function of eta, >= 0 exactly where covers() holds: the
  // share_margin() of F(theta) against a_lower and of 1 - F(theta) against
  // a_upper, the smaller of the two (a tail with share 0 sets no
  // condition).
  double margin(const Support& s, double eta) {
    law_.start(s, tau_, eta);
    double lo, up;
    law_.split_once(theta_, &lo, &up);
    return margin_of(lo, up);
  }
  // Whether covers() holds at eta, when that is sure from a window grown
  // only as far as the decision needs (false: not sure, the caller builds
  // the posterior).  Starting from the mode, the side whose neglected mass
  // may be larger grows first, one cell at a time.  The shares below and
  // above theta then lie between what the window holds and that plus the
  // bounds on the mass beyond its edges, so F(theta) lies in an interval;
  // the decision is sure once that interval lies further than coarse_band()
  // from the levels it is compared with, which is also where a coarse build
  // would have decided it, and the same way.  Most resamples decide within
  // a small part of a coarse build's window; the walk stops unsure once
  // both edges are where a coarse build's would be.
  bool sure_cover(const Support& s, double eta, bool* covered) {
    Law& law = law_;
    law.begin(s, tau_, eta, kCoarseCut);
    // window mass below and above theta, kept as cells are added
    PointMasses at(law, theta_);
    for (int c = law.cell_lo(); c <= law.cell_hi(); ++c) at.add(c);
    const double band = coarse_band();
    for (;;) {
      double f_min, f_max;
      at.cdf_bounds(&f_min, &f_max);
      // (f_min, f_max not a number: nothing in the window yet, grow on)
      if (f_min == f_min && f_max == f_max) {
        const bool low_ok = !(a_lower_ > 0.0) || f_min >= a_lower_ + band;
        const bool high_ok = !(a_upper_ > 0.0) || 1.0 - f_max >= a_upper_ + band;
        if (low_ok && high_ok) {
          *covered = true;
          return true;
        }
        if ((a_lower_ > 0.0 && f_max <= a_lower_ - band) ||
            (a_upper_ > 0.0 && 1.0 - f_min <= a_upper_ - band)) {
          *covered = false;
          return true;
        }
      }
      if (!at.grow()) return false;
    }
  }

  // The margin of a coarse build when its sign is sure (see coarse_band());
  // false when the full build is needed.
  bool sure_margin(const Support& s, double eta, double* m) {
    law_.start(s, tau_, eta, kCoarseCut);
    double lo, up;
    law_.split_once(theta_, &lo, &up);
    const double t = lo + up, band = coarse_band();
    if (a_lower_ > 0.0 && std::fabs(lo / t - a_lower_) <= band) return false;
    if (a_upper_ > 0.0 && std::fabs(up / t - a_upper_) <= band) return false;
    *m = margin_of(lo, up);
    return true;
  }

 private:
  double margin_of(double lo, double up) const {
    const double t = lo + up;
    const bool covered = lo >= a_lower_ * t && up >= a_upper_ * t;
    if (a_lower_ == a_upper_)
      return share_margin(std::min(lo, up) / t, a_lower_, covered);
    double m = pos_inf();
    if (a_lower_ > 0.0) m = share_margin(lo / t, a_lower_, covered);
    if (a_upper_ > 0.0)
      m = std::min(m, share_margin(up / t, a_upper_, covered));
    return m;
  }

  double tau_, theta_, a_lower_ = 0.0, a_upper_ = 0.0;
  Law law_;

 public:
  // Exchanges the law's working arrays with another score's (see
  // Law::swap_buffers()).
  void swap_buffers(QuantileScore& other) { law_.swap_buffers(other.law_); }
  void swap_buffers(Law& other) { law_.swap_buffers(other); }
};

// The margin of a pair's or a tolerance interval's score from the interval
// probability p at tail level t (t >= 1/2: the cap, where it covers), and
// whether a coarse build's p and t leave its sign sure.  Where t is 0 the
// interval's probability is 1 (at least 1 - 2t for any t), so a coarse
// build's t at 0 means the full build's p is above 1 - 4 exp(-kCoarseCut),
// beyond conf when 1 - conf clears the band.
inline double probability_margin(double p, double t, double conf) {
  if (t >= 0.5) return 1.0;
  if (!(t > 0.0)) return -1.0;
  return share_margin(1.0 - p, 1.0 - conf, p <= conf);
}
inline bool probability_sure(double p, double t, double conf) {
  const double band = coarse_band();
  if (t >= 0.5) return t >= 0.5 + band;
  if (!(t > 0.0)) return 1.0 - conf > band;
  return std::fabs(p - conf) > band;
}

// margin() and sure_margin() of a score whose probability(s, eta, log_cut,
// &t) gives the interval probability P at its tail level t.
template <class Score>
double full_probability_margin(Score* score, const Support& s, double eta,
                               double conf) {
  double t;
  const double p = score->probability(s, eta, kCut, &t);
  return probability_margin(p, t, conf);
}
template <class Score>
bool coarse_probability_margin(Score* score, const Support& s, double eta,
                               double conf, double* m) {
  double t;
  const double p = score->probability(s, eta, kCoarseCut, &t);
  if (!probability_sure(p, t, conf)) return false;
  *m = probability_margin(p, t, conf);
  return true;
}

// --- decisions from part of two windows -----------------------------------

// Grows a law's window by up to `run` cells (next_side()); whether a side
// is still open.
inline bool grow_window(Law& law, int run) {
  for (int i = 0;; ++i) {
    const int side = next_side(law);
    if (side == 0) return false;
    if (i == run) return true;
    if (side < 0) {
      law.grow_left();
    } else {
      law.grow_right();
    }
  }
}

// Bounds on a law's CDF at q from its finished, partial window.
inline void cdf_bounds(const Law& law, double q, double* lo, double* hi) {
  double below, above;
  law.split(q, &below, &above);
  const int c = law.cell_of(q);
  cdf_bounds_of(law, below, above, c < law.cell_lo(), c > law.cell_hi(), lo,
                hi);
}

// The covering decision P(t) <= conf (covered from t = 1/2 on) when the
// tail level t lies in [t_min, t_max], the laws' CDFs having been widened
// by `shift` and the joint law being within eps of the product of the
// laws (see sure_tail_decision()): sure once P(t), within 4 shift + eps
// of (1 - t)^2, lies further than twice coarse_band() from conf, or t
// beyond 1/2 by the band; false when not sure, else *covered.
inline bool tail_decision(double t_min, double t_max, double shift,
                          double eps, double conf, bool* covered) {
  const double band = coarse_band();
  const double slack = 4.0 * shift + eps;
  if (t_min >= 0.5 + band) {
    *covered = true;
    return true;
  }
  const double t_low = std::min(t_min, 0.5);
  if (t_min > band &&
      (1.0 - t_low) * (1.0 - t_low) + slack <= conf - 2.0 * band) {
    *covered = true;
    return true;
  }
  if (t_max < 0.5 - band &&
      (1.0 - t_max) * (1.0 - t_max) - slack >= conf + 2.0 * band) {
    *covered = false;
    return true;
  }
  return false;
}

// A pair's or a tolerance interval's covering decision (P(t) <= conf at
// its tail level t, covered from t = 1/2 on) from the two laws' windows
// (begun, L the lower) grown only as far as it needs, as
// QuantileScore::sure_cover() decides for one law: false when not sure,
// else *covered.  The windows grow by runs of cells that double, each law
// on the side whose neglected mass may be larger.  Once they are apart,
// L > U only where L lies beyond its window's right edge or U before its
// window's left edge, so the joint law differs from the product of the
// two laws by at most eps = the share of those two masses: its marginal
// CDFs by at most shift = 2 eps / (1 - eps), its interval probability at
// tail level t from (1 - t)^2 by less than 4 shift + eps.
// `tail_bounds(shift, &t_min, &t_max)` bounds t from the laws' CDF bounds
// (cdf_bounds()) widened by shift.  The decision is sure once P(t) lies
// further than twice coarse_band() from conf (or t beyond 1/2 by the
// band), where a coarse build would decide it too, and the same way; the
// walk stops unsure once both windows reach the edges of a coarse
// build's.
template <class TailBounds>
bool sure_tail_decision(Law& L, Law& U, double conf, TailBounds& tail_bounds,
                        bool* covered) {
  for (int run = 16;; run *= 2) {
    const bool open_l = grow_window(L, run);
    const bool open_u = grow_window(U, run);
    L.finish();
    U.finish();
    if (L.cell_hi() < U.cell_lo() && L.total() > 0.0 && U.total() > 0.0) {
      const double eps =
          L.right_bound() / L.total() + U.left_bound() / U.total();
      if (eps < 0.25) {
        const double shift = 2.0 * eps / (1.0 - eps);
        double t_min, t_max;
        tail_bounds(shift, &t_min, &t_max);
        if (tail_decision(t_min, t_max, shift, eps, conf, covered))
          return true;
      }
    }
    if (!open_l && !open_u) return false;
  }
}

// Pair: the simultaneous interval [G_L^{-1}(t*), G_U^{-1}(1 - t*)] holds the
// reference pair (lower limit at or below ref_lower, upper at or above
// ref_upper) iff t* <= t_ref = min(G_L(ref_lower), 1 - G_U(ref_upper)).  The
// interval's joint probability P(t) falls strictly with t and P(t*) = conf,
// so (below the cap t* <= 1/2) that holds iff P(t_ref) <= conf: one marginal
// quantile instead of a root search.
class PairScore {
 public:
  PairScore(double tau_lower, double tau_upper, double conf, double ref_lower,
            double ref_upper)
      : tl_(tau_lower), tu_(tau_upper), conf_(conf), rl_(ref_lower),
        ru_(ref_upper) {}
  bool covers(const Support& s, double eta) { return margin(s, eta) >= 0.0; }
  // The share_margin() of 1 - P(t_ref) against 1 - conf: continuous in
  // eta, >= 0 exactly where the interval covers (P(t_ref) <= conf; a
  // positive constant where t_ref reaches the cap 1/2).
  double margin(const Support& s, double eta) {
    return full_probability_margin(this, s, eta, conf_);
  }
  // The margin of a coarse build when its sign is sure (see coarse_band());
  // false when the full build is needed.
  bool sure_margin(const Support& s, double eta, double* m) {
    return coarse_probability_margin(this, s, eta, conf_, m);
  }
  // Whether covers() holds at eta, when that is sure from the two laws'
  // windows grown only as far as the decision needs (false: not sure), as
  // sure_tail_decision() decides it, but one cell of each law at a time:
  // only two CDFs are read, so each law's masses below and above its
  // reference point are kept as cells are added, as in
  // QuantileScore::sure_cover().  t_ref = min(G_L(ref_lower),
  // 1 - G_U(ref_upper)) lies between the smaller of the two terms' lower
  // bounds and the smaller of their upper bounds.
  bool sure_cover(const Support& s, double eta, bool* covered) {
    Law& L = pair_.lower_law_to_grow();
    Law& U = pair_.upper_law_to_grow();
    L.begin(s, tl_, eta, kCoarseCut);
    U.begin(s, tu_, eta, kCoarseCut);
    PointMasses lower_side(L, rl_), upper_side(U, ru_);
    for (int c = L.cell_lo(); c <= L.cell_hi(); ++c) lower_side.add(c);
    for (int c = U.cell_lo(); c <= U.cell_hi(); ++c) upper_side.add(c);
    for (;;) {
      const double lt = lower_side.total(), ut = upper_side.total();
      if (L.cell_hi() < U.cell_lo() && lt > 0.0 && ut > 0.0) {
        const double eps = L.right_bound() / lt + U.left_bound() / ut;
        if (eps < 0.25) {
          const double shift = 2.0 * eps / (1.0 - eps);
          double l_lo, l_hi, u_lo, u_hi;
          lower_side.cdf_bounds(&l_lo, &l_hi);
          upper_side.cdf_bounds(&u_lo, &u_hi);
          const double t_min = std::min(l_lo - shift, 1.0 - u_hi - shift);
          const double t_max = std::min(l_hi + shift, 1.0 - u_lo + shift);
          if (tail_decision(t_min, t_max, shift, eps, conf_, covered))
            return true;
        }
      }
      const bool open_l = lower_side.grow();
      const bool open_u = upper_side.grow();
      if (!open_l && !open_u) return false;
    }
  }

  // P(t_ref) from a build with window cut log_cut; t_ref in *t (P is not
  // formed, and 0 returned, when t_ref reaches the cap 1/2).
  double probability(const Support& s, double eta, double log_cut,
                     double* t_ref) {
    if (pair_.start(s, tl_, tu_, eta, log_cut)) {
      // Windows apart: L and U are independent, and the interval at tail
      // level t, one end at its reference point, the other at the law's
      // quantile, has probability (1 - t)^2.  Two single queries suffice.
      double b, a;
      pair_.lower_law().split_once(rl_, &b, &a);
      const double gl = b / (b + a);
      pair_.upper_law().split_once(ru_, &b, &a);
      const double t = std::min(gl, a / (b + a));
      *t_ref = t;
      return t >= 0.5 ? 0.0 : (1.0 - t) * (1.0 - t);
    }
    pair_.finish();
    double b, a;
    pair_.split(false, rl_, &b, &a);
    const double gl = b / (b + a);
    pair_.split(true, ru_, &b, &a);
    const double su = a / (b + a);
    const double t = std::min(gl, su);
    *t_ref = t;
    if (t >= 0.5) return 0.0;
    double l, u;
    if (gl <= su) {
      l = rl_;
      u = pair_.quantile(true, 1.0 - t);
    } else {
      u = ru_;
      l = pair_.quantile(false, t);
    }
    return pair_.inner_probability(l, u);
  }

 private:
  double tl_, tu_, conf_, rl_, ru_;
  Pair pair_;

 public:
  void swap_buffers(PairScore& other) { pair_.swap_buffers(other.pair_); }
  void swap_buffers(Pair& other) { pair_.swap_buffers(other); }
};

// Content: the simultaneous interval covers when it holds at least the share
// `content` of a reference sample xs (sorted), i.e. at least k_req of its
// n_ref values, k_req the smallest count with k_req / n_ref >= content.  It
// holds xs[j..j+k_req-1] iff t* <= min(G_L(xs[j]), 1 - G_U(xs[j+k_req-1])),
// so it covers iff t* <= t_c, the largest of these minima over j (found by
// bisection: the first term rises with j, the second falls), i.e. iff
// P(t_c) <= conf.
class ContentScore {
 public:
  ContentScore(double tau_lower, double tau_upper, double conf,
               const std::vector<double>& sorted_ref)
      : tl_(tau_lower), tu_(tau_upper), conf_(conf), xs_(sorted_ref) {
    set_required(static_cast<int>(xs_.size()));
  }
  // The same, taking over the reference sample instead of copying it.
  ContentScore(double tau_lower, double tau_upper, double conf,
               std::vector<double>&& sorted_ref)
      : tl_(tau_lower), tu_(tau_upper), conf_(conf),
        xs_(std::move(sorted_ref)) {
    set_required(static_cast<int>(xs_.size()));
  }
  // The reference sample as the elements of a support (a resample drawn
  // on demand: its values are read by rank, value_of_rank(), where the
  // score needs them, so the sample is never formed).  The support must
  // stay valid as long as the score is used.
  ContentScore(double tau_lower, double tau_upper, double conf,
               const Support& ref)
      : tl_(tau_lower), tu_(tau_upper), conf_(conf), ref_(ref),
        by_rank_(true) {
    set_required(static_cast<int>(ref.total()));
  }
  void swap_buffers(ContentScore& other) { pair_.swap_buffers(other.pair_); }

 private:
  void set_required(int n) {
    n_ref_ = n;
    const double content = tu_ - tl_;
    k_req_ = n + 1;
    for (int k = 0; k <= n; ++k) {
      if (static_cast<double>(k) / static_cast<double>(n) >= content) {
        k_req_ = k;
        break;
      }
    }
  }

 public:
  int required() const { return k_req_; }
  bool covers(const Support& s, double eta) { return margin(s, eta) >= 0.0; }
  // The share_margin() of 1 - P(t_c) against 1 - conf, as PairScore's.
  double margin(const Support& s, double eta) {
    const int n = n_ref_;
    if (k_req_ > n) return -1.0;
    if (k_req_ == 0) return 1.0;
    return full_probability_margin(this, s, eta, conf_);
  }
  // The margin of a coarse build when its sign is sure (see coarse_band());
  // false when the full build is needed.
  bool sure_margin(const Support& s, double eta, double* m) {
    const int n = n_ref_;
    if (k_req_ > n || k_req_ == 0) {
      *m = margin(s, eta);
      return true;
    }
    return coarse_probability_margin(this, s, eta, conf_, m);
  }

  // Whether covers() holds at eta, when that is sure from the two laws'
  // windows grown only as far as the decision needs (false: not sure, the
  // caller builds the posteriors; see sure_tail_decision()).  t_c lies
  // between t_min and t_max, the max over j of the smaller of the lower
  // and of the upper bounds of its two terms (found by bisection, as in
  // probability()).
  bool sure_cover(const Support& s, double eta, bool* covered) {
    if (k_req_ > n_ref_ || k_req_ == 0) return false;
    Law& L = pair_.lower_law_to_grow();
    Law& U = pair_.upper_law_to_grow();
    L.begin(s, tl_, eta, kCoarseCut);
    U.begin(s, tu_, eta, kCoarseCut);
    const int last = n_ref_ - k_req_;
    auto tail_bounds = [&](double shift, double* t_min, double* t_max) {
      // the bounds of a(j) = G_L(x_j) and b(j) = 1 - G_U(x_{j+k-1})
      auto lower_term = [&](int j, bool high) {
        double lo, hi;
        cdf_bounds(L, ref(j), &lo, &hi);
        return high ? hi + shift : lo - shift;
      };
      auto upper_term = [&](int j, bool high) {
        double lo, hi;
        cdf_bounds(U, ref(j + k_req_ - 1), &lo, &hi);
        return high ? 1.0 - lo + shift : 1.0 - hi - shift;
      };
      *t_min = largest_smaller(lower_term, upper_term, false, last);
      *t_max = largest_smaller(lower_term, upper_term, true, last);
    };
    return sure_tail_decision(L, U, conf_, tail_bounds, covered);
  }

  // P(t_c) from a build with window cut log_cut; t_c in *t_out (P is not
  // formed, and 0 returned, when t_c reaches the cap 1/2 or is not above
  // 0).  Needs 0 < k_req <= n.
  double probability(const Support& s, double eta, double log_cut,
                     double* t_out) {
    const int n = n_ref_;
    pair_.build(s, tl_, tu_, eta, log_cut);
    const int last = n - k_req_;
    // first j with a(j) >= b(j)
    int lo = 0, hi = last + 1;
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (a(mid) >= b(mid)) hi = mid; else lo = mid + 1;
    }
    double t = -1.0;
    int j_at = -1;
    bool by_lower = false;
    if (lo <= last) {
      t = b(lo);
      j_at = lo;
      by_lower = false;
    }
    if (lo > 0) {
      const double al = a(lo - 1);
      if (al > t) {
        t = al;
        j_at = lo - 1;
        by_lower = true;
      }
    }
    *t_out = t;
    if (t >= 0.5 || !(t > 0.0)) return 0.0;
    // windows apart: the probability at tail level t is (1 - t)^2 (see
    // PairScore)
    if (pair_.windows_apart()) return (1.0 - t) * (1.0 - t);
    double l, u;
    if (by_lower) {
      l = ref(j_at);
      u = pair_.quantile(true, 1.0 - t);
    } else {
      u = ref(j_at + k_req_ - 1);
      l = pair_.quantile(false, t);
    }
    return pair_.inner_probability(l, u);
  }

 private:
  // The reference sample's value of rank j (from 0).
  double ref(int j) const {
    return by_rank_ ? value_of_rank(ref_, j) : xs_[j];
  }
  double a(int j) const { return pair_.cdf(false, ref(j)); }
  // max over j in 0..last of min(inc(j), dec(j)), inc rising and dec
  // falling in j (their upper bounds when `high`, else their lower ones).
  template <class Inc, class Dec>
  static double largest_smaller(Inc& inc, Dec& dec, bool high, int last) {
    int lo = 0, hi = last + 1;
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (inc(mid, high) >= dec(mid, high)) hi = mid; else lo = mid + 1;
    }
    double t = -1.0;
    if (lo <= last) t = dec(lo, high);
    if (lo > 0) t = std::max(t, inc(lo - 1, high));
    return t;
  }
  double b(int j) const {
    double lo, up;
    pair_.split(true, ref(j + k_req_ - 1), &lo, &up);
    return up / (lo + up);
  }
  double tl_, tu_, conf_;
  std::vector<double> xs_;
  Support ref_;
  bool by_rank_ = false;
  int n_ref_ = 0, k_req_ = 0;
  Pair pair_;
};

// Exchanges the working arrays of two scores of one class, where the class
// has them (swap_buffers()); other classes keep their own.
template <class Score>
inline void swap_score_buffers(Score*, Score*) {}
inline void swap_score_buffers(QuantileScore* a, QuantileScore* b) {
  a->swap_buffers(*b);
}
inline void swap_score_buffers(PairScore* a, PairScore* b) {
  a->swap_buffers(*b);
}
inline void swap_score_buffers(ContentScore* a, ContentScore* b) {
  a->swap_buffers(*b);
}

// A score's margin at eta for a search's bracketing: from a coarse build
// where that leaves its sign sure (see coarse_band()), else from the full
// build.  On a resample drawn on demand, the coarse build reads fewer cells
// and so draws fewer splits first; the counts are one multinomial draw in
// whatever order they are read.
template <class Score>
double bracketing_margin(Score& score, const Support& s, double eta) {
  double m;
  if (score.sure_margin(s, eta, &m)) return m;
  return score.margin(s, eta);
}

// A score's covering decision at eta from less than a build, where the
// score can settle it so (sure_cover(): the quantile, pair and content
// scores grow their windows only as far as the decision needs); false
// where it is not sure or the score has no such decision.
template <class Score>
auto settled_cover(Score& score, const Support& s, double eta, bool* covered,
                   int) -> decltype(score.sure_cover(s, eta, covered)) {
  return score.sure_cover(s, eta, covered);
}
template <class Score>
bool settled_cover(Score&, const Support&, double, bool*, long) {
  return false;
}

// Whether a score covers at eta, as covers() decides: from part of the
// window where that is sure, else from a coarse build where that leaves no
// doubt (on most resamples at about half the cost of a full build).
template <class Score>
bool covers_at(Score& score, const Support& s, double eta) {
  bool covered;
  if (settled_cover(score, s, eta, &covered, 0)) return covered;
  return bracketing_margin(score, s, eta) >= 0.0;
}

// Whether a score surely covers at eta from less than a build (false: not
// known).
template <class Score>
bool surely_covers(Score& score, const Support& s, double eta) {
  bool covered;
  return settled_cover(score, s, eta, &covered, 0) && covered;
}

// --- the scan ---------------------------------------------------------------

// log_descent caps the steps of a bracketing that searches downward for a
// covered eta (0: no cap, the steps double).  Where a covering set is an
// interval [lo, hi] that does not reach down to 0, doubled steps can jump
// from above hi to below lo and miss the set; steps of at most one scan
// step miss only a set narrower than that, as the scan would.
struct Grid {
  double log_min, log_max, log_step;
  double log_descent = 0.0;
};

// The factor by which false position scales the margin of a bracket's end
// that stayed put while the other end moved twice: 1 - f_new / f_old, or
// 1/2 when that is not in (0, 1) or not finite.
inline double stale_scale(double f_new, double f_old) {
  const double m = 1.0 - f_new / f_old;
  return (m > 0.0 && m < 1.0) ? m : 0.5;
}

// The search for one end of a covering set between a covered log eta `in`
// (margin f_in >= 0) and an uncovered one `out` (f_out < 0), as neighbouring
// grid points or a threshold's bracketing leave it: false position on the
// score's margin, which is close to linear in log eta (share_margin()),
// with the Anderson-Bjorck scaling of an end that stays put while the other
// moves twice, and a bisection step where a margin is not finite or false
// position has not halved the bracket in three steps.  Every step keeps
// `in` covered and `out` not; the end is exp(in) once |in - out| <=
// kBisectTol, after a few full builds where a bisection from a grid
// bracket takes 33.  The steps depend only on the bracket and its two
// margins, so an end searched from the same start takes the same steps and
// has the same value.
struct EndSearch {
  double in = 0.0, out = 0.0, f_in = 0.0, f_out = -1.0;
  int moved = 0;  // +1: `in` moved last, -1: `out` did, 0: neither yet
  int since_halved = 0;
  int steps = 0;
  double width_before = 0.0;

  void start(double in_x, double fin, double out_x, double fout) {
    in = in_x;
    out = out_x;
    f_in = fin;
    f_out = fout;
    moved = 0;
    since_halved = 0;
    steps = 0;
    width_before = std::fabs(in - out);
  }
  // Searched to the tolerance, or for 200 steps (a search that cannot close
  // stops there).
  bool done() const {
    return !(std::fabs(in - out) > kBisectTol) || steps >= 200;
  }
  template <class Score>
  void step(Score& score, const Support& s) {
    const bool finite = std::isfinite(f_in) && std::isfinite(f_out) &&
                        f_out > -1e299;
    const double a = std::min(in, out), b = std::max(in, out);
    double mid;
    if (finite && since_halved < 3) {
      // A point closer than half the tolerance to an end is moved to that
      // distance: once the end is known that well, the next point lands
      // beyond it and closes the bracket.
      mid = in + f_in * (out - in) / (f_in - f_out);
      const double guard = 0.5 * kBisectTol;
      mid = std::min(std::max(mid, a + guard), b - guard);
    } else {
      mid = 0.5 * (in + out);
    }
    const double fm = score.margin(s, std::exp(mid));
    ++steps;
    if (fm >= 0.0) {
      if (moved == 1) f_out *= stale_scale(fm, f_in);
      in = mid;
      f_in = fm;
      moved = 1;
    } else {
      if (moved == -1) f_in *= stale_scale(fm, f_out);
      out = mid;
      f_out = fm;
      moved = -1;
    }
    const double w = std::fabs(in - out);
    if (w <= 0.5 * width_before) {
      width_before = w;
      since_halved = 0;
    } else {
      ++since_halved;
    }
  }
  // The end's value: exp(in) once done().
  template <class Score>
  double value(Score& score, const Support& s) {
    while (!done()) step(score, s);
    return std::exp(in);
  }
};

// The covering set of one resample as eta-intervals [lo, hi] (lo = 0: covers
// down to 0, as far as the grid's bottom shows; hi = Inf: covers from there
// up, as far as the grid's top shows).  The ends are covered points, each
// within a relative kBisectTol of a point that is not covered, found by
// EndSearch from the margins at the two grid points around them.
template <class Score>
void covering_set(Score& score, const Support& s, const Grid& grid,
                  std::vector<std::pair<double, double>>* out) {
  out->clear();
  const int k_max = static_cast<int>(
      std::ceil((grid.log_max - grid.log_min) / grid.log_step - 1e-9));
  // Grid points are mostly far from a change of coverage, where a coarse
  // build decides (bracketing_margin()); the end searches, which close in
  // on one, use the full build.
  double prev_x = grid.log_min;
  double prev_f = bracketing_margin(score, s, std::exp(prev_x));
  bool prev = prev_f >= 0.0;
  double start = prev ? 0.0 : -1.0;
  EndSearch end;
  for (int k = 1; k <= k_max; ++k) {
    const double x = std::min(grid.log_min + k * grid.log_step, grid.log_max);
    const double f = bracketing_margin(score, s, std::exp(x));
    const bool cur = f >= 0.0;
    if (cur != prev) {
      if (prev) {
        end.start(prev_x, prev_f, x, f);
        out->push_back(std::make_pair(start, end.value(score, s)));
      } else {
        end.start(x, f, prev_x, prev_f);
        start = end.value(score, s);
      }
    }
    prev = cur;
    prev_x = x;
    prev_f = f;
  }
  if (prev) out->push_back(std::make_pair(start, pos_inf()));
}


// The first bracketing step from a point with margin f, given a typical
// slope of the margin in log eta (0: none known yet): a tenth beyond where
// the margin's line would cross 0 (at most 8 grid steps); the grid's step
// when the slope is unknown or f is not finite.
inline double first_step(double f, double slope, double grid_step) {
  if (!(slope > 0.0) || !std::isfinite(f)) return grid_step;
  const double step = 1.1 * std::fabs(f) / slope + 1e3 * kBisectTol;
  return std::min(step, 8.0 * grid_step);
}

// The threshold of one resample whose covering set is taken to be (0,
// eta_b]: bracketing outward from exp(log_guess), then regula falsi
// (Anderson-Bjorck) on log eta with the score's continuous margin until the
// bracket is narrower than kBisectTol.  The first bracketing step is
// first_step() with `slope`, a typical slope of the margin in log eta from
// earlier searches (0: unknown); the steps then double, starting from the
// grid's step.  Returns the covered end of the final bracket; 0 when the
// grid's bottom is not covered, Inf when its top is.  A caller that already
// knows the margin at exp(log_guess) (log_guess inside the grid) passes it
// as `known`.  When a bracket is found and both its margins are finite,
// *secant (if given) is set to the size of the margin's slope across it,
// else to 0.
template <class Score>
double monotone_threshold(Score& score, const Support& s, const Grid& grid,
                          double log_guess, const double* known = nullptr,
                          double slope = 0.0, double* secant = nullptr) {
  if (secant != nullptr) *secant = 0.0;
  double x = std::min(std::max(log_guess, grid.log_min), grid.log_max);
  double f = known != nullptr ? *known
                              : bracketing_margin(score, s, std::exp(x));
  double lo, flo, hi, fhi;  // margin(lo) >= 0 > margin(hi)
  // The bracket's steps double in log eta, so that a threshold at either
  // end of the grid (or beyond it) is reached in a few steps.
  double step = first_step(f, slope, grid.log_step);
  if (f >= 0.0) {
    lo = x;
    flo = f;
    for (;;) {
      if (lo >= grid.log_max) return pos_inf();
      hi = std::min(lo + step, grid.log_max);
      fhi = bracketing_margin(score, s, std::exp(hi));
      if (fhi < 0.0) break;
      lo = hi;
      flo = fhi;
      step = step < grid.log_step ? grid.log_step : 2.0 * step;
    }
  } else {
    hi = x;
    fhi = f;
    for (;;) {
      if (hi <= grid.log_min) return 0.0;
      if (grid.log_descent > 0.0) step = std::min(step, grid.log_descent);
      lo = std::max(hi - step, grid.log_min);
      flo = bracketing_margin(score, s, std::exp(lo));
      if (flo >= 0.0) break;
      hi = lo;
      fhi = flo;
      step = step < grid.log_step ? grid.log_step : 2.0 * step;
    }
  }
  if (secant != nullptr && std::isfinite(flo) && std::isfinite(fhi) &&
      fhi > -1e299)
    *secant = (flo - fhi) / (hi - lo);
  // False position from the bracket (EndSearch), to the tolerance.
  EndSearch end;
  end.start(lo, flo, hi, fhi);
  return end.value(score, s);
}

// Thresholds of successive resamples under the bracketing method, each
// bracket started from the mean log threshold of the resamples before it
// (eta = 1 for the first).
// The first bracketing step of each search is sized by the mean slope of
// the margin across the brackets of the searches before it.
class ThresholdFinder {
 public:
  template <class Score>
  double next(Score& score, const Support& s, const Grid& grid) {
    const double guess = n_finite_ > 0 ? log_sum_ / n_finite_ : 0.0;
    double secant;
    const double t = monotone_threshold(score, s, grid, guess, nullptr,
                                        slope(), &secant);
    return record(t, secant);
  }

  // The same search started from log eta x, where the margin f is known.
  template <class Score>
  double next_from(Score& score, const Support& s, const Grid& grid,
                   double x, double f) {
    double secant;
    const double t = monotone_threshold(score, s, grid, x, &f, slope(),
                                        &secant);
    return record(t, secant);
  }

 private:
  double slope() const { return n_slopes_ > 0 ? slope_sum_ / n_slopes_ : 0.0; }

  double record(double t, double secant) {
    if (t > 0.0 && t < pos_inf()) {
      log_sum_ += std::log(t);
      ++n_finite_;
    }
    if (secant > 0.0 && std::isfinite(secant)) {
      slope_sum_ += secant;
      ++n_slopes_;
    }
    return t;
  }

  double log_sum_ = 0.0, slope_sum_ = 0.0;
  int n_finite_ = 0, n_slopes_ = 0;
};

// Thresholds of successive resamples of which only the `keep` smallest need
// to be exact: a calibration at any share that leaves at most keep - 1 of B
// thresholds below it reads only those (the calibrated eta is the keep-th
// smallest, or a smaller one).  Once `keep` thresholds are known, a new
// resample is first scored at the largest of them, T: when it covers
// there, its threshold is at least T and T is recorded as a lower bound
// (one evaluation instead of a search); otherwise its threshold is below
// T, is found by a search downward from T, and replaces T among the
// `keep` smallest.  Of B resamples in random order, about
// keep * (1 + log(B / keep)) are searched.  Every resample's recorded
// value is its threshold or a lower bound at least the final keep-th
// smallest, so every order statistic up to the keep-th smallest, and the
// number of thresholds at or above it, are those of the exact thresholds.
// keep <= 0 finds every threshold.
class SmallestThresholds {
 public:
  explicit SmallestThresholds(int keep) : keep_(keep) {}

  // The next resample's threshold, or a lower bound of it (*bound set).
  template <class Score>
  double next(Score& score, const Support& s, const Grid& grid,
              ThresholdFinder* finder, bool* bound) {
    *bound = false;
    if (keep_ <= 0) return finder->next(score, s, grid);
    const bool full = static_cast<int>(heap_.size()) >= keep_;
    const double top = full ? heap_.front() : 0.0;
    double t;
    if (full && top > 0.0 && top < pos_inf()) {
      const double x = std::min(std::max(std::log(top), grid.log_min),
                                grid.log_max);
      // covered there: only the sign is needed
      if (surely_covers(score, s, std::exp(x))) {
        *bound = true;
        return top;
      }
      const double f = bracketing_margin(score, s, std::exp(x));
      if (f >= 0.0) {
        *bound = true;
        return top;
      }
      t = finder->next_from(score, s, grid, x, f);
    } else {
      t = finder->next(score, s, grid);
    }
    if (!full) {
      heap_.push_back(t);
      std::push_heap(heap_.begin(), heap_.end());
    } else if (t < top) {
      std::pop_heap(heap_.begin(), heap_.end());
      heap_.back() = t;
      std::push_heap(heap_.begin(), heap_.end());
    }
    return t;
  }

 private:
  int keep_;
  std::vector<double> heap_;  // max-heap of the smallest thresholds found
};

// Thresholds eta_b of B resamples of a population (for example an outer
// resample given by from_counts(), whose inner resamples an iterated
// bootstrap needs), written to out[0 .. B-1].  A calibration at any share
// then is an order statistic of them: calibrated_eta(out, conf).
template <class Score, class Unif, class Tick>
void population_thresholds(Score& score, Population& pop, int B,
                           const Grid& grid, Unif& unif, Tick& tick,
                           std::vector<double>* out) {
  out->assign(B, 0.0);
  ThresholdFinder finder;
  for (int b = 0; b < B; ++b) {
    const Support s = pop.draw(unif);
    (*out)[b] = finder.next(score, s, grid);
    tick();
  }
}

// The largest eta at which a share conf of thresholds (sets (0, eta_b]) is
// at least eta: the k-th largest eta_b, k the smallest count with k / B >=
// conf; -1 when no eta reaches it.
inline double calibrated_eta(std::vector<double> eta_b, double conf) {
  const int B = static_cast<int>(eta_b.size());
  int need = B + 1;
  for (int k = 0; k <= B; ++k)
    if (static_cast<double>(k) / static_cast<double>(B) >= conf) {
      need = k;
      break;
    }
  if (need > B || need == 0) return need == 0 ? pos_inf() : -1.0;
  std::nth_element(eta_b.begin(), eta_b.begin() + (need - 1), eta_b.end(),
                   [](double a, double b) { return a > b; });
  const double t = eta_b[need - 1];
  return t > 0.0 ? t : -1.0;
}

// Thresholds of B resamples of a population: the covering set of each
// resample, appended to `sets` as (resample index, lo, hi).
struct CoveringSets {
  std::vector<int> resample;
  std::vector<double> lo, hi;
  void clear() {
    resample.clear();
    lo.clear();
    hi.clear();
  }
  // The pieces of one resample's set.
  void add(int index, const std::vector<std::pair<double, double>>& set) {
    for (const auto& iv : set) {
      resample.push_back(index);
      lo.push_back(iv.first);
      hi.push_back(iv.second);
    }
  }
};

// One resample's covering set, appended to `sets` as resample `index`:
// found by the scan, or taken to be (0, eta_b] with eta_b bracketed by
// `finder`, through `select` when given (then *bound tells whether eta_b is
// only a lower bound).  `one` is working space; a set not of the form
// (0, eta_b] adds one to `irregular`.  Returns the set's largest covered eta
// (0: none).
template <class Score>
double record_covering_set(Score& score, const Support& s, const Grid& grid,
                           bool scan, ThresholdFinder* finder, int index,
                           CoveringSets* sets,
                           std::vector<std::pair<double, double>>* one,
                           int* irregular,
                           SmallestThresholds* select = nullptr,
                           bool* bound = nullptr) {
  if (bound != nullptr) *bound = false;
  if (scan) {
    covering_set(score, s, grid, one);
  } else {
    bool lower_only = false;
    const double t = select != nullptr
                         ? select->next(score, s, grid, finder, &lower_only)
                         : finder->next(score, s, grid);
    if (bound != nullptr) *bound = lower_only;
    one->clear();
    if (t > 0.0) one->push_back(std::make_pair(0.0, t));
  }
  sets->add(index, *one);
  if (one->size() > 1 || (one->size() == 1 && (*one)[0].first > 0.0))
    ++*irregular;
  return one->empty() ? 0.0 : one->back().second;
}

template <class Score, class Unif, class Tick>
void resample_covering_sets(Score& score, Population& pop, int B,
                            const Grid& grid, Unif& unif, Tick& tick,
                            CoveringSets* sets) {
  std::vector<std::pair<double, double>> one;
  for (int b = 0; b < B; ++b) {
    const Support s = pop.draw(unif);
    covering_set(score, s, grid, &one);
    sets->add(b, one);
    tick();
  }
}

// Smallest number of B resamples whose share, count / B in double, reaches
// conf.
inline int required_count(double conf, int B) {
  for (int k = 0; k <= B; ++k)
    if (static_cast<double>(k) / static_cast<double>(B) >= conf) return k;
  return B + 1;
}

// The largest eta at which at least `need` covering sets hold it (each set
// is a closed interval; the coverage is a step function that can only rise
// at an interval's upper end when read from above).  -1 when no eta does.
inline double largest_eta_with(const CoveringSets& sets, int need) {
  const size_t k = sets.lo.size();
  std::vector<std::pair<double, int>> ev;
  ev.reserve(2 * k);
  for (size_t i = 0; i < k; ++i) {
    ev.push_back(std::make_pair(sets.hi[i], +1));
    ev.push_back(std::make_pair(sets.lo[i], -1));
  }
  // descending value; at equal values the additions first
  std::sort(ev.begin(), ev.end(),
            [](const std::pair<double, int>& a,
               const std::pair<double, int>& b) {
              if (a.first != b.first) return a.first > b.first;
              return a.second > b.second;
            });
  int count = 0;
  size_t i = 0;
  while (i < ev.size()) {
    const double v = ev[i].first;
    while (i < ev.size() && ev[i].first == v && ev[i].second > 0) {
      ++count;
      ++i;
    }
    if (count >= need) return v;
    while (i < ev.size() && ev[i].first == v) {
      --count;
      ++i;
    }
  }
  return -1.0;
}

// Number of covering sets holding eta.
inline int sets_holding(const CoveringSets& sets, double eta) {
  int c = 0;
  for (size_t i = 0; i < sets.lo.size(); ++i)
    if (sets.lo[i] <= eta && eta <= sets.hi[i]) ++c;
  return c;
}

}  // namespace exact
}  // namespace pelmark

#endif
