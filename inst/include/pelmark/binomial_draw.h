// Binomial draws for resamples whose counts are drawn on demand
// (LazyResample in exact_calibration.h).  Most splits there are of a few
// elements (a node near the leaves of the tree over the values), where a
// draw by inversion on the package's uniform stream costs a few
// nanoseconds; R's generator, with its checks and set-up, costs tens.  The
// few splits with a large mean (n min(p, 1 - p) of kInversionMax and more:
// the nodes near the root) go to a generator for large counts, which the R
// glue gives as R's, so that set.seed() reproduces them too.  No R API is
// used.
#ifndef PELMARK_BINOMIAL_DRAW_H
#define PELMARK_BINOMIAL_DRAW_H

#include <pelmark/uniform_stream.h>

#include <bitset>
#include <cmath>
#include <cstdint>

namespace pelmark {
namespace exact {

// Mean of the lighter side, n min(p, 1 - p), below which a count is drawn
// by inversion: the search from 0 takes about that many steps.
const double kInversionMax = 30.0;

// 1 / x for x = 1..64 (entry 0 unused): the inversion's steps multiply by
// it instead of dividing.
inline const double* reciprocals() {
  static const struct Table {
    double v[65];
    Table() {
      v[0] = 0.0;
      for (int x = 1; x <= 64; ++x) v[x] = 1.0 / x;
    }
  } table;
  return table.v;
}

// A binomial count of n trials with success probability p by inversion of
// its distribution function from one uniform u: the first x with
// F(x) > u, the probabilities P(x) built by their ratio
// P(x) / P(x - 1) = (n - x + 1) / x * p / (1 - p) from P(0) = (1 - p)^n.
// The lighter side (p <= 1/2) is drawn, the heavier one is n minus it, so
// that P(0) does not underflow where the mean is small.  A u that the
// rounding of the sums leaves beyond F(n) gives n.
inline double binomial_by_inversion(double n, double p, double u) {
  const bool flip = p > 0.5;
  const double a = flip ? 1.0 - p : p;
  const double q = 1.0 - a;
  const int trials = static_cast<int>(n);
  double f;
  if (trials <= 16) {
    f = 1.0;
    for (int i = 0; i < trials; ++i) f *= q;
  } else {
    f = std::exp(n * std::log1p(-a));
  }
  const double ratio = a / q;
  const double* inv = reciprocals();
  int x = 0;
  while (u >= f && x < trials) {
    u -= f;
    ++x;
    const double k = static_cast<double>(trials - x + 1);
    f *= x <= 64 ? ratio * k * inv[x] : ratio * k / x;
  }
  return flip ? n - x : static_cast<double>(x);
}

// A binomial count of n <= 64 trials with probability 1/2: the number of
// ones among n random bits.
inline double binomial_half(int n, std::uint64_t bits) {
  if (n < 64) bits &= (std::uint64_t(1) << n) - 1;
  return static_cast<double>(std::bitset<64>(bits).count());
}

// The binomial draws of one calibration routine, on `unif`: a split in
// halves of at most 64 trials (most splits of a tree over a sample's
// distinct values, each of weight 1) from the bits of one draw, others
// where the lighter side's mean is below kInversionMax by inversion; by
// `large` elsewhere (and everywhere when `unif` is null).
struct BinomialDraw {
  double (*large)(double n, double p) = nullptr;
  UniformStream* unif = nullptr;

  double operator()(double n, double p) const {
    if (unif != nullptr) {
      if (p == 0.5 && n <= 64.0)
        return binomial_half(static_cast<int>(n), unif->next());
      const double a = p <= 0.5 ? p : 1.0 - p;
      if (n * a < kInversionMax)
        return binomial_by_inversion(n, p, (*unif)());
    }
    return large(n, p);
  }
};

}  // namespace exact
}  // namespace pelmark

#endif
