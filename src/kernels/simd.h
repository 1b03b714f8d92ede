// Four doubles as one value, for loops across covariates or matrix elements.
//
// Built on the GCC/Clang vector extension: every lane of a +, -, * or / is the
// IEEE double operation of that lane, rounded by itself (division exactly
// rounded, never contracted into a fused multiply-add: the library is built
// with -ffp-contract=off and the AVX2 variant has no FMA enabled), so a lane
// gives the bits of the scalar expression. The same source compiles to one
// 256-bit instruction per operation for AVX2 and to two 128-bit halves for the
// baseline instruction set (isa_dispatch.h chooses at run time).
//
// Lanes<L> reads and writes the first L of the four lanes, so a loop's last,
// partial group of elements is computed as a vector too (its idle lanes are
// never stored); Narrow is one element as a plain double.
//
// groups_up walks a loop over elements 0 .. count-1 as a vector body and a
// remainder: body(k, width) for each whole group of W elements k .. k+W-1,
// then once for the R = count % W left over, width a compile-time constant
// (with W = 4, simd::Lanes<width> are the group's lanes). The kernels' loops
// over covariates and matrix elements take it; their loops over rows, whose
// bodies are short, keep loops written out where the walker measured slower.
#ifndef TOLVANE_KERNELS_SIMD_H
#define TOLVANE_KERNELS_SIMD_H

#include <cstdint>
#include <type_traits>
#include <utility>

#define TOLVANE_INLINE inline __attribute__((always_inline))
// For the bodies given to groups_up, which are called once per width: without
// it GCC leaves some of those calls out of line, and out of the instruction
// set chosen by isa_dispatch.h.
#define TOLVANE_INLINE_BODY __attribute__((always_inline))

namespace tolvane {
namespace simd {

typedef double raw_f64x4 __attribute__((vector_size(32)));
typedef std::int64_t raw_mask4 __attribute__((vector_size(32)));
// Four doubles at any 8-byte boundary: loads and stores through it are
// accesses of doubles (no memcpy, which would alias every object for the
// optimiser).
typedef double unaligned_f64x4 __attribute__((vector_size(32), aligned(8)));

// The vector is wrapped in a struct and taken by reference: a bare vector
// returned or passed by value would have a different calling convention in
// the AVX2 and the baseline build (everything here is inlined anyway).
struct f64x4 {
  raw_f64x4 v;
};
TOLVANE_INLINE f64x4 operator+(const f64x4& a, const f64x4& b) { return {a.v + b.v}; }
TOLVANE_INLINE f64x4 operator-(const f64x4& a, const f64x4& b) { return {a.v - b.v}; }
TOLVANE_INLINE f64x4 operator*(const f64x4& a, const f64x4& b) { return {a.v * b.v}; }
TOLVANE_INLINE f64x4 operator/(const f64x4& a, const f64x4& b) { return {a.v / b.v}; }

// Lane-wise truth values, all ones where true; wrapped as f64x4 is.
struct mask4 {
  raw_mask4 v;
};
TOLVANE_INLINE mask4 operator&(const mask4& a, const mask4& b) { return {a.v & b.v}; }
TOLVANE_INLINE mask4 all_lanes(bool b) { return {raw_mask4{} - std::int64_t{b}}; }
TOLVANE_INLINE bool all_of(const mask4& m) { return (m.v[0] & m.v[1] & m.v[2] & m.v[3]) != 0; }
// The lanes within [-bound, bound]; NaN lies nowhere (with DBL_MAX: the finite lanes).
TOLVANE_INLINE mask4 in_bounds(const f64x4& r, double bound) {
  return {(r.v <= bound) & (r.v >= -bound)};
}

// body(j) for j = 0, 1, ..., Q-1 in this order, j a compile-time constant, so
// that arrays indexed by j live in registers.
template <class Body, int... J>
TOLVANE_INLINE void unrolled_sequence(Body& body, std::integer_sequence<int, J...>) {
  (body(std::integral_constant<int, J>{}), ...);
}
template <int Q, class Body>
TOLVANE_INLINE void unrolled(Body&& body) {
  unrolled_sequence(body, std::make_integer_sequence<int, Q>{});
}

// Elements k .. k+L-1 of an array in lanes 0 .. L-1 (1 <= L <= 4): a store
// writes lanes 0 .. L-1 only, so what a load puts in lanes L .. 3 is never
// seen; it repeats element k (a vector with zeros there would be built with
// a form of vmovq that valgrind cannot decode). With a stride the elements
// are p[0], p[stride], ..., p[(L-1) * stride].
template <int L>
struct Lanes {
  static_assert(L >= 1 && L <= 4, "a vector holds four lanes");
  static TOLVANE_INLINE f64x4 load(const double* p) {
    if constexpr (L == 4) {
      return {*reinterpret_cast<const unaligned_f64x4*>(p)};
    } else {
      f64x4 t = splat(p[0]);
      unrolled<L>([&](auto j) { t.v[int(j)] = p[j]; });
      return t;
    }
  }
  static TOLVANE_INLINE f64x4 load(const double* p, std::int64_t stride) {
    if constexpr (L == 4) {
      return {raw_f64x4{p[0], p[stride], p[2 * stride], p[3 * stride]}};
    } else {
      f64x4 t = splat(p[0]);
      unrolled<L>([&](auto j) { t.v[int(j)] = p[j * stride]; });
      return t;
    }
  }
  static TOLVANE_INLINE void store(double* p, const f64x4& r) {
    if constexpr (L == 4)
      *reinterpret_cast<unaligned_f64x4*>(p) = r.v;
    else
      unrolled<L>([&](auto j) { p[j] = r.v[int(j)]; });
  }
  static TOLVANE_INLINE f64x4 splat(double s) { return {raw_f64x4{s, s, s, s}}; }
};

using Wide = Lanes<4>;

// One element.
struct Narrow {
  static TOLVANE_INLINE double load(const double* p) { return *p; }
  static TOLVANE_INLINE double load(const double* p, std::int64_t) { return *p; }
  static TOLVANE_INLINE void store(double* p, const double& v) { *p = v; }
  static TOLVANE_INLINE double splat(double s) { return s; }
};

// body(k, R) for the R = left elements of a partial group, if 0 < left < W.
template <class Body, int... R>
TOLVANE_INLINE void remainder_group(std::int64_t left, std::int64_t k, Body& body,
                                    std::integer_sequence<int, 0, R...>) {
  ((left == R ? body(k, std::integral_constant<int, R>{}) : void()), ...);
}

// Groups k = 0, W, 2W, ..., then the remainder at k = count - R.
template <int W, class Body>
TOLVANE_INLINE void groups_up(std::int64_t count, Body&& body) {
  std::int64_t k = 0;
  for (; k + W <= count; k += W) body(k, std::integral_constant<int, W>{});
  remainder_group(count - k, k, body, std::make_integer_sequence<int, W>{});
}

// Columns c0..c3 (lane r of c_j: row r, column j) to rows r0..r3 (lane j of
// r_r: row r, column j).
TOLVANE_INLINE void transpose(const f64x4& c0, const f64x4& c1, const f64x4& c2, const f64x4& c3,
                              f64x4& r0, f64x4& r1, f64x4& r2, f64x4& r3) {
#if defined(__clang__)
#define TOLVANE_SHUFFLE(a, b, i, j, k, l) f64x4{__builtin_shufflevector(a.v, b.v, i, j, k, l)}
#else
#define TOLVANE_SHUFFLE(a, b, i, j, k, l) f64x4{__builtin_shuffle(a.v, b.v, raw_mask4{i, j, k, l})}
#endif
  const f64x4 t0 = TOLVANE_SHUFFLE(c0, c1, 0, 4, 2, 6), t1 = TOLVANE_SHUFFLE(c0, c1, 1, 5, 3, 7);
  const f64x4 t2 = TOLVANE_SHUFFLE(c2, c3, 0, 4, 2, 6), t3 = TOLVANE_SHUFFLE(c2, c3, 1, 5, 3, 7);
  r0 = TOLVANE_SHUFFLE(t0, t2, 0, 1, 4, 5);
  r1 = TOLVANE_SHUFFLE(t1, t3, 0, 1, 4, 5);
  r2 = TOLVANE_SHUFFLE(t0, t2, 2, 3, 6, 7);
  r3 = TOLVANE_SHUFFLE(t1, t3, 2, 3, 6, 7);
#undef TOLVANE_SHUFFLE
}

}  // namespace simd
}  // namespace tolvane

#endif
