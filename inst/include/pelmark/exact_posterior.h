// Exact Gibbs posteriors of one quantile and of a (lower, upper) pair.
//
// The data are given as sorted distinct values v_0 < ... < v_{m-1} with
// non-negative weights (counts of a sample or of a bootstrap resample), so a
// resample is a weight vector over the sorted original data and is never
// sorted again.  With cw_c = sum_{j<c} w_j and W = cw_m, the check-loss sum
// S(q) = sum_j w_j rho_tau(v_j - q) has slope cw_c - W tau on cell c, the open
// interval (v_{c-1}, v_c) (v_{-1} = -Inf, v_m = +Inf), so the log density
// -eta S(q) of the posterior of one quantile is piecewise linear with slope
//
//   s_c = eta (W tau - cw_c),
//
// concave, and proper for 0 < tau < 1, eta > 0 (s_0 > 0 > s_m).  Every cell's
// mass, the CDF and the quantile function follow in closed form.
//
// Numerics.  All log densities are taken relative to the mode (log density 0
// at the modal knot) and accumulated outward from it, so every value near the
// mode is exact to a few ulps whatever eta * W * (data range) is.  Densities
// are scaled by a bound on the total mass taken in log space, so no exp
// overflows and far cells underflow harmlessly to 0.  Walking outward, a
// knot's density is its neighbour's times the cell's factor e^{-|s| d}, and
// the cell's mass the higher density times (1 - e^{-|s| d}) / |s|: for a
// narrow cell both from one series without any exp, for a steep one from
// the log density (see Law::step_inner()).
//
// Truncation.  Only cells within a window around the mode are built: walking
// outward, the walk stops at knot k once the mass beyond v_k, which by
// concavity is at most exp(g_k) / |s| (s the slope of the cell on the mode's
// side of v_k), is below exp(-kCut) times the largest cell mass met.  The
// neglected mass is then below 2 exp(-kCut) ~ 9e-18 of the total, under the
// double precision of every result; the cost of a build is the window's size,
// not m, which is what makes bootstrap calibrations on large samples cheap.
//
// The pair.  Both joint models sample (q_lower, log_gap) with log posterior
// log_gap - eta (S_lower(q_lower) + S_upper(q_upper)); the log_gap term is the
// Jacobian, so in (L, U) the density is proportional to
// f_L(L) f_U(U) 1{L < U}, with f_L, f_U two single-quantile laws on the same
// knots.  On every cell both are exponentials, and the only integral the
// marginals need beyond single-law masses is the "triangle"
//   int int_{0 <= l <= u <= y} e^{a l + b u} dl du = y^2 exp[0, b y, (a+b) y],
// a divided difference of exp (Hermite-Genocchi), computed stably below
// (dd2_scaled).
//
// Bounded support.  A support may carry bounds lo <= v_0 and hi >= v_{m-1}:
// the posterior is then restricted to [lo, hi], so the two tail cells become
// the finite cells [lo, v_0] and [v_{m-1}, hi] and are handled like the inner
// ones (a truncated exponential each).  Offsets in a bounded left tail are
// taken from lo, as in an inner cell from its left knot; in an unbounded left
// tail from v_0 (they are <= 0 there).  With infinite bounds every formula is
// the unbounded one.
//
// No R API is used: the routines can run on any buffers, inside loops.
#ifndef PELMARK_EXACT_POSTERIOR_H
#define PELMARK_EXACT_POSTERIOR_H

#include <pelmark/lazy_vector.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace pelmark {
namespace exact {

// Log of the neglected share bound of the window (see above).
const double kCut = 40.0;

// The same for the coarse builds of the calibration's searches, which only
// need to know on which side of a level a share lies when it is clearly on
// one side: a window of about 0.55 times the width, whose neglected mass
// (below 2 exp(-12) ~ 1.2e-5 of the total) moves the shares the scores
// read by far less than the margin those builds must clear (see
// exact_calibration.h).
const double kCoarseCut = 12.0;

inline double neg_inf() { return -std::numeric_limits<double>::infinity(); }
inline double pos_inf() { return std::numeric_limits<double>::infinity(); }

// Divided difference exp[p, r] for p <= r <= 0: (e^r - e^p) / (r - p),
// e^p when they coincide.
inline double dd1_nonpos(double p, double r) {
  const double h = r - p;
  if (h > 1.0) return (std::exp(r) - std::exp(p)) / h;
  if (h == 0.0) return std::exp(p);
  return std::exp(p) * (std::expm1(h) / h);
}

// exp[0, x, y] = exp(*top) * (returned value): the integral of
// exp(x s1 + y s2) over the simplex s1, s2 >= 0, s1 + s2 <= 1 (1/2 at
// x = y = 0), with the largest node `top` factored out so that nothing
// overflows.  Well separated nodes use the recursive definition (its
// cancellation costs at most a few ulps over the spread), close ones the
// Taylor series of exp about their mean.
inline double dd2_scaled(double x, double y, double* top_out) {
  double z[3] = {0.0, x, y};
  std::sort(z, z + 3);
  const double top = z[2];
  *top_out = top;
  const double q0 = z[0] - top, q1 = z[1] - top;  // q2 = 0
  const double spread = -q0;
  if (spread >= 1e-2) {
    const double upper = dd1_nonpos(q1, 0.0);
    const double lower = dd1_nonpos(q0, q1);
    return (upper - lower) / spread;
  }
  // Taylor: exp[z0, z1, z2] = e^c sum_k h_k(d) / (k + 2)!, d = z - c, with
  // h_k the complete homogeneous symmetric polynomial; |d| < 0.01, so the
  // terms beyond k = 6 are below 1e-16 of the sum.
  const double c = (q0 + q1) / 3.0;
  const double d0 = q0 - c, d1 = q1 - c, d2 = -c;
  // h_k(d0, d1, d2) = sum_i d0^i h_{k-i}(d1, d2), and
  // h_j(d1, d2) = d2^j + d1 h_{j-1}(d1, d2)
  double h12[7];
  h12[0] = 1.0;
  double p2 = 1.0;
  for (int j = 1; j <= 6; ++j) {
    p2 *= d2;
    h12[j] = p2 + d1 * h12[j - 1];
  }
  double sum = 0.0, fact = 2.0;
  for (int k = 0; k <= 6; ++k) {
    double hk = 0.0, p0 = 1.0;
    for (int i = 0; i <= k; ++i) {
      hk += p0 * h12[k - i];
      p0 *= d0;
    }
    sum += hk / fact;
    fact *= (k + 3);
  }
  return std::exp(c) * sum;
}

// Share of an exponential piece's mass lying in [0, t] of the piece [0, d],
// log-density slope s.  Both forms keep the exponent non-positive.
inline double piece_share(double s, double d, double t) {
  if (t <= 0.0) return 0.0;
  if (t >= d) return 1.0;
  const double sd = s * d;
  if (std::fabs(sd) < 1e-12) return t / d;
  if (s < 0.0) return std::expm1(s * t) / std::expm1(sd);
  return std::exp(s * (t - d)) * (std::expm1(-s * t) / std::expm1(-sd));
}

// The point t of [0, d] below which a share r (above which a share rbar =
// 1 - r) of the piece's mass lies; the share on the piece's lighter side is
// used, where it is known accurately.
inline double piece_point(double s, double d, double r, double rbar) {
  if (r <= 0.0) return 0.0;
  if (rbar <= 0.0) return d;
  const double sd = s * d;
  if (std::fabs(sd) < 1e-12) return r * d;
  if (s < 0.0) {
    const double t = std::log1p(r * std::expm1(sd)) / s;
    return std::min(std::max(t, 0.0), d);
  }
  const double t = d - std::log1p(rbar * std::expm1(-sd)) / (-s);
  return std::min(std::max(t, 0.0), d);
}

// Prefix sums of weights drawn on demand (a bootstrap resample whose counts
// are drawn only where a posterior build reads them; see LazyResample in
// exact_calibration.h).  cw[0] and cw[m] are always valid; ensure(c) makes
// cw[c] valid, and last_at_most(w) returns the last c with cw[c] <= w.
class CountSource {
 public:
  virtual ~CountSource() {}
  void ensure(int c) {
    if (cw_epoch_[c] != epoch_) fill(c);
  }
  virtual int last_at_most(double w) = 0;

 protected:
  // Computes cw[c] and marks it valid (cw_epoch_[c] = epoch_).
  virtual void fill(int c) = 0;
  // cw[c] is valid for the present resample when cw_epoch_[c] == epoch_
  // (0 until first written: see lazy_vector.h).
  ZeroedVector<unsigned> cw_epoch_;
  unsigned epoch_ = 0;
};

// Sorted distinct support points with weights, as prefix sums, and the
// bounds of the posterior (lo <= v[0], hi >= v[m - 1]; infinite: none).
// With `lazy` null (the usual case) every entry of cw is valid; otherwise
// only those the source has made valid, and the law below asks for each
// before reading it.
struct Support {
  const double* v = nullptr;   // m increasing values
  const double* cw = nullptr;  // m + 1 prefix sums of the weights, cw[0] = 0
  int m = 0;
  double lo = neg_inf();
  double hi = pos_inf();
  CountSource* lazy = nullptr;
  double total() const { return cw[m]; }
};

// One piecewise-exponential law exp(-eta S(q; tau)) on a support.  Arrays are
// indexed by knot (g) and by cell (everything else) over the whole support,
// allocated once and reused by every build on supports of the same size; only
// the window's entries are valid after a build.
class Law {
 public:
  // Build the window around the mode; finish() must be called before
  // queries.  `log_cut` sets the window's neglected share (kCut, or
  // kCoarseCut for a coarse build).
  void start(const Support& s, double tau, double eta,
             double log_cut = kCut) {
    begin(s, tau, eta, log_cut);
    walk_left(s.m + 1);
    walk_right(-1);
  }

  // The window of start() before its walks: the mode and its two
  // neighbouring cells.  grow_left() and grow_right() then add one cell
  // each, as the walks do (the tail cell last), for a decision that needs
  // to know only on which side of a level a share lies; by concavity the
  // mass beyond each edge is at most left_bound() and right_bound().
  void begin(const Support& s, double tau, double eta,
             double log_cut = kCut) {
    s_ = s;
    tau_ = tau;
    eta_ = eta;
    cut_ = std::exp(-log_cut);
    const int m = s.m;
    if (static_cast<int>(g_.size()) < m) {
      g_.resize(m);
      e_.resize(m);
    }
    // below_ and above_ are sized by finish(): a law read by split_once()
    // alone (the scores' single queries) never needs them
    if (static_cast<int>(mass_.size()) < m + 1) mass_.resize(m + 1);
    wtau_ = s.total() * tau;
    // Masses are scaled by exp(-lambda), lambda the log of a bound on the
    // total mass (the density is at most 1, its value at the mode): the data
    // range plus the two tails' masses.  Every scaled mass is then at most 1.
    {
      const double half_range = 0.5 * s.v[m - 1] - 0.5 * s.v[0];
      double terms[3] = {half_range > 0.0 ? std::log(half_range) + std::log(2.0)
                                          : neg_inf(),
                         -std::log(slope(0)), -std::log(-slope(m))};
      const double top = std::max(terms[0], std::max(terms[1], terms[2]));
      double acc = 0.0;
      for (double t : terms) acc += std::exp(t - top);
      lambda_ = top + std::log(acc);
    }
    // Modal knot: the last c with cw_c <= W tau (cw_m = W > W tau).
    mode_ = s.lazy ? s.lazy->last_at_most(wtau_)
                   : static_cast<int>(std::upper_bound(s.cw, s.cw + m + 1,
                                                       wtau_) - s.cw) - 1;
    if (mode_ > m - 1) mode_ = m - 1;
    if (mode_ < 0) mode_ = 0;
    g_[mode_] = 0.0;
    e_[mode_] = std::exp(-lambda_);
    klo_ = khi_ = mode_;
    left_done_ = right_done_ = false;
    mmax_ = 0.0;
    // The two cells next to the mode first, so that lmax bounds the total
    // from below before any walk is stopped.
    step_left();
    step_right();
  }

  // One cell further left or right (nothing once the tail cell is in).
  void grow_left() { step_left(); }
  void grow_right() { step_right(); }
  bool left_done() const { return left_done_; }
  bool right_done() const { return right_done_; }

  // Bounds on the mass beyond the window's left and right edges: the
  // density at the edge knot over the slope of the cell beyond it (the log
  // density falls at least that fast there); 0 once the tail cell is in,
  // Inf where that slope does not fall away from the mode.
  double left_bound() const {
    if (left_done_) return 0.0;
    const double s = slope(klo_);
    return s > 0.0 ? e_[klo_] / s : pos_inf();
  }
  double right_bound() const {
    if (right_done_) return 0.0;
    const double s = slope(khi_ + 1);
    return s < 0.0 ? e_[khi_] / (-s) : pos_inf();
  }
  // The largest cell mass in the window.
  double largest_mass() const { return mmax_; }
  // The neglected share of the window's walks (exp(-log_cut)).
  double cut() const { return cut_; }

  // Masses scaled by the largest one and their running sums.
  void finish() {
    if (static_cast<int>(below_.size()) < s_.m + 1) {
      below_.resize(s_.m + 1);
      above_.resize(s_.m + 1);
    }
    const int c0 = cell_lo(), c1 = cell_hi();
    double run = 0.0;
    for (int c = c0; c <= c1; ++c) {
      below_[c] = run;
      run += mass_[c];
    }
    total_ = run;
    run = 0.0;
    for (int c = c1; c >= c0; --c) {
      above_[c] = run;
      run += mass_[c];
    }
  }

  // Window: knots klo..khi; cells cell_lo()..cell_hi(), a tail cell only
  // when the walk has reached it (the walk can stop at the end knot when the
  // tail's mass is negligible).
  int klo() const { return klo_; }
  int khi() const { return khi_; }
  int cell_lo() const { return left_done_ ? 0 : klo_ + 1; }
  int cell_hi() const { return right_done_ ? s_.m : khi_; }
  int mode() const { return mode_; }

  double slope(int c) const {
    if (s_.lazy) s_.lazy->ensure(c);
    return eta_ * (wtau_ - s_.cw[c]);
  }
  double log_density_at_knot(int k) const { return g_[k]; }
  double log_scale() const { return lambda_; }
  double mass(int c) const { return mass_[c]; }
  double below(int c) const { return below_[c]; }  // window mass left of c
  double above(int c) const { return above_[c]; }  // window mass right of c
  double total() const { return total_; }
  const Support& support() const { return s_; }

  // Cell holding q: the first knot at or above q (q = v_c lies in cell c).
  int cell_of(double q) const {
    return static_cast<int>(std::lower_bound(s_.v, s_.v + s_.m, q) - s_.v);
  }

  // Whether cell c has a finite extent: an inner cell, or a tail cell closed
  // by a bound.
  bool finite_cell(int c) const {
    if (c == 0) return s_.lo > neg_inf();
    if (c == s_.m) return s_.hi < pos_inf();
    return true;
  }

  // Offset of q within cell c: q - v_{c-1}; in the left tail cell q - lo
  // when it is bounded, else q - v_0 (<= 0).
  double offset(int c, double q) const {
    if (c == 0) return finite_cell(0) ? q - s_.lo : q - s_.v[0];
    return q - s_.v[c - 1];
  }

  // Width of a finite cell.
  double width(int c) const {
    if (c == 0) return s_.v[0] - s_.lo;
    if (c == s_.m) return s_.hi - s_.v[c - 1];
    return s_.v[c] - s_.v[c - 1];
  }

  // Log density (relative to the mode) at offset 0 of cell c.
  double log_density_at_origin(int c) const {
    if (c == 0) return finite_cell(0) ? g_[0] - slope(0) * width(0) : g_[0];
    return g_[c - 1];
  }

  // Shares of cell c's mass left and right of offset y.
  void shares(int c, double y, double* left, double* right) const {
    const double s = slope(c);
    if (c == 0 && !finite_cell(0)) {
      if (y >= 0.0) { *left = 1.0; *right = 0.0; return; }
      *left = std::exp(s * y);
      *right = -std::expm1(s * y);
      return;
    }
    if (c == s_.m && !finite_cell(c)) {
      if (y <= 0.0) { *left = 0.0; *right = 1.0; return; }
      *left = -std::expm1(s * y);
      *right = std::exp(s * y);
      return;
    }
    const double d = width(c);
    *left = piece_share(s, d, y);
    *right = piece_share(-s, d, d - y);
  }

  // Offset in cell c below which a share r of its mass lies (rbar above).
  double point(int c, double r, double rbar) const {
    const double s = slope(c);
    if (c == 0 && !finite_cell(0))
      return r <= 0.0 ? neg_inf() : std::log(r) / s;
    if (c == s_.m && !finite_cell(c))
      return rbar <= 0.0 ? pos_inf() : std::log(rbar) / s;
    return piece_point(s, width(c), r, rbar);
  }

  double position(int c, double y) const {
    if (c == 0) return finite_cell(0) ? s_.lo + y : s_.v[0] + y;
    return s_.v[c - 1] + y;
  }

  // Window masses below and above q (scaled units).
  void split(double q, double* lower, double* upper) const {
    const int c = cell_of(q);
    if (c < cell_lo()) { *lower = 0.0; *upper = total_; return; }
    if (c > cell_hi()) { *lower = total_; *upper = 0.0; return; }
    double l, r;
    shares(c, offset(c, q), &l, &r);
    *lower = below_[c] + mass_[c] * l;
    *upper = above_[c] + mass_[c] * r;
  }

  // split() for one query right after start(), without finish(): the same
  // sums in the same order (so the same result), without storing the
  // running sums.
  void split_once(double q, double* lower, double* upper) const {
    const int c0 = cell_lo(), c1 = cell_hi();
    const int c = cell_of(q);
    if (c < c0 || c > c1) {
      double run = 0.0;
      for (int k = c0; k <= c1; ++k) run += mass_[k];
      *lower = c < c0 ? 0.0 : run;
      *upper = c < c0 ? run : 0.0;
      return;
    }
    double below = 0.0, above = 0.0;
    for (int k = c0; k < c; ++k) below += mass_[k];
    for (int k = c1; k > c; --k) above += mass_[k];
    double l, r;
    shares(c, offset(c, q), &l, &r);
    *lower = below + mass_[c] * l;
    *upper = above + mass_[c] * r;
  }

  double cdf(double q) const {
    double lo, up;
    split(q, &lo, &up);
    return lo / (lo + up);
  }

  // The point with a mass `lower` (scaled units) below it; `upper`, the mass
  // above it, is used instead when it is the smaller of the two.
  double point_with_masses(double lower, double upper) const {
    const int c0 = cell_lo(), c1 = cell_hi();
    int c;
    if (lower <= upper) {
      // last cell with below <= lower
      int lo = c0, hi = c1;
      while (lo < hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        if (below_[mid] <= lower) lo = mid; else hi = mid - 1;
      }
      c = lo;
      while (c > c0 && mass_[c] == 0.0) --c;
      const double r = std::min(1.0, (lower - below_[c]) / mass_[c]);
      return position(c, point(c, r, 1.0 - r));
    }
    int lo = c0, hi = c1;
    while (lo < hi) {  // first cell with above <= upper
      const int mid = lo + (hi - lo) / 2;
      if (above_[mid] <= upper) hi = mid; else lo = mid + 1;
    }
    c = lo;
    while (c < c1 && mass_[c] == 0.0) ++c;
    const double rbar = std::min(1.0, (upper - above_[c]) / mass_[c]);
    return position(c, point(c, 1.0 - rbar, rbar));
  }

  double quantile(double p) const {
    return point_with_masses(p * total_, (1.0 - p) * total_);
  }

  // Exchanges the working arrays with another law's.  A build writes every
  // entry it reads (only the window's entries are valid after it), so a law
  // that takes over arrays left by earlier builds gives the same results as
  // one with new arrays, without allocating and clearing them again: on a
  // large support they are tens of megabytes.
  void swap_buffers(Law& other) {
    g_.swap(other.g_);
    e_.swap(other.e_);
    mass_.swap(other.mass_);
    below_.swap(other.below_);
    above_.swap(other.above_);
  }

 private:
  // Scaled mass of a tail cell (c = 0 or m; inner cells are built by
  // step_inner()), formed from its higher end: the density there times the
  // integral of exp(-|s| t) over the cell's width (infinite for an
  // unbounded tail).
  double cell_mass(int c) const {
    const double s = slope(c);
    if (c == 0 && !finite_cell(0)) return e_[0] / s;
    if (c == s_.m && !finite_cell(c)) return e_[s_.m - 1] / (-s);
    // a bounded left tail has its higher end at v_0 (s > 0), a bounded right
    // tail at v_{m-1} (s < 0)
    const double d = width(c);
    const double a = std::fabs(s);
    const double high = s <= 0.0 ? e_[c - 1] : e_[c];
    return high * cell_integral(a * d, a, d);
  }

  // The integral of exp(-a t) over [0, d], x = a d: (1 - e^{-x}) / a.  A
  // narrow cell (x below 1/2, most cells of a large sample) takes the
  // series d sum_k (-x)^k / (k + 1)!, k = 0..K-1, instead of an expm1.
  // K is 8, 12 or 16 for x below 0.0277, below 0.207 and below 1/2: the
  // first omitted term x^K / (K + 1)! is then below 1e-18, and the sum is
  // above 3/4.  The even and the odd terms are summed as two polynomials in
  // x^2, so that the two Horner chains run side by side.
  static double cell_integral(double x, double a, double d) {
    if (x < 0.5) {
      // 1 / (k + 1)!, k = 0..15
      static const double c[16] = {
          1.0, 1.0 / 2.0, 1.0 / 6.0, 1.0 / 24.0, 1.0 / 120.0, 1.0 / 720.0,
          1.0 / 5040.0, 1.0 / 40320.0, 1.0 / 362880.0, 1.0 / 3628800.0,
          1.0 / 39916800.0, 1.0 / 479001600.0, 1.0 / 6227020800.0,
          1.0 / 87178291200.0, 1.0 / 1307674368000.0,
          1.0 / 20922789888000.0};
      const double y = x * x;
      const int top = x < 0.0277 ? 3 : (x < 0.207 ? 5 : 7);
      double e = c[2 * top], o = c[2 * top + 1];
      for (int j = top - 1; j >= 0; --j) {
        e = c[2 * j] + y * e;
        o = c[2 * j + 1] + y * o;
      }
      return d * (e - x * o);
    }
    return -std::expm1(-x) / a;
  }

  void note(int c) {
    mass_[c] = cell_mass(c);
    if (mass_[c] > mmax_) mmax_ = mass_[c];
  }

  // One knot (or the left tail) further left.
  void step_left() {
    if (left_done_) return;
    const int k = klo_;
    if (k == 0) {
      note(0);
      left_done_ = true;
      return;
    }
    const double s = slope(k), d = s_.v[k] - s_.v[k - 1];
    g_[k - 1] = g_[k] - s * d;
    klo_ = k - 1;
    step_inner(k, k - 1, k, s, d);
  }

  void step_right() {
    if (right_done_) return;
    const int k = khi_;
    if (k == s_.m - 1) {
      note(s_.m);
      right_done_ = true;
      return;
    }
    const double s = slope(k + 1), d = s_.v[k + 1] - s_.v[k];
    g_[k + 1] = g_[k] + s * d;
    khi_ = k + 1;
    step_inner(k + 1, k + 1, k, s, d);
  }

  // The density at knot `fresh`, one step away from the mode from knot
  // `known`, and the mass of inner cell c between them (slope s, width d).
  // Away from the mode the density falls by the factor e^{-x}, x = |s| d.
  // A narrow cell (x below 1/2) takes that factor and its mass from one
  // series (see cell_integral()), with no exp: the densities then carry
  // the products' rounding, about one ulp per cell from the mode, which in
  // a window of a few hundred cells stays far below the precision the
  // masses are used at.  A steeper cell takes the density from the log
  // density (one exp, which also resets that rounding) and its mass as
  // the difference of its two knots' densities over the slope.
  void step_inner(int c, int fresh, int known, double s, double d) {
    inner_cell(s, d, e_[known], g_[fresh], &e_[fresh], &mass_[c]);
    if (mass_[c] > mmax_) mmax_ = mass_[c];
  }

  // The density at the fresh knot (log density g_fresh) from the known
  // knot's e_known, and the mass of the cell between them.
  void inner_cell(double s, double d, double e_known, double g_fresh,
                  double* e_fresh, double* mass) const {
    const double a = std::fabs(s);
    const double x = a * d;
    if (x < 0.5) {
      const double integral = cell_integral(x, a, d);
      *e_fresh = e_known * (1.0 - a * integral);
      *mass = e_known * integral;
    } else {
      *e_fresh = std::exp(g_fresh - lambda_);
      *mass = (e_known - *e_fresh) / a;
    }
  }

  // Walk left until the window holds cell `until` and the mass beyond the
  // window's edge, at most e(edge) / s, is negligible (or the tail is
  // reached).  The loop keeps the walk's state in locals: written through
  // the members, every store to an array would force them to be reloaded.
  void walk_left(int until) {
    if (left_done_) return;
    const double cut = cut_;
    int k = klo_;
    double mmax = mmax_;
    const double* v = s_.v;
    double* g = g_.data();
    double* e = e_.data();
    double* mass = mass_.data();
    for (;;) {
      const double s = slope(k);  // the cell left of the edge knot
      if (k + 1 <= until && s > 0.0 && e[k] < s * mmax * cut) break;
      if (k == 0) {
        klo_ = 0;
        mmax_ = mmax;
        note(0);
        left_done_ = true;
        return;
      }
      const double d = v[k] - v[k - 1];
      g[k - 1] = g[k] - s * d;
      inner_cell(s, d, e[k], g[k - 1], &e[k - 1], &mass[k]);
      if (mass[k] > mmax) mmax = mass[k];
      --k;
    }
    klo_ = k;
    mmax_ = mmax;
  }

  void walk_right(int until) {
    if (right_done_) return;
    const double cut = cut_;
    const int m = s_.m;
    int k = khi_;
    double mmax = mmax_;
    const double* v = s_.v;
    double* g = g_.data();
    double* e = e_.data();
    double* mass = mass_.data();
    for (;;) {
      const double s = slope(k + 1);
      if (k >= until && s < 0.0 && e[k] < -s * mmax * cut) break;
      if (k == m - 1) {
        khi_ = k;
        mmax_ = mmax;
        note(m);
        right_done_ = true;
        return;
      }
      const double d = v[k + 1] - v[k];
      g[k + 1] = g[k] + s * d;
      inner_cell(s, d, e[k], g[k + 1], &e[k + 1], &mass[k + 1]);
      if (mass[k + 1] > mmax) mmax = mass[k + 1];
      ++k;
    }
    khi_ = k;
    mmax_ = mmax;
  }

  Support s_;
  double tau_ = 0.5, eta_ = 1.0, wtau_ = 0.0;
  int mode_ = 0, klo_ = 0, khi_ = 0;
  bool left_done_ = false, right_done_ = false;
  double lambda_ = 0.0, mmax_ = 0.0, total_ = 0.0, cut_ = 0.0;
  // over the whole support, written only in the window (see lazy_vector.h)
  UninitVector<double> g_, e_, mass_, below_, above_;
};

// The joint posterior of (L, U): f_L(L) f_U(U) on L < U.  Each law keeps its
// own window: outside it, its mass is negligible (below 2 exp(-kCut) of its
// total), so the joint mass of L in a cell outside the lower law's window is
// dropped, and where the lower law's mass below a cell or the upper law's
// mass above it is needed outside their windows, it is 0 or the total.  The
// normaliser P(L < U) is at least a quarter of the product of the totals (the
// upper law is the lower one tilted by an increasing exponential, so it is
// stochastically larger), so the dropped share stays negligible.  The cost of
// a build is the two windows, not the stretch of data between the modes.
class Pair {
 public:
  void build(const Support& s, double tau_lower, double tau_upper,
             double eta, double log_cut = kCut) {
    start(s, tau_lower, tau_upper, eta, log_cut);
    finish();
  }

  // The first half of build(): both laws' windows, unfinished (their
  // split_once() answers single queries).  Returns windows_apart().
  bool start(const Support& s, double tau_lower, double tau_upper,
             double eta, double log_cut = kCut) {
    L_.start(s, tau_lower, eta, log_cut);
    U_.start(s, tau_upper, eta, log_cut);
    s_ = s;
    a0_ = L_.cell_lo();
    a1_ = L_.cell_hi();
    b0_ = U_.cell_lo();
    b1_ = U_.cell_hi();
    disjoint_ = a1_ < b0_;
    return disjoint_;
  }

  // Windows apart (every cell of the lower law's window left of every cell
  // of the upper law's): L < U holds throughout, the joint law is the
  // product of the two, and its marginals are the laws themselves.
  // Queries then read the laws directly and nothing more is formed.
  bool windows_apart() const { return disjoint_; }

  // The second half of build().
  void finish() {
    L_.finish();
    U_.finish();
    if (disjoint_) {
      zl_ = zu_ = L_.total() * U_.total();
      return;
    }
    const int m = s_.m;
    if (static_cast<int>(kl_.size()) < m + 1) {
      kl_.resize(m + 1);
      ku_.resize(m + 1);
      kl_below_.resize(m + 1);
      kl_above_.resize(m + 1);
      ku_below_.resize(m + 1);
      ku_above_.resize(m + 1);
    }
    // The triangle is 0 on a cell outside either window, so it is formed
    // only where the windows overlap.
    const int o0 = std::max(a0_, b0_), o1 = std::min(a1_, b1_);
    for (int c = a0_; c <= a1_; ++c)
      kl_[c] = lmass(c) * uabove(c) +
               ((c >= o0 && c <= o1) ? triangle(c, full_offset(c)) : 0.0);
    for (int c = b0_; c <= b1_; ++c)
      ku_[c] = umass(c) * lbelow(c) +
               ((c >= o0 && c <= o1) ? triangle(c, full_offset(c)) : 0.0);
    zl_ = running(kl_, kl_below_, kl_above_, a0_, a1_);
    zu_ = running(ku_, ku_below_, ku_above_, b0_, b1_);
  }

  const Law& lower_law() const { return L_; }
  const Law& upper_law() const { return U_; }
  // The laws themselves, for a decision that grows their windows only as
  // far as it needs (sure_tail_decision()); a build after it starts
  // them afresh.
  Law& lower_law_to_grow() { return L_; }
  Law& upper_law_to_grow() { return U_; }
  double normaliser() const { return zl_; }  // P(L < U) in scaled units

  // Joint-posterior masses of {L < q} and {L > q} (upper = false), or of
  // {U < q} and {U > q} (upper = true), in scaled units.
  void split(bool upper, double q, double* below, double* above) const {
    if (disjoint_) {
      const double other = upper ? L_.total() : U_.total();
      (upper ? U_ : L_).split(q, below, above);
      *below *= other;
      *above *= other;
      return;
    }
    const int c = L_.cell_of(q);
    const int w0 = upper ? b0_ : a0_, w1 = upper ? b1_ : a1_;
    const double z = upper ? zu_ : zl_;
    if (c < w0) { *below = 0.0; *above = z; return; }
    if (c > w1) { *below = z; *above = 0.0; return; }
    const UninitVector<double>& kb = upper ? ku_below_ : kl_below_;
    const UninitVector<double>& ka = upper ? ku_above_ : kl_above_;
    const UninitVector<double>& k = upper ? ku_ : kl_;
    const double part = partial(upper, c, L_.offset(c, q));
    *below = kb[c] + part;
    *above = ka[c] + std::max(0.0, k[c] - part);
  }

  // Marginal CDF of L (upper = false) or U at q.
  double cdf(bool upper, double q) const {
    double b, a;
    split(upper, q, &b, &a);
    const double p = b / (b + a);
    // Far out in an unbounded tail (q of 1e199 and beyond on the
    // standardized scale) the offset of q in the last cell passes the
    // largest double and both masses come out infinite. The tail beyond q
    // holds no mass a double can show there, so the CDF is its limit: 1
    // beyond the largest data value, 0 below the smallest.
    if (std::isnan(p) && !std::isnan(q)) return q > s_.v[s_.m - 1] ? 1.0 : 0.0;
    return p;
  }

  // Marginal quantile: the point with a share p of the joint mass of L (or
  // U) below it.
  double quantile(bool upper, double p) const {
    if (disjoint_) return (upper ? U_ : L_).quantile(p);
    const UninitVector<double>& kb = upper ? ku_below_ : kl_below_;
    const UninitVector<double>& k = upper ? ku_ : kl_;
    const int w0 = upper ? b0_ : a0_, w1 = upper ? b1_ : a1_;
    const double target = p * (upper ? zu_ : zl_);
    int lo = w0, hi = w1;
    while (lo < hi) {
      const int mid = lo + (hi - lo + 1) / 2;
      if (kb[mid] <= target) lo = mid; else hi = mid - 1;
    }
    int c = lo;
    while (c > w0 && k[c] == 0.0) --c;
    const double want = std::min(target - kb[c], k[c]);
    return L_.position(c, solve(upper, c, want));
  }

  // Exchanges the working arrays with another pair's (see
  // Law::swap_buffers(): the triangle sums, too, are read only where the
  // build wrote them).
  void swap_buffers(Pair& other) {
    L_.swap_buffers(other.L_);
    U_.swap_buffers(other.U_);
    kl_.swap(other.kl_);
    ku_.swap(other.ku_);
    kl_below_.swap(other.kl_below_);
    kl_above_.swap(other.kl_above_);
    ku_below_.swap(other.ku_below_);
    ku_above_.swap(other.ku_above_);
  }

  // P(L >= l, U <= u) under the joint posterior.
  double inner_probability(double l, double u) const {
    if (!(l < u)) return 0.0;
    double lb, la, ub, ua, al, al_up, au_lo, au;
    split(false, l, &lb, &la);
    split(true, u, &ub, &ua);
    L_.split(l, &al, &al_up);
    U_.split(u, &au_lo, &au);
    // 1 - P(L < l) - P(U > u) + P(L < l, U > u); the last event implies
    // L < U, so its mass is the product of the two single-law masses.
    const double p = 1.0 - lb / (lb + la) - ua / (ub + ua) + al * au / zl_;
    return std::min(1.0, std::max(0.0, p));
  }

  // The interval's joint probability at tail level t: L from G_L^{-1}(t),
  // U from G_U^{-1}(1 - t).
  double tail_probability(double t, double* l, double* u) const {
    *l = quantile(false, t);
    *u = quantile(true, 1.0 - t);
    return inner_probability(*l, *u);
  }

  // The simultaneous interval: the largest common tail level t <= 1/2 with
  // P(L >= G_L^{-1}(t), U <= G_U^{-1}(1 - t)) >= conf.  The probability
  // falls with t from 1 at t = 0; it is at least 1 - 2t and at most 1 - t,
  // which brackets the root in [(1 - conf) / 2, 1 - conf].
  double simultaneous(double conf, double* lower, double* upper) const {
    double a = 0.5 * (1.0 - conf), b = std::min(1.0 - conf, 0.5);
    double l, u;
    if (tail_probability(b, &l, &u) >= conf) {
      *lower = l;
      *upper = u;
      return b;
    }
    for (int it = 0; it < 200 && b - a > 1e-15 * b; ++it) {
      const double mid = 0.5 * (a + b);
      if (tail_probability(mid, &l, &u) >= conf) a = mid; else b = mid;
    }
    tail_probability(a, lower, upper);
    return a;
  }

 private:
  static double running(const UninitVector<double>& k,
                        UninitVector<double>& b, UninitVector<double>& a,
                        int c0, int c1) {
    double run = 0.0;
    for (int c = c0; c <= c1; ++c) {
      b[c] = run;
      run += k[c];
    }
    const double total = run;
    run = 0.0;
    for (int c = c1; c >= c0; --c) {
      a[c] = run;
      run += k[c];
    }
    return total;
  }

  // The laws' masses with their windows applied.
  double lmass(int c) const {
    return (c >= a0_ && c <= a1_) ? L_.mass(c) : 0.0;
  }
  double umass(int c) const {
    return (c >= b0_ && c <= b1_) ? U_.mass(c) : 0.0;
  }
  double lbelow(int c) const {
    if (c < a0_) return 0.0;
    if (c > a1_) return L_.total();
    return L_.below(c);
  }
  double uabove(int c) const {
    if (c > b1_) return 0.0;
    if (c < b0_) return U_.total();
    return U_.above(c);
  }

  // Offset of a cell's whole extent (an unbounded right tail's is
  // infinite, an unbounded left tail's is 0: its offsets are <= 0).
  double full_offset(int c) const {
    if (!L_.finite_cell(c)) return c == 0 ? 0.0 : pos_inf();
    return L_.width(c);
  }

  // Joint mass, in scaled units, of {l < u, both in cell c, u <= offset y}.
  double triangle(int c, double y) const {
    // The triangle is part of the product of the two cell masses; products
    // below 1e-25 of the totals' product (the normaliser is at least a
    // quarter of it) are dropped, as are cells outside either window.
    if (lmass(c) * umass(c) < 1e-25 * L_.total() * U_.total()) return 0.0;
    const double a = L_.slope(c), b = U_.slope(c);
    const double scale = L_.log_scale() + U_.log_scale();
    if (c == 0 && !L_.finite_cell(0)) {
      const double yy = std::min(y, 0.0);
      const double lg = L_.log_density_at_knot(0) + U_.log_density_at_knot(0) +
                        (a + b) * yy - std::log(a) - std::log(a + b);
      return std::exp(lg - scale);
    }
    if (y <= 0.0) return 0.0;
    const double lg0 = L_.log_density_at_origin(c) +
                       U_.log_density_at_origin(c);
    if (c == s_.m && y == pos_inf())
      return std::exp(lg0 - std::log(-b) - std::log(-(a + b)) - scale);
    double top;
    const double dd = dd2_scaled(b * y, (a + b) * y, &top);
    return std::exp(lg0 + top - scale) * (y * y) * dd;
  }

  // Joint mass of {L in cell c below offset y} (upper = false) or of
  // {U in cell c below offset y}, both with L < U.
  double partial(bool upper, int c, double y) const {
    double ll, lr, ul, ur;
    const double tri = triangle(c, y);
    if (upper) {
      U_.shares(c, y, &ul, &ur);
      return umass(c) * ul * lbelow(c) + tri;
    }
    L_.shares(c, y, &ll, &lr);
    U_.shares(c, y, &ul, &ur);
    return lmass(c) * ll * (uabove(c) + umass(c) * ur) + tri;
  }

  // Offset y in cell c with partial(upper, c, y) = want: safeguarded Newton
  // steps on a bracket; the tails are bracketed by doubling first.
  double solve(bool upper, int c, double want) const {
    double lo, hi;
    if (c == 0 && !L_.finite_cell(0)) {
      hi = 0.0;
      double step = 1.0 / L_.slope(0);
      lo = -step;
      for (int i = 0; i < 2000 && partial(upper, c, lo) > want; ++i) {
        step *= 2.0;
        lo = -step;
      }
    } else if (c == s_.m && !L_.finite_cell(c)) {
      lo = 0.0;
      double step = 1.0 / (-(L_.slope(c) + U_.slope(c)));
      if (upper) step = 1.0 / (-U_.slope(c));
      hi = step;
      for (int i = 0; i < 2000 && partial(upper, c, hi) < want; ++i) {
        step *= 2.0;
        hi = step;
      }
    } else {
      lo = 0.0;
      hi = L_.width(c);
    }
    double flo = partial(upper, c, lo) - want;
    double fhi = partial(upper, c, hi) - want;
    if (flo >= 0.0) return lo;
    if (fhi <= 0.0) return hi;
    // Newton steps on the joint marginal's density, kept inside the
    // bracket (a bisection step when one would leave it).
    const double base = std::fabs(L_.position(c, 0.0));
    double x = lo - flo * (hi - lo) / (fhi - flo);
    if (!(x > lo && x < hi)) x = 0.5 * (lo + hi);
    for (int it = 0; it < 200; ++it) {
      const double fx = partial(upper, c, x) - want;
      if (fx == 0.0) return x;
      if (fx < 0.0) lo = x; else hi = x;
      const double tol = 4e-16 * (base + std::fabs(x)) + 1e-300;
      if (hi - lo <= tol) break;
      const double d = density(upper, c, x);
      double next = (d > 0.0 && std::isfinite(d)) ? x - fx / d : 0.5 * (lo + hi);
      if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
      if (std::fabs(next - x) <= tol) return next;
      x = next;
    }
    return 0.5 * (lo + hi);
  }

  // Density, in the scaled units of partial(), of the joint marginal of L
  // (or U) at offset y of cell c, which lies in that law's window.
  double density(bool upper, int c, double y) const {
    double ll, lr, ul, ur;
    if (upper) {
      L_.shares(c, y, &ll, &lr);
      const double f = std::exp(U_.log_density_at_origin(c) + U_.slope(c) * y -
                                U_.log_scale());
      return f * (lbelow(c) + lmass(c) * ll);
    }
    U_.shares(c, y, &ul, &ur);
    const double f = std::exp(L_.log_density_at_origin(c) + L_.slope(c) * y -
                              L_.log_scale());
    return f * (uabove(c) + umass(c) * ur);
  }

  Support s_;
  Law L_, U_;
  int a0_ = 0, a1_ = 0, b0_ = 0, b1_ = 0;
  bool disjoint_ = false;
  double zl_ = 0.0, zu_ = 0.0;
  UninitVector<double> kl_, ku_, kl_below_, kl_above_, ku_below_, ku_above_;
};

// One iid draw of the pair by inversion from two uniforms: L from its joint
// marginal, then U given L, which is the upper law restricted to (L, Inf):
// the point above which a share 1 - u2 of the upper law's mass above L lies.
inline void draw_pair(const Pair& pair, double u1, double u2, double* l,
                      double* u) {
  const Law& upper = pair.upper_law();
  *l = pair.quantile(false, u1);
  double below, above;
  upper.split(*l, &below, &above);
  const double keep = (1.0 - u2) * above;
  *u = upper.point_with_masses(upper.total() - keep, keep);
}

// Equal-tailed interval of one quantile's posterior.
inline void equal_tailed(const Law& law, double conf, double* lower,
                         double* upper) {
  const double a = 0.5 * (1.0 - conf);
  const double t = law.total();
  *lower = law.point_with_masses(a * t, (1.0 - a) * t);
  *upper = law.point_with_masses((1.0 - a) * t, a * t);
}

// Sorted distinct values of x with their summed weights (w null: weight 1).
// Unweighted values are sorted themselves, which is several times faster
// than sorting indices by the values they point to (the smoothed bootstrap
// compresses every resample); equal values merge either way, so the result
// is the same.
inline void compress(const double* x, const double* w, int n,
                     std::vector<double>* values, std::vector<double>* cw) {
  if (w == nullptr) {
    values->assign(x, x + n);
    // data sorted already (the calibrations pass one sorted copy to every
    // routine that reads only the values) are not sorted again
    if (!std::is_sorted(values->begin(), values->end()))
      std::sort(values->begin(), values->end());
    cw->reserve(n + 1);
    cw->assign(1, 0.0);
    int k = 0;  // distinct values kept so far, at the front
    for (int i = 0; i < n; ++i) {
      const double xi = (*values)[i];
      if (k == 0 || xi != (*values)[k - 1]) {
        (*values)[k++] = xi;
        cw->push_back(cw->back() + 1.0);
      } else {
        cw->back() += 1.0;
      }
    }
    values->resize(k);
    return;
  }
  std::vector<int> idx(n);
  for (int i = 0; i < n; ++i) idx[i] = i;
  std::sort(idx.begin(), idx.end(),
            [x](int a, int b) { return x[a] < x[b]; });
  values->clear();
  cw->assign(1, 0.0);
  for (int i = 0; i < n; ++i) {
    const double xi = x[idx[i]];
    const double wi = w ? w[idx[i]] : 1.0;
    if (values->empty() || xi != values->back()) {
      values->push_back(xi);
      cw->push_back(cw->back() + wi);
    } else {
      cw->back() += wi;
    }
  }
}

}  // namespace exact
}  // namespace pelmark

#endif
