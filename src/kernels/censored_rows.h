// When a censored row's terms may be left out without changing a bit.
//
// A row adds t * d to each accumulator a (a <- t * d + a), with t its
// bracket: eta - log S0 (log-likelihood) or S2[m,h]/S0 - xbar[m]*xbar[h]
// (information). For a censored row (d = +0.0 or -0.0) and a finite t,
// t * d is a zero, and a zero added to an a that is neither NaN nor -0.0
// gives a back bit for bit (round to nearest: a + (+-0) = a for a != 0,
// infinities included, and +0 + (+-0) = +0). Then the update
// is skipped (with its logarithm or its divisions); the running sums (S0,
// S1, S2) are still updated.
//
// The log-likelihood's bracket is finite when eta is finite and
// 0 < S0 < inf: log S0 is then finite (|log S0| < 745), and a finite eta
// minus it cannot overflow (near the largest double the difference rounds
// back to eta's neighbourhood, a spacing of 2^971 being far above 745).
//
// The information's brackets are finite when (A) every covariate of rows
// i .. n-1 has |x| <= X = 2^300 (NaN fails the test) and (B)
// 0 < S0_i <= 2^300. Proof, with u = 2^-53 and n < 2^31 rows:
//  - The weights w_j are >= 0 and finite, else S0 would be inf or NaN,
//    against (B). A rounded sum of non-negative values loses at most a factor
//    (1 - u) per addition (nothing when subnormal), so the exact sum W of the
//    w_j satisfies W <= S0_i (1 - u)^-n <= 2 S0_i.
//  - A rounded product obeys |fl(y)| <= |y| (1 + u) + 2^-1074 (underflow) and
//    a rounded sum |fl(a + b)| <= (|a| + |b|)(1 + u); over n rows the factors
//    (1 + u) stay below 2. So |S1[k]| <= 2 (X W + n 2^-1074) <= 4 X S0_i +
//    2n 2^-1074 <= 2^603, and |S2[m,h]| <= 2 (2 X^2 W + n 2^-1074) <=
//    8 X^2 S0_i + 2n 2^-1074 <= 2^904.
//  - S0_i > 0 is at least 2^-1074, the least positive double, so
//    n 2^-1074 / S0_i <= n: |xbar[k]| = |S1[k]/S0| <= 4 X + 2n + 1 <= 2^303
//    and |S2/S0| <= 8 X^2 + 2n + 1 <= 2^604, so |xbar[m] xbar[h]| <= 2^607,
//    and the bracket, rounded, stays below 2^609.
// Both tests are cheap: (A) is one flag for a whole block of rows (see
// panel_rows.h), (B) two comparisons of S0.
//
// The accumulator condition is checked once, on entry, for every
// accumulator, and kept as an invariant: a computed row whose terms are
// finite (by the tests above, with a finite d) adds a finite t * d, and a
// non-NaN a plus a finite value is never NaN (at worst it overflows to an
// infinity, which stays put) and never -0.0 (a sum is -0.0 only if both
// operands are). After a computed row whose
// terms may not be finite nothing more is skipped in that pass.
#ifndef TOLVANE_KERNELS_CENSORED_ROWS_H
#define TOLVANE_KERNELS_CENSORED_ROWS_H

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "simd.h"

namespace tolvane {

constexpr double kCovariateBound = 0x1p300;
constexpr double kRiskSumBound = 0x1p300;

// Leaving a censored row's information terms out saves about p^2 / 8 vector
// divisions and costs a branch on the random pattern of censoring: worth it
// from eight covariates on (measured for info_lik and the fit's pass).
constexpr std::int64_t kSkipFromCovariates = 8;

// a + (+-0.0) gives a, bit for bit.
inline bool absorbs_zero(double a) { return !std::isnan(a) && !(a == 0.0 && std::signbit(a)); }

// The brackets of a row's information terms are finite, given x_bounded:
// every covariate of the rows visited so far within the bound.
inline bool brackets_finite(bool x_bounded, double s0) {
  return x_bounded & (s0 > 0.0) & (s0 <= kRiskSumBound);
}

// The bracket of a row's log-likelihood term is finite.
inline bool loglik_bracket_finite(double eta, double s0) {
  return std::isfinite(eta) & (s0 > 0.0) & (s0 < HUGE_VAL);
}

// Both tests hold, for one row or four, without a branch.
inline bool both(bool a, bool b) { return static_cast<bool>(int{a} & int{b}); }
TOLVANE_INLINE simd::mask4 both(const simd::mask4& a, const simd::mask4& b) { return a & b; }

// The same test for four rows at once, one lane each (all ones where true).
TOLVANE_INLINE simd::mask4 loglik_bracket_finite(const simd::f64x4& eta, const simd::f64x4& s0) {
  return simd::in_bounds(eta, DBL_MAX) & simd::mask4{(s0.v > 0.0) & (s0.v < HUGE_VAL)};
}

// Which rows a pass may leave out of a set of accumulators, decided row by
// row in the order of the pass.
class CensoredRows {
 public:
  // Every accumulator is tested, without a branch per element: over the p x p
  // information this takes fewer instructions than a scan that stops at the
  // first failure.
  CensoredRows(const double* acc, std::int64_t count) { also(acc, count); }

  // More accumulators that rows may be left out of (the tied groups' pass
  // adds its own after a group's terms).
  void also(const double* acc, std::int64_t count) {
    bool clean = clean_;
    for (std::int64_t e = 0; e < count; ++e) clean = clean & absorbs_zero(acc[e]);
    clean_ = clean;
  }

  // Whether the accumulators may still absorb a left-out row.
  bool clean() const { return clean_; }

  // Whether the row (status d, brackets finite or not) adds nothing; a row
  // that adds something keeps the accumulators clean if its terms are finite.
  bool skips(double d, bool bracket_finite) {
    const bool skip = (d == 0.0) & bracket_finite & clean_;
    clean_ = clean_ & (skip | (bracket_finite & std::isfinite(d)));
    return skip;
  }

 private:
  bool clean_ = true;
};

}  // namespace tolvane

#endif
