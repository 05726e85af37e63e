// Check-loss sums in O(log n) from a sorted copy of the data, with a rigorous
// bound on their distance from the index-order sums of check_loss.h.
//
// The check-loss sum S(q) = sum_i w_i (x_i - q), w_i = tau - 1 for x_i < q and
// tau otherwise, is piecewise linear in q.  With the data sorted (s_0 <= ...
// <= s_{n-1}), a centre c and prefix sums p_k = sum_{j<k} (s_j - c), and
// k = #{s_j < q}:
//
//   S(q) = wl * (p_k - k (q - c)) + wu * ((p_n - p_k) - (n - k)(q - c)),
//
// with wl = tau - 1.0 and wu = tau exactly as the index-order sum forms them.
// The fast value differs from the index-order value only by rounding.  The
// samplers use it to decide a comparison only when the margin exceeds the
// combined bound below; otherwise (and whenever any input is outside the range
// the bound covers) they evaluate the index-order sum.  A fast value is never
// returned to a caller, it only decides comparisons.
//
// Why the bound holds (u = 2^-53, gamma_k = k u / (1 - k u)).
//  * Every computed node of an expression of +, -, x whose leaves are exact
//    reals rounded at most once equals sum_t m_t prod_{r in path t} (1 + d_r)
//    over the monomials m_t of the expanded expression, |d_r| <= u, so its
//    error is at most gamma_D * sum_t |m_t|, D the largest number of roundings
//    on a path (Higham, Accuracy and Stability, ch. 3).  Leaves here are
//    x_i - q, s_j - c and q - c (each rounded once), tau, tau - 1, k, n - k.
//  * Index-order sum: D <= n + 2 (a subtraction, a product, n additions), and
//    sum |m_t| = Y_e = sum_i |w_i| |x_i - q|.
//  * Fast formula: D <= n + 5, sum |m_t| = Y_f = |wl| (A_k + k|q - c|) +
//    wu (A_n + A_k + (n - k)|q - c|), A_k = sum_{j<k} |s_j - c| (the prefix
//    p_k enters p_n - p_k twice).  Since |s_j - q| <= |s_j - c| + |q - c|,
//    Y_e <= Y_f <= Y := |wl| (A + k|q - c|) + wu (2A + (n - k)|q - c|),
//    with A any upper bound of A_n.  Hence
//      |S_fast - S_exact| <= 2 gamma_{n+8} Y.
//  * Gradual underflow: additions and subtractions stay exact, a product has
//    an extra absolute error of at most 2^-1075; at most n + 8 of them, each
//    carried through at most a factor 2, stay far below kTiny = 1e-300.
//  * One more correctly rounded operation op of Lipschitz constant L applied to
//    a (fast) and a' (exact), |a - a'| <= e, gives results r and r' with
//    |r - r'| <= L e (1 + u) + u (|op(a)| + |op(a')|) <= (L e + 3u|r|) kSlack
//    (+ kTiny for a product); this carries the bound through -eta * S, through
//    the slice level f0 - E, through the joint sum and log-gap term, and
//    through Metropolis differences.
//  * Computing a bound in floating point loses at most a few u relative; the
//    factor kSlack = 1 + 2^-20 covers that, and the comparison a - b > (ea +
//    eb) kSlack in floating point implies the real a - b > ea + eb.
//  * Magnitudes: the fast path requires finite data and points of magnitude at
//    most 1e150, n < 2^31, 0 <= tau <= 1 (every term is non-negative, so the
//    partial sums never exceed the total) and 1e-100 <= eta <= 1e100; then no
//    quantity overflows and an eligible fast value certifies that the exact
//    value is finite (|f| <= 1e300).
#ifndef PELMARK_FAST_LOSS_H
#define PELMARK_FAST_LOSS_H

#include <pelmark/check_loss.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace pelmark {
namespace fast {

const double kUnit = 1.0 / 9007199254740992.0;  // 2^-53
const double kSlack = 1.0 + 1.0 / 1048576.0;     // 1 + 2^-20
const double kTiny = 1e-300;
const double kMaxMagnitude = 1e150;  // data and evaluation points
const double kMaxValue = 1e300;      // log-posterior values and bounds
const double kMinEta = 1e-100;
const double kMaxEta = 1e100;
// Below this length the index-order sum is as cheap as the bookkeeping.
const int kMinLength = 32;

// gamma_k = k u / (1 - k u).
inline double gamma_k(double k) { return k * kUnit / (1.0 - k * kUnit); }

// A sorted copy of one data vector with its prefix sums.
struct SortedData {
  int n = 0;
  bool finite = false;  // every value finite: the sorted copy is valid
  bool usable = false;  // fast evaluation allowed
  double c = 0.0;       // centre of the prefix sums (a data value)
  double abs_sum = 0.0; // upper bound of sum_j |s_j - c|
  double gamma2 = 0.0;  // 2 gamma_{n+8}, inflated
  std::vector<double> s;
  std::vector<double> p;  // p[k] = sum_{j<k} (s_j - c), in sorted order
  std::vector<int> bucket, start;  // scratch of the bucket sort
};

// Writes the n finite values of x to out in increasing order: a bucket sort
// on equal-width value buckets (about four values per bucket), each bucket
// finished by insertion sort, or by std::sort when it is large (clustered
// data).  The bucket index floor((x - lo) * scale) never decreases as x
// grows, since every rounding is monotone, so the buckets come out in order.
inline void bucket_sort(const double* x, int n, double* out,
                        std::vector<int>& bucket, std::vector<int>& start) {
  double lo = x[0];
  double hi = x[0];
  for (int i = 1; i < n; ++i) {
    if (x[i] < lo) lo = x[i];
    if (x[i] > hi) hi = x[i];
  }
  const int nb = n / 4 + 1;
  const double scale = nb / (hi - lo);
  if (!(hi > lo) || !(scale <= DBL_MAX) || !(scale > 0)) {
    std::copy(x, x + n, out);
    std::sort(out, out + n);
    return;
  }
  bucket.resize(n);
  start.assign(static_cast<size_t>(nb) + 1, 0);
  for (int i = 0; i < n; ++i) {
    int b = static_cast<int>((x[i] - lo) * scale);
    if (b >= nb) b = nb - 1;
    bucket[i] = b;
    ++start[b + 1];
  }
  for (int b = 0; b < nb; ++b) start[b + 1] += start[b];
  for (int i = 0; i < n; ++i) out[start[bucket[i]]++] = x[i];
  // start[b] is now the end of bucket b.
  int begin = 0;
  for (int b = 0; b < nb; ++b) {
    const int end = start[b];
    if (end - begin > 32) {
      std::sort(out + begin, out + end);
    } else {
      for (int i = begin + 1; i < end; ++i) {
        const double v = out[i];
        int j = i - 1;
        while (j >= begin && out[j] > v) {
          out[j + 1] = out[j];
          --j;
        }
        out[j + 1] = v;
      }
    }
    begin = end;
  }
}

// Sorts x into d (reusing its storage).  min_length is the shortest vector
// for which the fast evaluation is switched on.
inline void prepare(SortedData& d, const double* x, int n,
                    int min_length = kMinLength) {
  d.n = n;
  d.finite = false;
  d.usable = false;
  if (n <= 0) return;
  double largest = 0.0;
  for (int i = 0; i < n; ++i) {
    const double a = std::fabs(x[i]);
    if (!(a <= DBL_MAX)) return;
    if (a > largest) largest = a;
  }
  d.finite = true;
  d.s.resize(n);
  bucket_sort(x, n, d.s.data(), d.bucket, d.start);
  if (n < min_length || !(largest <= kMaxMagnitude)) return;
  const double* s = d.s.data();
  d.c = s[n / 2];
  d.p.resize(static_cast<size_t>(n) + 1);
  double* p = d.p.data();
  double acc = 0.0;
  double abs_acc = 0.0;
  p[0] = 0.0;
  for (int j = 0; j < n; ++j) {
    const double a = s[j] - d.c;
    acc += a;
    abs_acc += std::fabs(a);
    p[j + 1] = acc;
  }
  // The computed abs_acc is at least (1 - gamma_n) times the real sum.
  const double g = gamma_k(static_cast<double>(n));
  d.abs_sum = abs_acc * (1.0 + 2.0 * g) * kSlack;
  d.gamma2 = 2.0 * gamma_k(static_cast<double>(n) + 8.0) * kSlack;
  d.usable = true;
}

// The median as Rcpp::median computes it (nth element, and for an even length
// the mean of it and the largest value below it), from the sorted copy.  A
// zero median is left to Rcpp::median: which signed zero it returns depends on
// its partial sort.  Returns false when the caller must use Rcpp::median.
inline bool sorted_median(const SortedData& d, double* out) {
  if (!d.finite || d.n <= 0) return false;
  const int h = d.n / 2;
  const double m = (d.n % 2) ? d.s[h] : (d.s[h] + d.s[h - 1]) / 2.0;
  if (m == 0.0) return false;
  *out = m;
  return true;
}

// #{j : s_j < q} for n >= 1, by a binary search without data-dependent
// branches (each halving is a conditional move): the searches of a chain go
// to unpredictable places, and mispredicted branches would cost more than the
// few extra comparisons.  Two searches are interleaved to overlap their
// memory latency.
inline int count_below(const double* s, int n, double q) {
  const double* base = s;
  int len = n;
  while (len > 1) {
    const int half = len / 2;
    base = (base[half] < q) ? base + half : base;
    len -= half;
  }
  return static_cast<int>(base - s) + (*base < q);
}

// The same near a hint: when the answer lies within kWindow of hint (as it
// does for most moves of a chain, whose proposals stay close to the current
// state) only that window is searched.
const int kWindow = 64;

inline bool window_holds(const double* s, int n, double q, int hint, int* lo,
                         int* len) {
  if (hint < 0) hint = 0;
  if (hint > n) hint = n;
  int a = hint - kWindow;
  int b = hint + kWindow;
  if (a < 0) a = 0;
  if (b > n) b = n;
  *lo = a;
  *len = b - a;
  return (a == 0 || s[a - 1] < q) && (b == n || s[b] >= q);
}

// #{j : lo <= j < lo + len, s_j < q} + lo, for q known to lie in the window.
inline int count_in(const double* s, int lo, int len, double q) {
  if (len == 0) return lo;
  const double* base = s + lo;
  while (len > 1) {
    const int half = len / 2;
    base = (base[half] < q) ? base + half : base;
    len -= half;
  }
  return static_cast<int>(base - s) + (*base < q);
}

inline int count_below_near(const double* s, int n, double q, int hint) {
  int lo, len;
  if (window_holds(s, n, q, hint, &lo, &len)) return count_in(s, lo, len, q);
  return count_below(s, n, q);
}

inline void count_below2(const double* s, int n, double q1, double q2,
                         int* k1, int* k2) {
  const double* b1 = s;
  const double* b2 = s;
  int len = n;
  while (len > 1) {
    const int half = len / 2;
    b1 = (b1[half] < q1) ? b1 + half : b1;
    b2 = (b2[half] < q2) ? b2 + half : b2;
    len -= half;
  }
  *k1 = static_cast<int>(b1 - s) + (*b1 < q1);
  *k2 = static_cast<int>(b2 - s) + (*b2 < q2);
}

// Fast S(q) with weights wl = tau - 1.0 and wu = tau, given k = #{s_j < q},
// and a bound err on its distance from check_loss_at(q, x, n, tau).
inline void loss_at_count(const SortedData& d, double q, int k, double wl,
                          double wu, double* value, double* err) {
  const int n = d.n;
  const double* p = d.p.data();
  const double qc = q - d.c;
  const double kd = static_cast<double>(k);
  const double nk = static_cast<double>(n - k);
  const double low = p[k] - kd * qc;
  const double up = (p[n] - p[k]) - nk * qc;
  *value = wl * low + wu * up;
  const double aq = std::fabs(qc);
  const double y = std::fabs(wl) * (d.abs_sum + kd * aq) +
                   wu * (2.0 * d.abs_sum + nk * aq);
  *err = d.gamma2 * y * kSlack + kTiny;
}

// True when q lies in the range the bound covers.
inline bool in_range(double q) { return std::fabs(q) <= kMaxMagnitude; }

// Error of r = op(a) computed from a fast a (error e, Lipschitz factor
// already applied) rather than from the exact a.
inline double carry_err(double e, double r) {
  return (e + 3.0 * kUnit * std::fabs(r)) * kSlack;
}

// A log-posterior value: exact (err 0, any value) or fast (finite, exact value
// within err and of magnitude at most kMaxValue).  pos, pos2: the counts
// below the evaluation point(s) when fast, else the hints passed in; the
// chains pass them back as hints for the next proposals.
struct Value {
  double v = 0.0;
  double err = 0.0;
  bool exact = true;
  int pos = 0;
  int pos2 = 0;
};

// Orders a (error ea) against b (error eb) when the margin is certain:
// 1 when the exact a > exact b, -1 when the exact a < exact b, 0 unknown.
// Both values must be finite.
inline int certain_order(double a, double ea, double b, double eb) {
  const double e = (ea + eb) * kSlack;
  if (a - b > e) return 1;
  if (b - a > e) return -1;
  return 0;
}

// True when v is usable in certain_order: a fast value, or an exact value
// small enough that differences with it cannot overflow.
inline bool bounded(const Value& v) {
  return std::fabs(v.v) + v.err <= kMaxValue;
}

// The single-quantile log posterior -eta * S(x - q; tau).
struct QuantileModel {
  const SortedData* d;
  const double* x;
  int n;
  double tau, eta, wl, wu;
  bool fast;

  QuantileModel(const SortedData* sorted, const double* data, int len,
                double tau_, double eta_)
      : d(sorted), x(data), n(len), tau(tau_), eta(eta_), wl(tau_ - 1.0),
        wu(tau_) {
    fast = d != nullptr && d->usable && d->n == n && tau >= 0.0 &&
           tau <= 1.0 && eta >= kMinEta && eta <= kMaxEta;
  }

  double exact(double q) const { return quantile_logpost(q, x, n, tau, eta); }

  Value eval(double q, int hint) const {
    Value r;
    r.pos = hint;
    if (fast && in_range(q)) {
      double s, es;
      const int k = n > 4 * kWindow
                        ? count_below_near(d->s.data(), n, q, hint)
                        : count_below(d->s.data(), n, q);
      loss_at_count(*d, q, k, wl, wu, &s, &es);
      const double f = (-eta) * s;
      const double ef = carry_err(eta * es, f) + kTiny;
      if (std::fabs(f) + ef <= kMaxValue) {
        r.v = f;
        r.err = ef;
        r.exact = false;
        r.pos = k;
        return r;
      }
    }
    r.v = exact(q);
    return r;
  }
};

// The joint log posterior (L + U) * (-eta) + log_gap at (q_lower, log_gap),
// q_upper = exp(log_gap) + q_lower (passed in, computed by the caller in
// exactly that way).
struct JointModel {
  const SortedData* d;
  const double* x;
  int n;
  double tau_lower, tau_upper, eta;
  bool fast;

  JointModel(const SortedData* sorted, const double* data, int len,
             double tl, double tu, double eta_)
      : d(sorted), x(data), n(len), tau_lower(tl), tau_upper(tu), eta(eta_) {
    fast = d != nullptr && d->usable && d->n == n && tl >= 0.0 && tl <= 1.0 &&
           tu >= 0.0 && tu <= 1.0 && eta >= kMinEta && eta <= kMaxEta;
  }

  double exact(double q_lower, double log_gap) const {
    return joint_logpost(q_lower, log_gap, x, n, tau_lower, tau_upper, eta);
  }

  Value eval(double q_lower, double log_gap, double q_upper, int hint_lower,
             int hint_upper) const {
    Value r;
    r.pos = hint_lower;
    r.pos2 = hint_upper;
    if (fast && in_range(log_gap) && in_range(q_lower) && in_range(q_upper)) {
      const double* s = d->s.data();
      int k_lower, k_upper, lo1, len1, lo2, len2;
      if (n > 4 * kWindow &&
          window_holds(s, n, q_lower, hint_lower, &lo1, &len1) &&
          window_holds(s, n, q_upper, hint_upper, &lo2, &len2)) {
        k_lower = count_in(s, lo1, len1, q_lower);
        k_upper = count_in(s, lo2, len2, q_upper);
      } else {
        count_below2(s, n, q_lower, q_upper, &k_lower, &k_upper);
      }
      double lo, elo, up, eup;
      loss_at_count(*d, q_lower, k_lower, tau_lower - 1.0, tau_lower, &lo,
                    &elo);
      loss_at_count(*d, q_upper, k_upper, tau_upper - 1.0, tau_upper, &up,
                    &eup);
      const double sum = lo + up;
      const double esum = carry_err(elo + eup, sum);
      const double scaled = sum * (-eta);
      const double escaled = carry_err(eta * esum, scaled) + kTiny;
      const double lp = scaled + log_gap;
      const double elp = carry_err(escaled, lp);
      if (std::fabs(lp) + elp <= kMaxValue) {
        r.v = lp;
        r.err = elp;
        r.exact = false;
        r.pos = k_lower;
        r.pos2 = k_upper;
        return r;
      }
    }
    r.v = exact(q_lower, log_gap);
    return r;
  }
};

}  // namespace fast
}  // namespace pelmark

#endif
