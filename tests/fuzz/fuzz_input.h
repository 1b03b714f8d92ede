// Decoding of a fuzzer's bytes into entry arguments. Values are drawn mostly
// from small multiples of 1/8 and of 1/1000 (data of realistic size), with a
// good share of the values that stress IEEE arithmetic: NaN
// (several payloads), the infinities, both zeros, the largest and smallest
// normal and subnormal numbers, and linear predictors just past where exp
// overflows or underflows. Past the end of the input the bytes go on as a
// pseudo-random stream seeded by the input, and values decode from it as
// ordinary data only (multiples of 1/8 and 1/1000 within +-2, the common
// statuses): a few bytes then make a call of thousands of rows whose sums stay
// finite and whose censored rows count, so that a fault in any of them shows.
#ifndef TOLVANE_FUZZ_INPUT_H
#define TOLVANE_FUZZ_INPUT_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "bit_compare.h"

namespace fuzz {

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : at_(data), end_(data + size) {
    // The stream's seed: FNV-1a of the input.
    for (std::size_t k = 0; k < size; ++k) state_ = (state_ ^ data[k]) * 0x100000001b3ULL;
  }
  // Whether the input is used up: from here on bytes are pseudo-random.
  bool empty() const { return at_ == end_; }
  std::uint8_t byte() { return at_ < end_ ? *at_++ : static_cast<std::uint8_t>(random()); }
  // nbytes little-endian bytes as an unsigned word.
  std::uint64_t word(int nbytes) {
    std::uint64_t v = 0;
    for (int b = 0; b < nbytes; ++b) v |= std::uint64_t{byte()} << (8 * b);
    return v;
  }
  // While on, one value in 512 of the stream past the input is +-2^700:
  // covariates whose squares overflow, rare enough that most of a large call
  // stays finite (where their coefficients are zero).
  void rare_extremes(bool on) { extremes_ = on; }
  bool extremes() const { return extremes_; }
  // While on, statuses past the input are 0 and 1 only, as in most data:
  // without weights of -1, an infinite term keeps its sign.
  void binary_statuses(bool on) { binary_ = on; }
  bool binary() const { return binary_; }
  // The next word of the stream past the input (splitmix64).
  std::uint64_t random() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

 private:
  const std::uint8_t* at_;
  const std::uint8_t* end_;
  std::uint64_t state_ = 0xcbf29ce484222325ULL;
  bool extremes_ = false;
  bool binary_ = false;
};

// Exactly len doubles on the heap, never a null pointer (as R hands even an
// empty vector), so the sanitizer sees any access past the end, also for 0.
class Reals {
 public:
  explicit Reals(std::size_t len = 0) : len_(len), v_(new double[len]) {}
  Reals(const Reals& o) : Reals(o.len_) { std::memcpy(get(), o.get(), len_ * sizeof(double)); }
  Reals& operator=(const Reals& o) {
    Reals copy(o);
    std::swap(len_, copy.len_);
    std::swap(v_, copy.v_);
    return *this;
  }
  double* get() { return v_.get(); }
  const double* get() const { return v_.get(); }
  std::size_t size() const { return len_; }

 private:
  std::size_t len_;
  std::unique_ptr<double[]> v_;
};

// A count from lo to hi (two bytes, hi - lo below 2^15); a first byte from
// 0xF8 on gives one of the non-positive counts every entry must treat as
// empty, the most negative int among them.
inline int count(Bytes& in, int lo, int hi) {
  constexpr int kOdd[] = {-1, -2, -3, -1000, INT_MIN + 1, INT_MIN, 0, 0};
  const std::uint8_t b = in.byte();
  if (b >= 0xF8) return kOdd[b - 0xF8];
  const int w = b | in.byte() << 8;
  return lo + w % (hi - lo + 1);
}

// The length a count gives a vector: none for a count of zero or below.
inline std::size_t length(std::int64_t count) { return count > 0 ? std::size_t(count) : 0; }

inline const double kSpecial[] = {
    0.0, -0.0, 1.0, -1.0, 0.5, 2.0,
    std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
    bits::from(0x7ff80000deadbeefULL), bits::from(0x7ff0000000000001ULL),  // payload, signalling
    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::min(), -std::numeric_limits<double>::min(),
    std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
    709.782712893384, 709.79, 710.0, 800.0, -745.0, -745.2, -800.0, 1e308, -1e308, 1e-308,
    1e-300, 1e16, 1e-16, 3.0};
constexpr std::size_t kSpecials = sizeof kSpecial / sizeof kSpecial[0];

// Ordinary data past the input: a multiple of 1/8 in -2 .. 1.875 or of
// 1/1000 in -2 .. 2, so that eta stays far from where exp overflows for a
// thousand covariates and every sum stays finite.
inline double plain_real(Bytes& in) {
  const std::uint64_t w = in.random();
  if (in.extremes() && w >> 55 == 0) return w & 1 ? 0x1p700 : -0x1p700;
  if (w & 1) return static_cast<int>((w >> 1) % 32) / 8.0 - 2.0;
  return static_cast<int>((w >> 8) % 4001) / 1000.0 - 2.0;
}

// A double. Tag byte: below 0x40 a special value (0x00 is 0.0); below 0xA0
// the next byte as a signed multiple of 1/8 (-16 .. 15.875), whose products
// are exact; below 0xE0 two bytes as a signed multiple of 1/1000 (-32.768 ..
// 32.767), decimal data whose products round, so that a change in the order
// of rounding shows; else 8 raw bytes.
inline double real(Bytes& in) {
  if (in.empty()) return plain_real(in);
  const std::uint8_t tag = in.byte();
  if (tag < 0x40) return kSpecial[tag % kSpecials];
  if (tag < 0xA0) return static_cast<std::int8_t>(in.byte()) / 8.0;
  if (tag < 0xE0) return static_cast<std::int16_t>(in.word(2)) / 1000.0;
  return bits::from(in.word(8));
}

// A status: mostly 0 and 1, with -0.0 and weights; tags from 0xC0 on decode
// the next bytes as any double. Past the input the same common values, or 0
// and 1 only.
inline double status(Bytes& in) {
  constexpr double kCommon[] = {0.0, 1.0, 1.0, 0.0, -0.0, 2.0, -1.0, 0.5};
  if (in.empty())
    return in.binary() ? static_cast<double>(in.random() >> 63) : kCommon[in.random() % 8];
  const std::uint8_t tag = in.byte();
  if (tag < 0xC0) return kCommon[tag % 8];
  return real(in);
}

template <class Decode>
Reals decode(Bytes& in, std::size_t len, Decode&& one) {
  Reals v(len);
  for (std::size_t k = 0; k < len; ++k) v.get()[k] = one(in);
  return v;
}
inline Reals reals(Bytes& in, std::size_t len) { return decode(in, len, real); }
inline Reals statuses(Bytes& in, std::size_t len) { return decode(in, len, status); }

// The host's uniform draws, decoded from the rest of the input and recorded.
// Tag byte: below 0x18 a special draw (NaN, the zeros, 1, values on both
// sides of 2.0, where a sampler that starts its search from 2.0 draws the
// line, ...); below 0x20 the previous draw again (a tie); below 0xF0 a draw
// in [0.125, 0.9375) from the tag and the next byte; else 8 raw bytes as a
// draw in [0, 1). Once the input is used up, draws go on as the stream past
// it mapped to (0, 1), so long scripts need no bytes.
class Draws {
 public:
  explicit Draws(Bytes& in) : in_(in) {}
  double operator()() {
    const double u = next();
    taken_.push_back(u);
    return u;
  }
  const std::vector<double>& taken() const { return taken_; }

 private:
  double next() {
    if (in_.empty()) return ((in_.random() >> 11) + 0.5) * 0x1p-53;
    const std::uint8_t tag = in_.byte();
    if (tag < kSpecialDraws) return kDraw[tag];
    if (tag < 0x20) return taken_.empty() ? 0.5 : taken_.back();
    if (tag < 0xF0) return (tag + in_.byte() / 256.0) / 256.0;
    return (in_.word(8) >> 11) * 0x1p-53;
  }

  static constexpr int kSpecialDraws = 0x18;
  static constexpr double kDraw[kSpecialDraws] = {
      std::numeric_limits<double>::quiet_NaN(), 0.0, -0.0, 1.0, 2.0, 3.0, -1.0,
      std::numeric_limits<double>::denorm_min(), 1.0 - 0x1p-53, 0x1p-53, 0.5, 0.25, 0.75,
      std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::quiet_NaN(), 2.0 - 0x1p-52, 2.0 + 0x1p-51, 1.5,
      std::numeric_limits<double>::max(), 1e-300, -std::numeric_limits<double>::min(), 0.125,
      1.0 + 0x1p-52};
  Bytes& in_;
  std::vector<double> taken_;
};

}  // namespace fuzz

#endif
