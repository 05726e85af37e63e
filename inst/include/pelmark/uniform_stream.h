// The uniforms that draw bootstrap resamples in the exact calibrations:
// xoshiro256++ (Blackman and Vigna), its state filled from one 64-bit seed
// by splitmix64.  Each uniform is the generator's top 53 bits over 2^53, in
// [0, 1).  A resample of n elements takes n uniforms, so on large samples
// and in the level correction's inner loop this generator (a few
// nanoseconds per uniform) is what the draws cost.  The caller seeds it
// once per calibration; the R glue takes the seed from R's generator, so
// that set.seed() reproduces every resample.  No R API is used.
#ifndef PELMARK_UNIFORM_STREAM_H
#define PELMARK_UNIFORM_STREAM_H

#include <cstdint>

namespace pelmark {
namespace exact {

class UniformStream {
 public:
  explicit UniformStream(std::uint64_t seed) {
    for (int i = 0; i < 4; ++i) s_[i] = splitmix64(&seed);
  }

  double operator()() {
    return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
  }

  std::uint64_t next() {
    const std::uint64_t result = rotl(s_[0] + s_[3], 23) + s_[0];
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
  }
  static std::uint64_t splitmix64(std::uint64_t* state) {
    std::uint64_t z = (*state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  std::uint64_t s_[4];
};

}  // namespace exact
}  // namespace pelmark

#endif
