// Sorting doubles by their bits: a least-significant-digit radix sort, a
// byte per pass, for the smoothed bootstrap's resamples, whose thousands of
// values in random order are sorted once per resample (std::sort took more
// time there than the draws).  Doubles map to unsigned keys whose order is
// theirs: the sign bit flipped for positive numbers, every bit for negative
// ones.  So the result is the ascending order of the values; values that
// compare equal are equal bits, except -0 and +0, which come -0 first.  A
// pass whose byte is the same in every key is skipped.  No R API is used.
#ifndef PELMARK_RADIX_SORT_H
#define PELMARK_RADIX_SORT_H

#include <cstdint>
#include <cstring>
#include <vector>

namespace pelmark {
namespace exact {

inline std::uint64_t order_key(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return (b >> 63) ? ~b : (b | (std::uint64_t(1) << 63));
}

inline double key_value(std::uint64_t k) {
  const std::uint64_t b =
      (k >> 63) ? (k & ~(std::uint64_t(1) << 63)) : ~k;
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// Sorts x[0 .. n-1] (no NaN) ascending; `keys` and `spare` are working
// space, kept by the caller between calls.
inline void radix_sort(double* x, int n, std::vector<std::uint64_t>* keys,
                       std::vector<std::uint64_t>* spare) {
  if (n < 2) return;
  keys->resize(n);
  spare->resize(n);
  std::uint64_t* a = keys->data();
  std::uint64_t* b = spare->data();
  std::uint64_t all_or = 0, all_and = ~std::uint64_t(0);
  for (int i = 0; i < n; ++i) {
    a[i] = order_key(x[i]);
    all_or |= a[i];
    all_and &= a[i];
  }
  // the bits that differ between some two keys
  const std::uint64_t varies = all_or & ~all_and;
  int count[256];
  for (int shift = 0; shift < 64; shift += 8) {
    if (((varies >> shift) & 0xFF) == 0) continue;
    std::memset(count, 0, sizeof count);
    for (int i = 0; i < n; ++i) ++count[(a[i] >> shift) & 0xFF];
    int run = 0;
    for (int d = 0; d < 256; ++d) {
      const int c = count[d];
      count[d] = run;
      run += c;
    }
    for (int i = 0; i < n; ++i) b[count[(a[i] >> shift) & 0xFF]++] = a[i];
    std::uint64_t* t = a;
    a = b;
    b = t;
  }
  for (int i = 0; i < n; ++i) x[i] = key_value(a[i]);
}

}  // namespace exact
}  // namespace pelmark

#endif
