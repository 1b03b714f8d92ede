// Doubles compared bit for bit, for the C++ tests and the fuzz targets.
//
// Two equalities: identical bits (moved elements and untouched inputs: NaN
// payloads and the sign of zero must arrive as they were), and the same
// result (kernel outputs: identical bits, or both NaN, since which payload
// survives an operation on two NaN operands depends on the operand order the
// compiler chose, which IEEE 754 leaves open, not on the result).
// first_difference describes the first element where two vectors differ, or
// gives "" when they agree, so that a test expects it to be "" and a
// failure says which element and which bits.
#ifndef TOLVANE_TESTS_BIT_COMPARE_H
#define TOLVANE_TESTS_BIT_COMPARE_H

#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace bits {

inline std::uint64_t of(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

inline double from(std::uint64_t b) {
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

inline bool identical(double a, double b) { return of(a) == of(b); }

inline bool same_result(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || identical(a, b);
}

inline std::string describe(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%a (0x%016" PRIx64 ")", v, of(v));
  return text;
}

template <class Same>
std::string first_difference(const double* got, std::size_t got_len, const double* want,
                             std::size_t want_len, Same&& same, const char* name = "element") {
  if (got_len != want_len)
    return std::string(name) + ": " + std::to_string(got_len) + " elements, want " +
           std::to_string(want_len);
  for (std::size_t k = 0; k < want_len; ++k)
    if (!same(got[k], want[k]))
      return std::string(name) + "[" + std::to_string(k) + "] is " + describe(got[k]) +
             ", want " + describe(want[k]);
  return "";
}

template <class Same = bool (&)(double, double)>
std::string first_difference(const std::vector<double>& got, const std::vector<double>& want,
                             Same&& same = same_result, const char* name = "element") {
  return first_difference(got.data(), got.size(), want.data(), want.size(), same, name);
}

}  // namespace bits

#endif
